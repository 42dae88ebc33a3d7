#pragma once
// Upper-casing as DOS and the table formats do it: a..z only. Every other
// byte (code page 437 letters included) stays as it is, whatever the host's
// locale says.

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

}  // namespace platform
