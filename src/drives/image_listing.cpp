#include "drives/image_listing.h"

#include <algorithm>
#include <cstring>

namespace drives::image {

namespace {

// A number in 7-bit groups, the lowest first, the high bit set on every
// group but the last.
std::size_t putNumber(unsigned char* out, std::uint64_t value) {
  std::size_t n = 0;
  for (; value >= 0x80; value >>= 7) out[n++] = static_cast<unsigned char>(value | 0x80);
  out[n++] = static_cast<unsigned char>(value);
  return n;
}
std::uint64_t getNumber(const unsigned char*& p) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    unsigned char c = *p++;
    value |= std::uint64_t{c & 0x7Fu} << shift;
    if ((c & 0x80) == 0) return value;
  }
}
// The difference between two times (modulo 2^64, as any two may come),
// its sign in the lowest bit, so that small ones of either sign take a
// byte; and the time it leads to from the one before.
std::uint64_t difference(std::int64_t time, std::int64_t before) {
  auto value = static_cast<std::int64_t>(static_cast<std::uint64_t>(time) -
                                         static_cast<std::uint64_t>(before));
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t after(std::int64_t before, std::uint64_t difference) {
  std::uint64_t value = (difference >> 1) ^ (0 - (difference & 1));
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(before) + value);
}

// The most one entry takes: its kind, three numbers and its name.
constexpr std::size_t kMaxEntryBytes = 1 + 3 * 10 + kMaxNameBytes;
// Where a block has no room for the next entry: that entry begins the
// next block.
constexpr unsigned char kNextBlock = 0xFF;

}  // namespace

ImageListing::ImageListing(std::uint64_t imageSize)
    : maxEntries_(std::min(kMaxEntries, imageSize / kSmallestRecord + 16)) {
  directories_.emplace_back();  // the root, announced from the start
}

bool ImageListing::charge(std::uint64_t bytes, std::string& failure) {
  charged_ += bytes;
  if (charged_ <= kMaxTreeBytes) return true;
  failure = tooLarge();
  return false;
}

bool ImageListing::beginDirectory(std::uint64_t count, std::string_view why, std::string& failure) {
  failure = "damaged image: more entries than the image has room for";
  if (left_ != 0 || begun_ >= directories_.size() || count > maxEntries_ - entries_) return false;
  Directory& directory = directories_[begun_];
  directory.at =
      static_cast<std::uint32_t>(blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlock + used_);
  directory.count = static_cast<std::uint32_t>(count);
  directory.firstChild = static_cast<std::uint32_t>(directories_.size());
  if (!why.empty()) {
    if (!charge(why.size() + 64, failure)) return false;
    why_.emplace(begun_, std::string(why));
  }
  ++begun_;
  left_ = count;
  lastModified_ = 0;
  return true;
}

bool ImageListing::add(Kind kind, std::uint64_t size, std::int64_t modified, std::string_view name,
                       std::string& failure) {
  if (left_ == 0 || kind > Kind::Unlisted || name.size() > kMaxNameBytes) {
    failure = "damaged image: the reader's report cannot be read";
    return false;
  }
  if (kind == Kind::Directory) {
    std::uint32_t depth = directories_[begun_ - 1].depth + 1u;
    if (depth > static_cast<std::uint32_t>(kMaxImageDepth)) {
      failure = "damaged image: directories nested deeper than " + std::to_string(kMaxImageDepth) +
                " levels";
      return false;
    }
    if (!charge(sizeof(Directory), failure)) return false;
    directories_.emplace_back().depth = static_cast<std::uint16_t>(depth);
  }
  unsigned char packed[kMaxEntryBytes];
  std::size_t n = 0;
  packed[n++] = static_cast<unsigned char>(kind);
  n += putNumber(packed + n, size);
  n += putNumber(packed + n, difference(modified, lastModified_));
  n += putNumber(packed + n, name.size());
  std::memcpy(packed + n, name.data(), name.size());
  n += name.size();
  if (used_ + n > kBlock) {
    if (!charge(kBlock, failure)) return false;
    if (used_ < kBlock) blocks_.back()[used_] = kNextBlock;
    blocks_.push_back(std::make_unique<unsigned char[]>(kBlock));
    used_ = 0;
  }
  std::memcpy(blocks_.back().get() + used_, packed, n);
  used_ += n;
  lastModified_ = modified;
  --left_;
  ++entries_;
  return true;
}

bool ImageListing::complete() const {
  return left_ == 0 && begun_ == directories_.size();
}

std::string_view ImageListing::why(std::uint32_t directory) const {
  auto found = why_.find(directory);
  return found == why_.end() ? std::string_view() : std::string_view(found->second);
}

ImageListing::Cursor ImageListing::start(std::uint32_t directory) const {
  Cursor cursor;
  cursor.at = directories_[directory].at;
  return cursor;
}

bool ImageListing::next(std::uint32_t directory, Cursor& cursor, Entry& entry) const {
  const Directory& d = directories_[directory];
  if (cursor.index >= d.count) return false;
  std::size_t first = cursor.at & ~std::uint32_t(kBlock - 1);  // of the cursor's block
  const unsigned char* block = blocks_[first >> kShift].get();
  const unsigned char* p = block + (cursor.at - first);
  if (*p == kNextBlock) {
    first += kBlock;
    block = blocks_[first >> kShift].get();
    p = block;
  }
  entry.kind = static_cast<Kind>(*p++);
  entry.size = getNumber(p);
  cursor.modified = after(cursor.modified, getNumber(p));
  entry.modified = cursor.modified;
  std::size_t length = getNumber(p);
  entry.name = std::string_view(reinterpret_cast<const char*>(p), length);
  p += length;
  if (entry.kind == Kind::Directory) entry.directory = d.firstChild + cursor.directories++;
  // An entry that ends its block leaves the cursor at the next one's start.
  cursor.at = static_cast<std::uint32_t>(first + static_cast<std::size_t>(p - block));
  ++cursor.index;
  return true;
}

}  // namespace drives::image
