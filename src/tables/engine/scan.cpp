// Scan: a table file read from end to end in large reads, for readers that
// want every record (the search index taking in a file list).
#include <algorithm>
#include <string>
#include <vector>

#include "tables/engine/engine.h"
#include "tables/engine/engine_error.h"

namespace engine {

namespace {

// Records are read in reads of about this many bytes (whole records).
constexpr std::uint64_t kReadBytes = std::uint64_t(4) << 20;

}  // namespace

Status Scan::open(const std::string& path) {
  auto failure = [&path](int number, std::string detail = {}) {
    return errorStatus(number, Part::kTable, path, std::move(detail));
  };
  path_ = path;
  buffer_.reset();
  nextRecord_ = 1;
  if (!file_.open(path, platform::File::Mode::kReadOnly)) return failure(kErrOpen);
  platform::Result<std::uint64_t> size = file_.size();
  platform::Result<std::int64_t> modified = file_.modifiedNs();
  if (!size || !modified) return failure(kErrRead);
  fileSize_ = *size;
  modifiedNs_ = *modified;
  std::vector<unsigned char> bytes;
  std::string why;
  if (int r = readHeader(file_, fileSize_, header_, bytes, why); r != 0)
    return failure(r, std::move(why));
  // A reader of a small file list takes no more memory than the list.
  std::uint64_t width = header_.recordLength;
  std::uint64_t records = std::max<std::uint64_t>(1, kReadBytes / width);
  bufferRecords_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(records, std::max<std::uint32_t>(header_.recordCount, 1)));
  buffer_.reset(new char[bufferRecords_ * width]);
  return {};
}

Status Scan::next(const char*& records, std::uint32_t& count, std::uint32_t& first) {
  count = 0;
  records = buffer_.get();
  first = nextRecord_;
  if (!buffer_ || nextRecord_ > header_.recordCount) return {};
  std::uint32_t n = std::min(bufferRecords_, header_.recordCount - nextRecord_ + 1);
  std::uint64_t width = header_.recordLength;
  std::uint64_t at = header_.headerLength + std::uint64_t(nextRecord_ - 1) * width;
  if (!file_.readAt(at, buffer_.get(), n * width))
    return errorStatus(kErrRead, Part::kTable, path_);
  count = n;
  nextRecord_ += n;
  return {};
}

}  // namespace engine
