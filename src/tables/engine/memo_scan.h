#pragma once
// Memo values read one after another for a pass over a whole table: a memo
// file whose values were appended in record order (as a writer filling a
// table does) is read in large windows, each value handed out as a view
// into the window, no allocation per value. A value out of that order is
// read on its own. Every reference and length is checked against the file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace engine {

class MemoScan {
 public:
  // 0, or kErrOpen (cannot be opened), kErrMemo (no memo file's header),
  // with why.
  int open(platform::FileSystem& files, const std::string& hostPath, std::string& why);
  bool isOpen() const { return file_ != nullptr; }

  // The value starting at block (0: none, empty), valid until the next
  // read. 0, kErrMemo (a reference or length beyond the file) or kErrRead.
  int read(std::uint32_t block, std::string_view& data, std::string& why);

 private:
  // Makes the window hold [offset, offset + length): a window's worth
  // from offset when ahead, just those bytes when behind.
  bool fill(std::uint64_t offset, std::uint64_t length);

  std::unique_ptr<platform::OpenFile> file_;
  std::uint64_t size_ = 0;
  std::uint32_t blockSize_ = 0;
  std::vector<char> window_;
  std::uint64_t windowAt_ = 0;
  std::uint64_t windowLength_ = 0;
};

}  // namespace engine
