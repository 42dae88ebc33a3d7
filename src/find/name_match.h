#pragma once
// What cdindex-find and the browser view look for: a file name, a prefix, a
// wildcard pattern, a text anywhere in the name or a regular expression,
// matched against the whole name (or the whole path and name) in UTF-8,
// letters in either case by Unicode's simple case folding unless told
// otherwise; and the filters (filters.h) every kind of query takes.
//
// An older list's record has no whole name: it is matched on its FILENAME
// read back as its whole name, and a name or prefix still finds it by
// FILENAME as the batch check stored it (converted to code page 437, cut
// at 12). The stored matching keeps its own rules (typed_text.h) and its
// literals, for the readers that hold only the stored columns.
//
// One matcher per kind, whichever way the records are read (the search
// index, the FILENAME tag, a scan), and the literals that narrow a search
// come from the same parse as the matching.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "find/filters.h"
#include "find/glob_pattern.h"
#include "find/name_glob.h"
#include "find/regex_pattern.h"
#include "find/typed_text.h"
#include "search/trigrams.h"

namespace find {

struct FileEntry;

// The longest --glob or --regex pattern taken, in bytes.
inline constexpr size_t kMaxPattern = 512;

// One entry of a disc as a query sees it: views, so that only what
// matches is ever copied.
struct Candidate {
  std::string_view name;                 // whole name, UTF-8 (an older list's: FILENAME read back)
  std::string_view folderPath;           // its folder's whole path, UTF-8, "/" first and last
  bool folder = false;                   // a folder of the disc (its folderPath: the folder above)
  std::optional<std::uint64_t> bytes;    // a folder's: the total below it
  std::optional<std::int64_t> modified;  // seconds since 1970 UTC
  // An older list's record: false, and storedName is its FILENAME as
  // stored (code page 437, without its padding), which a name or prefix
  // still finds it by.
  bool whole = true;
  std::string_view storedName;
};

class Query {
 public:
  enum class Kind { All, Exact, Prefix, Glob, Regex };

  // Every file and folder.
  static Query all();
  // The search for a name as typed (UTF-8): "NAME" exact, "NAME*" by
  // prefix, other wildcards a pattern.
  //
  // Over an older list's FILENAME a name and a prefix are converted as the
  // batch check stores names (a character a DOS name cannot hold made "_",
  // a "." added to a name without one, cut to 12 characters). A prefix is
  // found at the beginning of FILENAME, a blank in it a character of the
  // name: "AAA *" finds "AAA B.TXT", never "AAA." nor a FILENAME of just
  // "AAA" (its blanks are the field's padding). Only a prefix as wide as
  // the field (cut to it) is compared with the field as it stands, padding
  // and all: a name cut there after a blank ("ABCDEFGHIJK B.TXT" stored as
  // "ABCDEFGHIJK") may have begun with it.
  static Query forName(std::string_view utf8, bool ignoreCase);
  static Query forGlob(std::string_view utf8, bool ignoreCase, bool overPath);
  // Names holding the text as it stands (its * ? [ taken literally).
  static Query forContains(std::string_view utf8, bool ignoreCase);
  // Fails (false, message in error) when the expression does not compile.
  static bool forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                       std::string& error);

  // The filters every entry must pass besides the name.
  void setFilters(Filters filters) { filters_ = std::move(filters); }
  const Filters& filters() const { return filters_; }

  Kind kind() const { return kind_; }
  bool ignoreCase() const { return ignoreCase_; }
  // Whether the whole path and name is matched, not the name alone.
  bool overPath() const { return overPath_; }
  // For Exact and Prefix: the name or prefix as an older list stores it,
  // in code page 437.
  const std::string& key() const { return key_; }

  // Whether an entry matches, name and filters. A folder without a name
  // (a disc's root) never does.
  bool matches(const Candidate& entry) const;
  // The same for a hit already made (its whole values, or for an older
  // list's its stored ones read back).
  bool matches(const FileEntry& entry) const;

  // The texts every matching entry holds in its whole path and name (or
  // name alone), folded by platform::foldedUtf8 whatever the case rule,
  // as the search index folds whole names; for a regular expression, the
  // trigrams it needs, three bytes each. Only narrows: an entry holding
  // them may still not match.
  const std::vector<std::string>& literals() const { return literals_; }
  // The trigrams of those literals, sorted; none when nothing narrows.
  const std::vector<search::Trigram>& trigrams() const { return trigrams_; }

  // The texts every record matchesStored() takes holds in FILENAME (or
  // PATH + FILENAME), folded by search::foldForIndex, and their trigrams:
  // a record lacking one is refused before the dear matcher. As
  // literals(): only narrows.
  const std::vector<std::string>& storedLiterals() const { return storedLiterals_; }
  const std::vector<search::Trigram>& storedTrigrams() const { return storedTrigrams_; }
  // The beginning every matching older list's FILENAME has (letters in
  // either case when ignoring case), for a seek through the FILENAME
  // index; empty when the query has none and every record must be read.
  // Only for lists without whole names.
  std::string seekPrefix() const;
  // Whether a stored FILENAME and PATH (without trailing blanks) match as
  // the stored rules have it: the fallback matches() takes for an older
  // list's name or prefix.
  bool matchesStored(std::string_view fileName, std::string_view path) const;

 private:
  void setLiterals(std::vector<std::string> whole, std::vector<std::string> stored);
  // Whether the text matched holds every literal: a quick refusal of most
  // records before a dear matcher.
  bool holdsStoredLiterals(std::string_view fileName, std::string_view path) const;
  bool matchesWhole(std::string_view name, std::string_view folderPath,
                    std::string_view foldedName) const;

  Kind kind_ = Kind::All;
  bool ignoreCase_ = true;
  bool overPath_ = false;
  std::string key_;    // name or prefix as stored, code page 437
  std::string whole_;  // name or prefix as typed, UTF-8, folded when ignoring case
  GlobPattern glob_;   // over stored names
  NameGlob nameGlob_;  // over whole names
  RegexPattern regex_;
  Filters filters_;
  std::vector<std::string> literals_, storedLiterals_;
  // The literals a name not folded can be searched for (ASCII, no "k" or
  // "s"), each with where in it a character that has no case stands.
  struct PlainLiteral {
    std::string text;
    size_t anchor;
  };
  std::vector<PlainLiteral> plainLiterals_;
  std::vector<search::Trigram> trigrams_, storedTrigrams_;
};

}  // namespace find
