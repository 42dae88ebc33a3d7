#include "app/decimal_text.h"

namespace {

// A sign, ten digits and the NUL.
char buffer[12];

// Writes the digits right-aligned before the NUL; returns the first digit.
char* writeDigits(std::uint32_t value) {
  char* p = buffer + sizeof buffer - 1;
  *p = '\0';
  do {
    *--p = "0123456789"[value % 10];
    value /= 10;
  } while (value != 0);
  return p;
}

}  // namespace

const char* decimalText(std::uint32_t value) {
  return writeDigits(value);
}

const char* decimalText(std::int32_t value) {
  // Negating in unsigned arithmetic also gives 2147483648 for the most
  // negative value, which has no positive counterpart in 32 bits.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  char* first = writeDigits(magnitude);
  if (value < 0) *--first = '-';
  return first;
}
