#pragma once
// Text a user types (UTF-8) as the file lists hold it (code page 437), and
// the case rule names are compared by.
//
// Letters match ignoring case unless told otherwise: the ASCII letters and
// the accented letters that code page 437 has in both cases (Ç ç, Ü ü, É é,
// Ä ä, Å å, Æ æ, Ö ö, Ñ ñ). A letter typed in the case code page 437 lacks
// (Ï, À) stands for the case it has (ï, à). A character code page 437
// lacks altogether stands for the "?" the batch check stores in its place.

#include <string>
#include <string_view>
#include <vector>

namespace find {

// The byte with its letter made upper case (code page 437).
unsigned char foldCase(unsigned char byte);
// The other case of a letter, or the byte itself.
unsigned char otherCase(unsigned char byte);
std::string foldCase(std::string_view text);

// Typed text with each letter code page 437 has in the other case only
// taken in that case, when ignoring case; else the text itself.
std::string caseFitted(std::string_view utf8, bool ignoreCase);

// Typed text in code page 437 (caseFitted first).
std::string typedToCp437(std::string_view utf8, bool ignoreCase);

// One character of typed text: its byte in code page 437, and whether it
// was typed as that ASCII character, so that it may be a wildcard or a
// pattern's syntax. A "?" standing for a character code page 437 lacks is
// not typed as "?".
struct TypedChar {
  unsigned char byte;
  bool typed;
};
std::vector<TypedChar> typedChars(std::string_view utf8, bool ignoreCase);

}  // namespace find
