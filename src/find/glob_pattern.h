#pragma once
// A wildcard pattern as typed, parsed once: the one parse gives both what
// the pattern matches and the literals every match holds, which narrow a
// search through the trigrams.
//
// "*" any run (also of "\"), "?" one character, "[...]" one of a set
// ("[!...]" or "[^...]" none of it; "a-z" a range in code page 437's order;
// a "]" first in the set is one of it; a "[" without its "]" stands for
// itself). Anything else stands for itself. Ignoring case, a set takes
// both cases of the letters it names before it is negated: "[!E]" takes
// neither "E" nor "e". Matched over code page 437 bytes: the pattern is
// converted as typed text is (typed_text.h), and only characters typed as
// "*", "?", "[", "]", "!", "^" and "-" can be syntax.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace find {

class GlobPattern {
 public:
  GlobPattern() = default;  // matches only the empty text
  // With overPath, a "/" typed stands for "\" (the pattern is matched over
  // PATH + FILENAME).
  static GlobPattern parse(std::string_view utf8, bool ignoreCase, bool overPath = false);
  // Text as it stands found anywhere (its * ? [ taken literally).
  static GlobPattern containing(std::string_view utf8, bool ignoreCase);

  // Time linear in the pattern times the text's length at most.
  bool matches(std::string_view text) const;

  // The runs of characters every match holds, folded as the search index
  // folds (search::foldForIndex). A character whose bytes fold apart (a
  // "?", "[a-c]", a negated set) ends a run, as a "*" does; "[eé]" does not.
  std::vector<std::string> literals() const;
  // The bytes every match begins with, each the letter in either case when
  // ignoring case: for a seek through the FILENAME index.
  std::string start() const;

 private:
  struct Token {
    bool star = false;
    std::bitset<256> accepts;  // for one character: the bytes it takes
  };
  void add(Token token);

  std::vector<Token> tokens_;  // runs of "*" as one
  size_t fixed_ = 0;           // tokens that take one byte each
  bool ignoreCase_ = true;
};

}  // namespace find
