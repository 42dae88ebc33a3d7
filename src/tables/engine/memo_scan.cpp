/*
 * Hands out memo values read-only as views into one window buffer. open checks the header's size
 * and block size; read checks a block and its value's length against the file's size, then asks
 * fill to make the window cover the value's bytes. Reading forward fills a large window, so values
 * appended in record order come from few reads. Each view lasts only until the next read, because
 * fill may reload or resize window_.
 */
#include "tables/engine/memo_scan.h"

#include <algorithm>

#include "tables/engine/memo_file.h"
#include "tables/engine/vocabulary.h"

namespace engine {

namespace {

// Values ahead of the window are read in reads of this many bytes.
constexpr std::uint64_t kWindowBytes = std::uint64_t(1) << 20;

std::uint32_t u32be(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

}  // namespace

int MemoScan::open(platform::FileSystem& files, const std::string& hostPath, std::string& why) {
  // Reset first, so a failed open leaves isOpen false.
  file_.reset();
  windowLength_ = 0;
  auto opened = files.open(hostPath, platform::File::Mode::kReadOnly);
  if (!opened) {
    why = "Memo file cannot be opened";
    return kErrOpen;
  }
  file_ = opened.take();
  platform::Result<std::uint64_t> size = file_->size();
  char header[8];
  if (!size || *size < MemoFile::kHeaderSize || !file_->readAt(0, header, sizeof header)) {
    file_.reset();
    why = "Memo file is shorter than its header";
    return kErrMemo;
  }
  size_ = *size;
  blockSize_ = std::uint32_t(static_cast<unsigned char>(header[6])) << 8 |
               static_cast<unsigned char>(header[7]);
  if (blockSize_ == 0) {
    file_.reset();
    why = "Memo block size is 0";
    return kErrMemo;
  }
  return 0;
}

bool MemoScan::fill(std::uint64_t offset, std::uint64_t length) {
  if (offset >= windowAt_ && offset + length <= windowAt_ + windowLength_) return true;
  // Ahead of the window at least 1 MiB is read for the values that follow; behind it only the
  // bytes asked for.
  bool ahead = offset >= windowAt_ + windowLength_;
  std::uint64_t want = ahead ? std::max(length, kWindowBytes) : length;
  // Callers have checked that offset + length lies within the file, so want stays at least length.
  want = std::min(want, size_ - offset);  // length itself lies within the file
  if (window_.size() < want) window_.resize(static_cast<size_t>(want));
  // Emptied before reading, so a failed read leaves no bytes labelled with a stale position.
  windowLength_ = 0;
  if (!file_->readAt(offset, window_.data(), static_cast<size_t>(want))) return false;
  windowAt_ = offset;
  windowLength_ = want;
  return true;
}

int MemoScan::read(std::uint32_t block, std::string_view& data, std::string& why) {
  data = {};
  // Block 0 is no value: an empty view and no error.
  if (block == 0) return 0;
  std::uint64_t offset = std::uint64_t(block) * blockSize_;
  // Unlike MemoFile, which rejects blocks below the first data block, this only rejects offsets
  // inside the 512-byte header.
  if (offset < MemoFile::kHeaderSize || offset + 8 > size_) {
    why = "Memo reference beyond the memo file";
    return kErrMemo;
  }
  // First only the 8-byte block header, to learn the length; when the whole value is already in
  // the window the second fill reads nothing.
  if (!fill(offset, 8)) return kErrRead;
  const char* head = window_.data() + (offset - windowAt_);
  std::uint64_t length = u32be(head + 4);
  if (length > size_ - offset - 8) {
    why = "Memo length beyond the memo file";
    return kErrMemo;
  }
  if (!fill(offset, 8 + length)) return kErrRead;
  // The position is taken again, since the second fill may have moved windowAt_.
  data = std::string_view(window_.data() + (offset - windowAt_) + 8, static_cast<size_t>(length));
  return 0;
}

}  // namespace engine
