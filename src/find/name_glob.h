#pragma once
// A wildcard pattern over whole names (UTF-8), parsed once: the one parse
// gives both what the pattern matches and the literals every match holds,
// which narrow a search through the trigrams.
//
// "*" any run (also of "/"), "?" one character, "[...]" one of a set
// ("[!...]" or "[^...]" none of it; "a-z" a range of code points; a "]"
// first in the set is one of it; a "[" without its "]" stands for itself).
// Anything else stands for itself. Characters are code points; a byte that
// is not part of valid UTF-8 is a character of its own, equal only to
// itself. Ignoring case, the text is folded (platform::foldedUtf8) before
// it is matched and the pattern's characters are folded as it is parsed,
// so "[A-Z]" takes "q" and "[!E]" takes neither "E" nor "e".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace find {

class NameGlob {
 public:
  NameGlob() = default;  // matches only the empty text
  // With overPath the pattern is matched over the whole path and name
  // ("/DOCS/README.TXT"): a "\" typed stands for "/" too, as paths were
  // written with it.
  static NameGlob parse(std::string_view utf8, bool ignoreCase, bool overPath = false);
  // Text as it stands found anywhere (its * ? [ taken literally).
  static NameGlob containing(std::string_view utf8, bool ignoreCase);

  // Whether the text matches: UTF-8, already folded when ignoring case.
  // Time linear in the pattern times the text's length at most.
  bool matches(std::string_view text) const;

  // The runs of characters every match holds, folded (platform::foldedUtf8)
  // whatever the case rule, as the search index folds what it holds. A "?"
  // or a set ends a run, as a "*" does.
  std::vector<std::string> literals() const;

 private:
  struct Range {
    char32_t low, high;
  };
  struct Token {
    enum class Kind { Star, One, Set } kind = Kind::One;
    char32_t one = 0;           // Kind::One
    bool negated = false;       // Kind::Set
    std::vector<Range> ranges;  // Kind::Set; empty and negated: "?"
    bool takes(char32_t c) const;
  };
  void add(Token token);

  std::vector<Token> tokens_;  // runs of "*" as one
  std::size_t fixed_ = 0;      // tokens that take one character each
};

// The characters of UTF-8 text, a byte that is not part of valid UTF-8 as
// a value above the last code point (0x110000 + the byte).
void decodeCharacters(std::string_view utf8, std::u32string& out);

}  // namespace find
