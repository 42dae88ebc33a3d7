#pragma once
// A FoxPro memo file (FPT): a 512-byte header holding the next free block
// (u32 big-endian) and the block size (u16 big-endian at byte 6), then memo
// values, each starting on a block boundary with an 8-byte block header
// (type, length; big-endian) followed by its data.
//
// Allocation only grows: a value that no longer fits its blocks moves to the
// next free block and the old blocks stay unused until a pack. Values added
// at the end wait in a buffer and go to the file together, followed by the
// header's next free block (flush): the table flushes before it writes any
// record and before it lets another process take its lock, so a crash
// never leaves a reference to blocks that a later writer would hand out
// again, and a list of thousands of names costs a few writes, not two per
// name.
//
// The header's next free block is checked against the file's size before
// anything is written: one past the file's last block (a flipped byte) is a
// damaged memo file, and every write then fails with kErrMemo, writing
// nothing, rather than extending the file to wherever the value points.
// Reading values is not affected.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace engine {

class MemoFile {
 public:
  static constexpr uint32_t kHeaderSize = 512;
  static constexpr uint32_t kDefaultBlockSize = 64;  // FoxPro's default
  static constexpr uint32_t kTypeText = 1;
  // A value longer than this is written and compared a piece at a time.
  static constexpr size_t kPieceBytes = 64 * 1024;

  // Through files. 0, or kErrOpen (cannot be opened), kErrMemo (damaged
  // header).
  int open(platform::FileSystem& files, const std::string& hostPath, std::string& why,
           bool readOnly = false);
  // A new, empty memo file. 0 or kErrCreate.
  int create(platform::FileSystem& files, const std::string& hostPath,
             uint32_t blockSize = kDefaultBlockSize);

  // The value starting at block (block must not be 0). 0, kErrMemo or kErrRead.
  int read(uint32_t block, std::string& data, uint32_t& type, std::string& why);
  // Whether the value starting at block (not 0) is exactly text, read a
  // piece at a time: no copy of a long value is held. 0, kErrMemo or
  // kErrRead.
  int equals(uint32_t block, std::string_view text, bool& equal, std::string& why);
  // Writes data, a long value straight from data (no copy of it is made).
  // When oldBlock is not 0 and the data fits in the blocks the old value of
  // oldLength bytes took, it stays there; otherwise it goes to new blocks at
  // the end. Sets block. 0, kErrWrite, or kErrMemo when the header is
  // damaged (nothing written).
  int write(const std::string& data, uint32_t type, uint32_t oldBlock, uint32_t oldLength,
            uint32_t& block);

  // Re-reads the file's size and next free block, which other processes may
  // have moved on; called when the table is locked. 0, kErrMemo, or
  // kErrWrite (the values waiting could not be written).
  int refresh();

  // Writes the values waiting, then the header's next free block. 0 or
  // kErrWrite (nothing waits after it either way: the table that gets
  // kErrWrite writes nothing more).
  int flush();

  uint32_t blockSize() const { return blockSize_; }
  int sync();  // flush, then the file to the disk; 0 or kErrWrite
  bool isOpen() const { return file_ != nullptr; }
  // Values still waiting are dropped: no record on file refers to them.
  void close() {
    pending_.clear();
    file_.reset();
  }

 private:
  // Finds the value starting at block: its offset in the file, type and
  // length, checked against the file. 0, kErrMemo or kErrRead.
  int locate(uint32_t block, uint64_t& offset, uint32_t& type, uint32_t& length, std::string& why);
  uint64_t blocksFor(uint64_t dataLength) const {
    return (8 + dataLength + blockSize_ - 1) / blockSize_;
  }
  void limitNextFree();
  // Whether a next free block read from the header lies within the file.
  bool fitsFile(uint32_t nextFree) const {
    return nextFree <= (size_ + blockSize_ - 1) / blockSize_;
  }
  uint32_t firstDataBlock() const { return (kHeaderSize + blockSize_ - 1) / blockSize_; }

  // Values added at the end since the last flush, whole blocks from the
  // file offset pendingOffset_ on; flushed once they reach kPendingBytes.
  static constexpr size_t kPendingBytes = 64 * 1024;
  std::vector<unsigned char> pending_;
  uint64_t pendingOffset_ = 0;

  std::unique_ptr<platform::OpenFile> file_;
  uint32_t blockSize_ = kDefaultBlockSize;
  uint32_t nextFree_ = 0;
  uint64_t size_ = 0;
  bool dirty_ = false;
  bool headerDamaged_ = false;
};

}  // namespace engine
