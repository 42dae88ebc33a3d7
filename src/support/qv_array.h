#pragma once
// A counted block of elements on the heap whose element access checks the
// index. The block always holds exactly count() elements: there is no spare
// capacity, and append() reallocates and copies the whole array. Meant for
// the handful of elements of a key set, not for bulk data.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/message_error.h"

template <typename T>
class QvArray {
 public:
  QvArray() = default;

  // The first n elements of source; a negative n gives an empty array.
  QvArray(const T* source, std::int32_t n) { copyFrom(source, n); }

  // One element per character, read as an unsigned byte so that a
  // character above 127 becomes 128..255, never a negative value.
  explicit QvArray(const char* text) {
    std::size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length == 0) return;
    items_ = new T[length];
    count_ = static_cast<std::int32_t>(length);
    for (std::size_t i = 0; i < length; ++i)
      items_[i] = static_cast<T>(static_cast<unsigned char>(text[i]));
  }

  QvArray(const QvArray& other) { copyFrom(other.items_, other.count_); }

  QvArray& operator=(const QvArray& other) {
    QvArray copy(other);
    std::swap(count_, copy.count_);
    std::swap(items_, copy.items_);
    return *this;
  }

  ~QvArray() { delete[] items_; }

  std::int32_t count() const { return count_; }
  T* data() { return items_; }
  const T* data() const { return items_; }

  T& at(std::int32_t index) {
    if (index < 0 || index >= count_) throw MessageError("QvArray: range error");
    return items_[index];
  }
  const T& at(std::int32_t index) const { return const_cast<QvArray*>(this)->at(index); }

  void append(const T& value) {
    // Build the new block before touching the array, so a failed
    // allocation leaves it as it was.
    T* grown = new T[static_cast<std::size_t>(count_) + 1];
    std::copy(items_, items_ + count_, grown);
    grown[count_] = value;
    delete[] items_;
    items_ = grown;
    ++count_;
  }

  bool lacks(const T& value) const {
    return std::find(items_, items_ + count_, value) == items_ + count_;
  }

 private:
  void copyFrom(const T* source, std::int32_t n) {
    if (source == nullptr || n <= 0) return;
    items_ = new T[static_cast<std::size_t>(n)];
    count_ = n;
    std::copy(source, source + n, items_);
  }

  std::int32_t count_ = 0;
  T* items_ = nullptr;
};
