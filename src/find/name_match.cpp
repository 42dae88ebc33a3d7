#include "find/name_match.h"

#include "app/file_list_writer.h"
#include "drives/drive_tree.h"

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

}  // namespace

void Query::setLiterals(std::vector<std::string> literals) {
  literals_.clear();
  for (std::string& literal : literals)
    if (!literal.empty()) literals_.push_back(std::move(literal));
  trigrams_ = search::trigramsOf(literals_);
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
  // The blanks around the key may be the field's padding (a cut name).
  query.setLiterals({search::foldForIndex(withoutBlanks(query.key_))});
  return query;
}

Query Query::forGlob(std::string_view utf8, bool ignoreCase, bool overPath) {
  Query query;
  query.kind_ = Kind::Glob;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  query.glob_ = GlobPattern::parse(utf8, ignoreCase, overPath);
  query.setLiterals(query.glob_.literals());
  return query;
}

Query Query::forContains(std::string_view utf8, bool ignoreCase) {
  Query query;
  query.kind_ = Kind::Glob;
  query.ignoreCase_ = ignoreCase;
  query.glob_ = GlobPattern::containing(utf8, ignoreCase);
  query.setLiterals(query.glob_.literals());
  return query;
}

bool Query::forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                     std::string& error) {
  query = Query();
  query.kind_ = Kind::Regex;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  if (!RegexPattern::compile(utf8, ignoreCase, query.regex_, error)) return false;
  query.setLiterals(query.regex_.literals());
  return true;
}

std::string Query::seekPrefix() const {
  if (kind_ == Kind::Exact || kind_ == Kind::Prefix) return key_;
  if (kind_ != Kind::Glob || overPath_) return {};
  return glob_.start().substr(0, kFileNameWidth);
}

// A regular expression is matched over the text made UTF-8, and a pattern
// over the path over path and name copied together: both dear for the many
// records that cannot match. Every text a query matches holds its literals
// folded (that is what lets the search index narrow), so a text whose
// folded form lacks one is refused first.
bool Query::holdsLiterals(std::string_view fileName, std::string_view path) const {
  if (literals_.empty()) return true;
  thread_local std::string folded;
  folded.clear();
  if (overPath_)
    for (char c : path)
      folded += static_cast<char>(search::foldForIndex(static_cast<unsigned char>(c)));
  for (char c : fileName)
    folded += static_cast<char>(search::foldForIndex(static_cast<unsigned char>(c)));
  for (const std::string& literal : literals_)
    if (folded.find(literal) == std::string::npos) return false;
  return true;
}

bool Query::matches(std::string_view fileName, std::string_view path) const {
  switch (kind_) {
    case Kind::All:
      return true;
    case Kind::Exact:
      return fileName.size() == key_.size() && beginsWith(fileName, key_, ignoreCase_);
    case Kind::Prefix:
      return beginsWith(fileName, key_, ignoreCase_);
    case Kind::Glob:
      if (overPath_) {
        if (!holdsLiterals(fileName, path)) return false;
        return glob_.matches(std::string(path) + std::string(fileName));
      }
      return glob_.matches(fileName);
    case Kind::Regex:
      if (!holdsLiterals(fileName, path)) return false;
      if (overPath_) return regex_.matches(std::string(path) + std::string(fileName));
      return regex_.matches(fileName);
  }
  return false;
}

}  // namespace find
