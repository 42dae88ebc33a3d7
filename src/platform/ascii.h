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

// A message as a clause: its first letter lower-cased ("No such file" reads
// "... cannot be opened: no such file").
inline std::string asDetail(std::string text) {
  if (!text.empty()) text[0] = asciiLower(text[0]);
  return text;
}

}  // namespace platform
