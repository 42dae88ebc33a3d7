/*
 * Gives FieldValue its shared text operations, all built on the virtual pointer() and length():
 * reading an integer, copying into the thread's text buffer, and storing bytes, a number or a fill
 * character. Each store calls changed() first, so the value is written with its record. A null
 * pointer makes reads give 0 or empty text and makes stores change nothing but the changed mark.
 */
#include "tables/field_value.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "tables/field_text.h"

namespace {

// Space and the control characters tab through carriage return (9 to 13).
bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

long readInteger(const char* text, size_t length) {
  size_t at = 0;
  while (at < length && isWhiteSpace(text[at])) ++at;
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Accumulated as a magnitude so LONG_MIN can be reached; saturates.
  const unsigned long limit =
      negative ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
  unsigned long magnitude = 0;
  for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
    unsigned digit = static_cast<unsigned>(text[at] - '0');
    // Checks magnitude * 10 + digit > limit without overflowing. Past the limit the value stays
    // saturated while digits are still consumed, so twenty nines give LONG_MAX.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (!negative) return static_cast<long>(magnitude);
  // Negating magnitude - 1 keeps LONG_MAX + 1 in range: it becomes -LONG_MAX - 1, which is
  // LONG_MIN.
  return magnitude == 0 ? 0 : -static_cast<long>(magnitude - 1) - 1;
}

char* sharedFieldText() {
  // One for each thread: threads reading tables of their own never share it.
  thread_local char buffer[kFieldTextSize + 1];
  return buffer;
}

long FieldValue::intValue() const {
  const char* p = pointer();
  if (p == nullptr) return 0;
  return readInteger(p, std::min<size_t>(length(), 127));
}

void FieldValue::changed() {}

int FieldValue::decimals() const {
  return 0;
}

size_t FieldValue::length() const {
  const char* p = pointer();
  return p == nullptr ? 0 : std::strlen(p);
}

size_t FieldValue::maxLength() const {
  return length();
}

const char* FieldValue::text() const {
  char* buffer = sharedFieldText();
  const char* p = pointer();
  // Cut at kFieldTextSize characters; the buffer's extra character holds the NUL.
  size_t n = p == nullptr ? 0 : std::min(length(), kFieldTextSize);
  if (n > 0) std::memcpy(buffer, p, n);
  buffer[n] = '\0';
  return buffer;
}

int FieldValue::setLength(size_t) {
  return -1;
}

int FieldValue::setMaxLength(size_t) {
  return -1;
}

char FieldValue::firstChar() const {
  const char* p = pointer();
  if (p == nullptr || length() == 0) return '\0';
  return p[0];
}

int FieldValue::assignBytes(const char* text, size_t count) {
  if (text == nullptr) count = 0;
  changed();
  // setLength runs before the width is read, so a resizable value can grow to count first. With a
  // fixed width of 5, "abcdefg" is stored as "abcde" and setLength's -1 is returned.
  int result = setLength(count);
  char* p = pointer();
  size_t width = length();
  if (p == nullptr) return result;
  if (width >= count) {
    fill(' ');
    if (count > 0) std::memcpy(p, text, count);
    result = 0;
  } else if (width > 0) {
    std::memcpy(p, text, width);
  }
  if (width < maxLength()) p[width] = '\0';
  return result;
}

void FieldValue::assignLong(long value) {
  changed();
  char* p = pointer();
  size_t width = p == nullptr ? 0 : length();
  if (width == 0) return;
  // Negated in unsigned arithmetic, so LONG_MIN's magnitude does not overflow.
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  for (size_t i = width; i-- > 0;) {
    p[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (magnitude != 0) {
    std::memset(p, '*', width);
    return;
  }
  size_t first = 0;
  while (first + 1 < width && p[first] == '0') p[first++] = ' ';
  if (value < 0) {
    if (first == 0) {
      std::memset(p, '*', width);
    } else {
      p[first - 1] = '-';
    }
  }
}

void FieldValue::fill(char c) {
  changed();
  char* p = pointer();
  if (p != nullptr) std::memset(p, c, length());
}
