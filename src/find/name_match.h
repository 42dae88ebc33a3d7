#pragma once
// What cdindex-find and the browser view look for: a file name, a prefix, a
// wildcard pattern, a text anywhere in the name or a regular expression,
// matched against FILENAME (or PATH + FILENAME) as the file lists hold
// them, in code page 437, without the blanks that pad them on the right.
// One matcher per kind, whichever way the records are read (the search
// index, the FILENAME tag, a scan, the browser view's copy), and the
// literals that narrow a search come from the same parse as the matching.
// Case: typed_text.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "find/glob_pattern.h"
#include "find/regex_pattern.h"
#include "find/typed_text.h"
#include "search/trigrams.h"

namespace find {

// The longest --glob or --regex pattern taken, in bytes.
inline constexpr size_t kMaxPattern = 512;

class Query {
 public:
  enum class Kind { All, Exact, Prefix, Glob, Regex };

  // Every file.
  static Query all();
  // The search for a name as typed (UTF-8): "NAME" exact, "NAME*" by
  // prefix, other wildcards a pattern. A name and a prefix are converted as
  // the batch check stores names (a character a DOS name cannot hold made
  // "_", a "." added to a name without one, cut to 12 characters).
  //
  // A name is found when FILENAME holds it exactly. A prefix is found at
  // the beginning of FILENAME, a blank in it a character of the name: "AAA
  // *" finds "AAA B.TXT", never "AAA." nor a FILENAME of just "AAA" (its
  // blanks are the field's padding), as --glob 'AAA *' and --regex '^AAA '
  // do. Only a prefix as wide as the field (cut to it) is compared with the
  // field as it stands, padding and all: a name cut there after a blank
  // ("ABCDEFGHIJK B.TXT" stored as "ABCDEFGHIJK") may have begun with it.
  static Query forName(std::string_view utf8, bool ignoreCase);
  static Query forGlob(std::string_view utf8, bool ignoreCase, bool overPath);
  // Names holding the text as it stands (its * ? [ taken literally).
  static Query forContains(std::string_view utf8, bool ignoreCase);
  // Fails (false, message in error) when the expression does not compile.
  static bool forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                       std::string& error);

  Kind kind() const { return kind_; }
  bool ignoreCase() const { return ignoreCase_; }
  // Whether PATH + FILENAME is matched, not FILENAME alone.
  bool overPath() const { return overPath_; }
  // For Exact and Prefix: the name or prefix in code page 437.
  const std::string& key() const { return key_; }
  // The beginning every matching FILENAME has (letters in either case when
  // ignoring case), for a seek through the FILENAME index; empty when the
  // query has none and every record must be read.
  std::string seekPrefix() const;
  // The texts every matching file holds in what is matched (FILENAME, or
  // PATH + FILENAME), folded as the search index folds; for a regular
  // expression, the trigrams it needs, three bytes each. Only narrows: a
  // record holding them may still not match.
  const std::vector<std::string>& literals() const { return literals_; }
  // The trigrams of those literals, sorted; none when nothing narrows.
  const std::vector<search::Trigram>& trigrams() const { return trigrams_; }
  // Whether a file matches: its FILENAME and PATH without trailing blanks.
  bool matches(std::string_view fileName, std::string_view path) const;

 private:
  void setLiterals(std::vector<std::string> literals);
  // Whether the text matched holds every literal: a quick refusal of most
  // records before a dear matcher.
  bool holdsLiterals(std::string_view fileName, std::string_view path) const;

  Kind kind_ = Kind::All;
  bool ignoreCase_ = true;
  bool overPath_ = false;
  std::string key_;  // name or prefix, code page 437
  GlobPattern glob_;
  RegexPattern regex_;
  std::vector<std::string> literals_;
  std::vector<search::Trigram> trigrams_;
};

}  // namespace find
