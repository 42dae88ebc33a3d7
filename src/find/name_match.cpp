#include "find/name_match.h"

#include <algorithm>
#include <optional>

#include "app/file_list_writer.h"
#include "drives/drive_tree.h"
#include "find/file_lists.h"
#include "platform/case_fold.h"
#include "platform/cp437.h"

namespace find {

namespace {

// A name as the batch check stores it, from typed text: converted as a
// drive's entry is (drives::dosEntryName), then given the FILENAME
// field's "." and width (fileListName).
std::string storedName(std::string_view utf8, bool ignoreCase) {
  return drives::dosEntryName(caseFitted(utf8, ignoreCase));
}

std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

bool same(unsigned char a, unsigned char b, bool ignoreCase) {
  return a == b || (ignoreCase && foldCase(a) == foldCase(b));
}

// Whether a FILENAME (without its padding) begins with key. A key as wide
// as the field is compared with the field as it stands, padding and all:
// its blanks at the end may be where a longer name was cut.
bool beginsWith(std::string_view name, std::string_view key, bool ignoreCase) {
  bool padded = key.size() >= kFileNameWidth;
  if (!padded && name.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
    if (!same(static_cast<unsigned char>(key[i]), c, ignoreCase)) return false;
  }
  return true;
}

// The runs of a typed name that an older list's FILENAME read back holds
// as well as the whole name: its first 12 characters, broken where the
// batch check stores another character ("?" for one code page 437 lacks,
// "_" for one a DOS name cannot hold), without the blanks and the "." at
// the ends that the field's padding and its read-back take off. Folded.
std::vector<std::string> sharedNameRuns(std::string_view utf8, bool ignoreCase) {
  std::u32string chars;
  decodeCharacters(utf8, chars);
  if (chars.size() > kFileNameWidth) chars.resize(kFileNameWidth);
  std::size_t begin = 0, end = chars.size();
  while (begin < end && chars[begin] == ' ') ++begin;
  while (end > begin && (chars[end - 1] == ' ' || chars[end - 1] == '.')) --end;
  std::vector<std::string> runs(1);
  for (std::size_t i = begin; i < end; ++i) {
    char32_t c = chars[i];
    std::optional<unsigned char> byte;
    if (c < 0x110000) {
      byte = platform::cp437Byte(c);
      if (byte && platform::foldCase(platform::cp437Glyph(*byte)) != platform::foldCase(c))
        byte.reset();
      if (!byte && ignoreCase)
        if (auto other = platform::cp437Byte(platform::foldCase(c));
            other && platform::cp437Glyph(*other) == platform::foldCase(c))
          byte = other;
    }
    bool kept = byte && std::string_view("\\/:*\"<>|?").find(static_cast<char>(*byte)) ==
                            std::string_view::npos;
    if (!kept) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    std::string one;
    platform::appendUtf8(one, c);
    runs.back() += platform::foldedUtf8(one);
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

// Whether a literal can be looked for in a text not folded: ASCII, and
// none of the two letters ("k", "s") that a character beyond ASCII folds
// to (the Kelvin sign, the long s). Folding makes ASCII of ASCII alone but
// for those, so such a literal is in a text's folded form exactly where it
// is in the text itself, letters in either case.
bool plainLiteral(std::string_view literal) {
  return std::none_of(literal.begin(), literal.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || c == 'k' || c == 's';
  });
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

// Whether text holds literal (folded, plainLiteral) with its letters in
// either case. anchor: where in the literal a character no case changes
// stands (found in text by memchr), or npos when every one is a letter.
bool holdsPlain(std::string_view text, std::string_view literal, size_t anchor) {
  if (literal.size() > text.size()) return false;
  auto at = [&](size_t start) {
    for (size_t i = 0; i < literal.size(); ++i)
      if (asciiLower(text[start + i]) != literal[i]) return false;
    return true;
  };
  size_t last = text.size() - literal.size();
  if (anchor == std::string_view::npos) {
    for (size_t start = 0; start <= last; ++start)
      if (at(start)) return true;
    return false;
  }
  for (size_t from = anchor; from <= last + anchor;) {
    size_t found = text.find(literal[anchor], from);
    if (found == std::string_view::npos || found > last + anchor) return false;
    if (at(found - anchor)) return true;
    from = found + 1;
  }
  return false;
}

std::string_view readBackPath(std::string_view stored, std::string& buffer) {
  buffer = platform::cp437ToUtf8(stored);
  std::replace(buffer.begin(), buffer.end(), '\\', '/');
  return buffer;
}

}  // namespace

void Query::setLiterals(std::vector<std::string> whole, std::vector<std::string> stored) {
  literals_.clear();
  for (std::string& literal : whole)
    if (!literal.empty()) literals_.push_back(std::move(literal));
  trigrams_ = search::trigramsOf(literals_);
  plainLiterals_.clear();
  for (const std::string& literal : literals_) {
    if (!plainLiteral(literal)) continue;
    auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    auto anchor = std::find_if_not(literal.begin(), literal.end(), letter);
    plainLiterals_.push_back({literal, anchor == literal.end()
                                           ? std::string::npos
                                           : static_cast<size_t>(anchor - literal.begin())});
  }
  storedLiterals_.clear();
  for (std::string& literal : stored)
    if (!literal.empty()) storedLiterals_.push_back(std::move(literal));
  storedTrigrams_ = search::trigramsOf(storedLiterals_);
}

Query Query::all() {
  return Query();
}

Query Query::forName(std::string_view utf8, bool ignoreCase) {
  Query query;
  query.ignoreCase_ = ignoreCase;
  if (utf8.empty()) return query;
  bool trailingStar = utf8.back() == '*';
  std::string_view stem = utf8.substr(0, utf8.size() - (trailingStar ? 1 : 0));
  // Wildcards are those typed: a "?" that stands for a character code page
  // 437 lacks (as the batch check stores it too) is not one.
  if (stem.find_first_of("*?[") != std::string_view::npos) return forGlob(utf8, ignoreCase, false);
  if (trailingStar) {
    query.kind_ = stem.empty() ? Kind::All : Kind::Prefix;
    query.key_ = storedName(stem, ignoreCase).substr(0, kFileNameWidth);
  } else {
    query.kind_ = Kind::Exact;
    query.key_ = fileListName(storedName(stem, ignoreCase));
    while (!query.key_.empty() && query.key_.back() == ' ') query.key_.pop_back();
  }
  query.whole_ = ignoreCase ? platform::foldedUtf8(stem) : std::string(stem);
  // The blanks around the key may be the field's padding (a cut name).
  query.setLiterals(sharedNameRuns(stem, ignoreCase),
                    {search::foldForIndex(withoutBlanks(query.key_))});
  return query;
}

Query Query::forGlob(std::string_view utf8, bool ignoreCase, bool overPath) {
  Query query;
  query.kind_ = Kind::Glob;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  query.glob_ = GlobPattern::parse(utf8, ignoreCase, overPath);
  query.nameGlob_ = NameGlob::parse(utf8, ignoreCase, overPath);
  query.setLiterals(query.nameGlob_.literals(), query.glob_.literals());
  return query;
}

Query Query::forContains(std::string_view utf8, bool ignoreCase) {
  Query query;
  query.kind_ = Kind::Glob;
  query.ignoreCase_ = ignoreCase;
  query.glob_ = GlobPattern::containing(utf8, ignoreCase);
  query.nameGlob_ = NameGlob::containing(utf8, ignoreCase);
  query.setLiterals(query.nameGlob_.literals(), query.glob_.literals());
  return query;
}

bool Query::forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                     std::string& error) {
  query = Query();
  query.kind_ = Kind::Regex;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  if (!RegexPattern::compile(utf8, ignoreCase, query.regex_, error)) return false;
  query.setLiterals(query.regex_.foldedLiterals(), query.regex_.literals());
  return true;
}

std::string Query::seekPrefix() const {
  std::string prefix;
  if (kind_ == Kind::Exact || kind_ == Kind::Prefix)
    prefix = key_;
  else if (kind_ == Kind::Glob && !overPath_)
    prefix = glob_.start().substr(0, kFileNameWidth);
  // Unicode pairs letters of code page 437 that it does not (Σ and σ): a
  // seek that tries each letter in its two cases stops before them.
  if (ignoreCase_)
    if (auto high = std::find_if(prefix.begin(), prefix.end(),
                                 [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        high != prefix.end())
      prefix.erase(high, prefix.end());
  return prefix;
}

// A regular expression is matched over the text made UTF-8, and a pattern
// over the path over path and name copied together: both dear for the many
// records that cannot match. Every text a query matches holds its literals
// folded (that is what lets the search index narrow), so a text whose
// folded form lacks one is refused first.
bool Query::holdsStoredLiterals(std::string_view fileName, std::string_view path) const {
  if (storedLiterals_.empty()) return true;
  thread_local std::string folded;
  folded.clear();
  if (overPath_)
    for (char c : path)
      folded += static_cast<char>(search::foldForIndex(static_cast<unsigned char>(c)));
  for (char c : fileName)
    folded += static_cast<char>(search::foldForIndex(static_cast<unsigned char>(c)));
  for (const std::string& literal : storedLiterals_)
    if (folded.find(literal) == std::string::npos) return false;
  return true;
}

bool Query::matchesStored(std::string_view fileName, std::string_view path) const {
  switch (kind_) {
    case Kind::All:
      return true;
    case Kind::Exact:
      return fileName.size() == key_.size() && beginsWith(fileName, key_, ignoreCase_);
    case Kind::Prefix:
      return beginsWith(fileName, key_, ignoreCase_);
    case Kind::Glob:
      if (overPath_) {
        if (!holdsStoredLiterals(fileName, path)) return false;
        return glob_.matches(std::string(path) + std::string(fileName));
      }
      return glob_.matches(fileName);
    case Kind::Regex:
      if (!holdsStoredLiterals(fileName, path)) return false;
      if (overPath_) return regex_.matches(std::string(path) + std::string(fileName));
      return regex_.matches(fileName);
  }
  return false;
}

bool Query::matchesWhole(std::string_view name, std::string_view folderPath,
                         std::string_view foldedName) const {
  switch (kind_) {
    case Kind::All:
      return true;
    case Kind::Exact:
      return (ignoreCase_ ? foldedName : name) == whole_;
    case Kind::Prefix:
      return (ignoreCase_ ? foldedName : name).starts_with(whole_);
    case Kind::Glob:
    case Kind::Regex:
      break;
  }
  // The text matched, and the same folded: every match holds the literals
  // there, a quick refusal of most entries before a dear matcher.
  thread_local std::string text, folded;
  std::string_view matched = name;
  if (overPath_) {
    text.assign(folderPath);
    text += name;
    matched = text;
  }
  if (!literals_.empty() || (ignoreCase_ && kind_ == Kind::Glob)) {
    if (!overPath_ && (ignoreCase_ || !filters_.extensions.empty())) {
      folded.assign(foldedName);
    } else {
      folded.clear();
      platform::appendFoldedUtf8(matched, folded);
    }
    for (const std::string& literal : literals_)
      if (folded.find(literal) == std::string::npos) return false;
  }
  if (kind_ == Kind::Glob)
    return nameGlob_.matches(ignoreCase_ ? std::string_view(folded) : matched);
  return regex_.matchesText(matched);
}

bool Query::matches(const Candidate& entry) const {
  if (entry.folder && entry.name.empty()) return false;
  // A pattern's literals looked for in the name as it is, before the name
  // is folded: most of the entries a search looks at lack them.
  if (!overPath_ && (kind_ == Kind::Glob || kind_ == Kind::Regex))
    for (const PlainLiteral& literal : plainLiterals_)
      if (!holdsPlain(entry.name, literal.text, literal.anchor)) return false;
  // The name folded, when the case rule or an extension needs it.
  thread_local std::string foldedName;
  bool folds = ignoreCase_ || !filters_.extensions.empty();
  if (folds) {
    foldedName.clear();
    platform::appendFoldedUtf8(entry.name, foldedName);
  }
  if (filters_.any() && !filters_.passes(entry.folder, foldedName, entry.bytes, entry.modified))
    return false;
  // An older list's name is also found as the batch check stored it.
  if (!entry.whole && (kind_ == Kind::Exact || kind_ == Kind::Prefix) &&
      matchesStored(entry.storedName, {}))
    return true;
  return matchesWhole(entry.name, entry.folderPath,
                      folds ? std::string_view(foldedName) : entry.name);
}

bool Query::matches(const FileEntry& entry) const {
  Candidate candidate;
  candidate.folder = entry.folder;
  candidate.bytes = entry.bytes;
  candidate.modified = entry.modified;
  candidate.whole = entry.wholeKnown;
  candidate.storedName = entry.name;
  std::string name, path;
  if (entry.wholeKnown || !entry.wholeName.empty()) {
    candidate.name = entry.wholeName;
    candidate.folderPath = entry.wholePath;
  } else {
    name = fileNameReadBack(entry.name);
    candidate.name = name;
    candidate.folderPath = readBackPath(entry.path, path);
  }
  return matches(candidate);
}

}  // namespace find
