#pragma once
// Changing case as DOS and the table formats do it: a..z and A..Z only.
// Every other byte (code page 437 letters included) stays as it is, whatever
// the host's locale says. The one place the program changes case.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the case of ASCII letters.
constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

// Before b in the order of their bytes with ASCII letters upper-cased
// (bytes unsigned, as std::string orders them).
constexpr bool lessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(asciiUpper(a[i]));
    auto y = static_cast<unsigned char>(asciiUpper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// A message as a clause: its first letter lower-cased ("No such file" reads
// "... cannot be opened: no such file").
inline std::string asDetail(std::string text) {
  if (!text.empty()) text[0] = asciiLower(text[0]);
  return text;
}

}  // namespace platform
