#pragma once
// The index's files byte by byte: fixed-width little-endian integers,
// varints and texts (a varint length, then the bytes), written to a string
// and read back with every length checked against what is left.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "search/file_format.h"

namespace search {

static_assert(std::endian::native == std::endian::little, "the index is written little-endian");

template <typename T>
void putFixed(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

inline void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

inline void putText(std::string& out, std::string_view text) {
  putVarint(out, text.size());
  out.append(text);
}

// Reads what was written; anything that runs past the end throws Damaged
// ("<what> is damaged").
class ByteReader {
 public:
  ByteReader(const char* data, size_t length, const char* what)
      : begin_(data), p_(data), end_(data + length), what_(what) {}
  ByteReader(std::string_view bytes, const char* what)
      : ByteReader(bytes.data(), bytes.size(), what) {}

  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) fail();
      unsigned char byte = static_cast<unsigned char>(*p_++);
      value |= std::uint64_t(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    fail();
  }
  std::string_view text() { return bytes(varint()); }
  std::string_view bytes(std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(end_ - p_)) fail();
    std::string_view view(p_, length);
    p_ += length;
    return view;
  }
  template <typename T>
  T fixed() {
    T value;
    std::memcpy(&value, bytes(sizeof(T)).data(), sizeof(T));
    return value;
  }
  bool atEnd() const { return p_ == end_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  [[noreturn]] void fail() const { throw Damaged(std::string(what_) + " is damaged"); }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  const char* what_;
};

}  // namespace search
