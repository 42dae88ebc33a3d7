#pragma once
// A regular expression (RE2), found anywhere in a whole name (UTF-8), or
// in a stored name as the display shows it: code page 437 in UTF-8, a
// control byte as its glyph (0x04 as "♦"), so that "." is one character
// and letters fold as Unicode folds them. RE2 runs in time linear in the name and refuses an
// expression that would need more than its memory budget.
//
// The literals that narrow a search come from RE2's own parse of the
// expression (its prefilter, re2/filtered_re2.h), never from its text: the
// prefilter gives strings ("atoms", lower case) and a tree of AND and OR
// over them that every match satisfies. That tree is asked which trigrams
// every match must hold: a trigram is needed when the texts holding every
// atom but those that hold it cannot pass. An OR whose alternatives share
// no trigram narrows by nothing; nothing is ever taken for a literal that
// a match could lack.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class FilteredRE2;
}

namespace find {

class RegexPattern {
 public:
  RegexPattern();
  ~RegexPattern();
  RegexPattern(const RegexPattern&);
  RegexPattern& operator=(const RegexPattern&);

  // False, with RE2's words in error, when the expression does not compile.
  static bool compile(std::string_view utf8, bool ignoreCase, RegexPattern& pattern,
                      std::string& error);

  // Whether the expression is found in a stored text (code page 437).
  bool matches(std::string_view cp437) const;
  // Whether the expression is found in a whole name or path (UTF-8).
  bool matchesText(std::string_view utf8) const;

  // The trigrams every text it matches holds, folded as the search index
  // folds (search::foldForIndex), each as its three bytes; none when it
  // has none to narrow by.
  const std::vector<std::string>& literals() const { return literals_; }
  // The same for whole names: the trigrams every name it matches holds,
  // folded as platform::foldedUtf8 folds, three bytes of UTF-8 each.
  const std::vector<std::string>& foldedLiterals() const { return foldedLiterals_; }

 private:
  std::shared_ptr<const re2::FilteredRE2> filter_;  // holds the compiled RE2
  std::vector<std::string> literals_;
  std::vector<std::string> foldedLiterals_;
};

}  // namespace find
