/*
 * Reads and writes memo values in an FPT file through one open platform file, keeping its size,
 * block size, next free block and a buffer of appended values in memory. open or create must come
 * first. write either rewrites a value in the blocks it already has or appends it at nextFree_;
 * short appended values collect in pending_, which flush writes before the header's next free
 * block. locate, read and equals flush first so they see values still waiting. refresh re-reads
 * the size and header that other writers may have moved, and limitNextFree keeps allocation past
 * both the header and the file's end.
 */
#include "tables/engine/memo_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "tables/engine/vocabulary.h"

namespace engine {

namespace {

// The header's and each block header's numbers are big-endian, unlike the table's little-endian
// helpers.
uint32_t readU32be(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
void writeU32be(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

int MemoFile::open(platform::FileSystem& files, const std::string& hostPath, std::string& why,
                   bool readOnly) {
  using Mode = platform::File::Mode;
  // Without readOnly the file must already exist: kOpenExisting does not create it.
  auto opened = files.open(hostPath, readOnly ? Mode::kReadOnly : Mode::kOpenExisting);
  if (!opened) {
    why = "Memo file cannot be opened";
    return kErrOpen;
  }
  file_ = opened.take();
  platform::Result<uint64_t> size = file_->size();
  unsigned char header[8];
  // Eight bytes are enough: the next free block in bytes 0 to 3 and the block size in bytes 6 and
  // 7.
  if (!size || *size < kHeaderSize || !file_->readAt(0, header, sizeof header)) {
    why = "Memo file is shorter than its header";
    return kErrMemo;
  }
  size_ = *size;
  blockSize_ = static_cast<uint32_t>(header[6]) << 8 | header[7];
  if (blockSize_ == 0) {
    why = "Memo block size is 0";
    return kErrMemo;
  }
  nextFree_ = readU32be(header);
  // Checked before limitNextFree can raise it. With a size of 1000 and blocks of 64 the file ends
  // in block 16, so 16 fits and 17 marks the header damaged, which blocks every write but no read.
  headerDamaged_ = !fitsFile(nextFree_);
  limitNextFree();
  return 0;
}

void MemoFile::limitNextFree() {
  // Never hand out blocks that hold the header or lie before the file's end.
  uint64_t endBlock = (size_ + blockSize_ - 1) / blockSize_;
  if (nextFree_ < firstDataBlock()) nextFree_ = firstDataBlock();
  if (nextFree_ < endBlock) nextFree_ = static_cast<uint32_t>(endBlock);
}

int MemoFile::refresh() {
  // Flushing first makes the size read back include this process's own waiting values.
  if (int r = flush(); r != 0) return r;
  platform::Result<uint64_t> size = file_->size();
  unsigned char header[4];
  if (!size || *size < kHeaderSize || !file_->readAt(0, header, sizeof header)) return kErrMemo;
  // The size only grows; a smaller size from the host is ignored.
  if (*size > size_) size_ = *size;
  uint32_t nextFree = readU32be(header);
  // Another writer puts its data before the header's next free block, so
  // the block always lies within the file.
  if (!fitsFile(nextFree))
    headerDamaged_ = true;
  else if (nextFree > nextFree_)
    nextFree_ = nextFree;
  limitNextFree();
  return 0;
}

int MemoFile::create(platform::FileSystem& files, const std::string& hostPath, uint32_t blockSize) {
  auto made = files.open(hostPath, platform::File::Mode::kCreateTruncate);
  if (!made) return kErrCreate;
  file_ = made.take();
  // The assert checks only in debug builds; a larger size would be cut to its low 16 bits in the
  // header.
  assert(blockSize > 0 && blockSize <= 0xFFFF);  // the header holds it in 16 bits
  blockSize_ = blockSize;
  headerDamaged_ = false;
  // With blocks of 64 this is block 8, right after the 512-byte header.
  nextFree_ = firstDataBlock();
  std::vector<unsigned char> header(kHeaderSize, 0);
  writeU32be(header.data(), nextFree_);
  header[6] = static_cast<unsigned char>(blockSize_ >> 8);
  header[7] = static_cast<unsigned char>(blockSize_);
  if (!file_->writeAt(0, header.data(), header.size())) return kErrCreate;
  size_ = kHeaderSize;
  // Marks the header write for the next sync.
  dirty_ = true;
  return 0;
}

int MemoFile::locate(uint32_t block, uint64_t& offset, uint32_t& type, uint32_t& length,
                     std::string& why) {
  // A value read back may still wait in the buffer.
  if (int r = flush(); r != 0) return r;
  // Multiplied in 64 bits, so a large block number cannot wrap.
  offset = static_cast<uint64_t>(block) * blockSize_;
  // Another process may have added values since the size was last read.
  if (offset + 8 > size_) {
    platform::Result<uint64_t> size = file_->size();
    if (size && *size > size_) size_ = *size;
  }
  // A block below the first data block would point into the header.
  if (block < firstDataBlock() || offset + 8 > size_) {
    why = "Memo reference beyond the memo file";
    return kErrMemo;
  }
  unsigned char head[8];
  if (!file_->readAt(offset, head, sizeof head)) return kErrRead;
  type = readU32be(head);
  length = readU32be(head + 4);
  // offset + 8 <= size_ holds here, so the subtraction cannot wrap: a size of 1000 and an offset
  // of 960 leave room for at most 32 bytes.
  if (length > size_ - offset - 8) {
    why = "Memo length beyond the memo file";
    return kErrMemo;
  }
  return 0;
}

int MemoFile::read(uint32_t block, std::string& data, uint32_t& type, std::string& why) {
  uint64_t offset = 0;
  uint32_t length = 0;
  if (int r = locate(block, offset, type, length, why); r != 0) return r;
  data.resize(length);
  if (length > 0 && !file_->readAt(offset + 8, data.data(), length)) return kErrRead;
  return 0;
}

int MemoFile::equals(uint32_t block, std::string_view text, bool& equal, std::string& why) {
  equal = false;
  uint64_t offset = 0;
  uint32_t type = 0, length = 0;
  if (int r = locate(block, offset, type, length, why); r != 0) return r;
  // A different length settles it without reading any data.
  if (length != text.size()) return 0;
  // For empty text the piece has size 0, the loop does not run and the value counts as equal.
  std::vector<char> piece(std::min<size_t>(text.size(), kPieceBytes));
  for (size_t done = 0; done < text.size(); done += piece.size()) {
    size_t count = std::min(piece.size(), text.size() - done);
    if (!file_->readAt(offset + 8 + done, piece.data(), count)) return kErrRead;
    if (std::memcmp(piece.data(), text.data() + done, count) != 0) return 0;
  }
  equal = true;
  return 0;
}

int MemoFile::write(const std::string& data, uint32_t type, uint32_t oldBlock, uint32_t oldLength,
                    uint32_t& block) {
  if (headerDamaged_) return kErrMemo;
  // The count includes the 8-byte block header: 100 bytes in blocks of 64 take (8 + 100 + 63) / 64
  // = 2 blocks.
  uint64_t blocks = blocksFor(data.size());
  // oldBlock 0 lies below the first data block, so a new value is never placed there. With blocks
  // of 64, an old value of 100 bytes (2 blocks) can take 120 bytes in place, but 121 bytes need 3
  // blocks and move to the end.
  bool inPlace = oldBlock >= firstDataBlock() && blocks <= blocksFor(oldLength);
  uint64_t target = inPlace ? oldBlock : nextFree_;
  // The length field and the next free block are both 32 bits.
  if (data.size() > UINT32_MAX - 8 || target + blocks > UINT32_MAX) return kErrWrite;
  // Whole blocks, zero-padded, as FoxPro 2.6 leaves them: a short value in
  // one write, a long one as its block header, the data itself and the
  // padding.
  const uint64_t offset = target * blockSize_;
  const uint64_t bytes = blocks * blockSize_;
  unsigned char head[8];
  writeU32be(head, type);
  writeU32be(head + 4, static_cast<uint32_t>(data.size()));
  if (!inPlace && data.size() <= kPieceBytes) {
    // Added at the end: it waits with the values before it.
    if (pending_.empty()) pendingOffset_ = offset;
    // Appends are contiguous: nextFree_ moves only here or, through refresh, after a flush has
    // emptied the buffer.
    assert(pendingOffset_ + pending_.size() == offset);
    size_t at = pending_.size();
    // resize zero-fills the padding up to the block boundary.
    pending_.resize(at + bytes, 0);
    std::memcpy(pending_.data() + at, head, sizeof head);
    if (!data.empty()) std::memcpy(pending_.data() + at + 8, data.data(), data.size());
    nextFree_ = static_cast<uint32_t>(target + blocks);
    block = static_cast<uint32_t>(target);
    // Once 64 KiB wait they go to the file, so the buffer stays bounded.
    return pending_.size() >= kPendingBytes ? flush() : 0;
  }
  // In place, or too long to copy: what waits goes first, and the file's
  // order of writes is as it always was.
  if (int r = flush(); r != 0) return r;
  if (data.size() <= kPieceBytes) {
    std::vector<unsigned char> image(bytes, 0);
    std::memcpy(image.data(), head, sizeof head);
    if (!data.empty()) std::memcpy(image.data() + 8, data.data(), data.size());
    if (!file_->writeAt(offset, image.data(), image.size())) return kErrWrite;
  } else {
    // Example: 70000 bytes in blocks of 64 take 1094 blocks, 70016 bytes, leaving 8 bytes of
    // padding.
    std::vector<unsigned char> padding(bytes - 8 - data.size(), 0);
    if (!file_->writeAt(offset, head, sizeof head) ||
        !file_->writeAt(offset + 8, data.data(), data.size()) ||
        (!padding.empty() &&
         !file_->writeAt(offset + 8 + data.size(), padding.data(), padding.size())))
      return kErrWrite;
  }
  if (offset + bytes > size_) size_ = offset + bytes;
  dirty_ = true;
  // An in-place rewrite leaves the next free block as it was; an appended long value updates the
  // header right after its data.
  if (!inPlace) {
    nextFree_ = static_cast<uint32_t>(target + blocks);
    unsigned char next[4];
    writeU32be(next, nextFree_);
    if (!file_->writeAt(0, next, sizeof next)) return kErrWrite;
  }
  block = static_cast<uint32_t>(target);
  return 0;
}

int MemoFile::flush() {
  if (pending_.empty()) return 0;
  bool written = file_->writeAt(pendingOffset_, pending_.data(), pending_.size()).ok();
  uint64_t end = pendingOffset_ + pending_.size();
  // Cleared even when the write failed, so nothing waits after a kErrWrite.
  pending_.clear();
  if (!written) return kErrWrite;
  if (end > size_) size_ = end;
  dirty_ = true;
  // The data first, then the next free block that hands it out.
  unsigned char next[4];
  writeU32be(next, nextFree_);
  return file_->writeAt(0, next, sizeof next) ? 0 : kErrWrite;
}

int MemoFile::sync() {
  if (int r = flush(); r != 0) return r;
  // dirty_ is set by create, write and flush, and the host sync is skipped when nothing has been
  // written since the last one.
  if (!dirty_) return 0;
  if (!file_->sync()) return kErrWrite;
  dirty_ = false;
  return 0;
}

}  // namespace engine
