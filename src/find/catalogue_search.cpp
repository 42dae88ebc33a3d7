#include "find/catalogue_search.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/control_tables.h"
#include "drives/dos_path.h"
#include "platform/cp437.h"
#include "search/search_index.h"
#include "search/trigrams.h"

namespace find {

namespace {

// Literal runs of a wildcard pattern: between "*", "?" and sets; a set of
// one character (as --contains writes them) is that character.
std::vector<std::string> globLiterals(std::string_view pattern) {
  std::vector<std::string> literals(1);
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '*' || c == '?') {
      literals.emplace_back();
      ++i;
      continue;
    }
    if (c == '[') {
      // Where the set ends, as the matcher sees it; an unclosed "[" stands
      // for itself, but nothing after it is relied on.
      size_t j = i + 1;
      bool negated = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
      if (negated) ++j;
      size_t first = j;
      bool start = true;
      while (j < pattern.size() && (start || pattern[j] != ']')) {
        start = false;
        ++j;
      }
      if (j >= pattern.size()) break;
      if (!negated && j == first + 1)
        literals.back() += pattern[first];
      else
        literals.emplace_back();
      i = j + 1;
      continue;
    }
    literals.back() += c;
    ++i;
  }
  return literals;
}

// Literal runs every match of a regular expression holds. Conservative:
// anything not plainly a literal ends a run, a quantifier takes back the
// character it applies to, groups are skipped whole, and an alternation
// outside them gives no literal at all.
std::vector<std::string> regexLiterals(std::string_view pattern) {
  std::vector<std::string> literals(1);
  auto cut = [&literals] { literals.emplace_back(); };
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    switch (c) {
      case '|':
        return {};
      case '(': {
        int depth = 0;
        size_t j = i;
        for (; j < pattern.size(); ++j) {
          if (pattern[j] == '\\') {
            ++j;
          } else if (pattern[j] == '[') {
            ++j;
            if (j < pattern.size() && pattern[j] == '^') ++j;
            if (j < pattern.size() && pattern[j] == ']') ++j;
            while (j < pattern.size() && pattern[j] != ']') ++j;
          } else if (pattern[j] == '(') {
            ++depth;
          } else if (pattern[j] == ')' && --depth == 0) {
            break;
          }
        }
        if (j >= pattern.size()) return {};
        cut();
        i = j + 1;
        break;
      }
      case '[': {
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '^') ++j;
        if (j < pattern.size() && pattern[j] == ']') ++j;
        while (j < pattern.size() && pattern[j] != ']') {
          // [:alpha:] and its kin hold a "]" of their own.
          if (pattern[j] == '[' && j + 1 < pattern.size() &&
              (pattern[j + 1] == ':' || pattern[j + 1] == '.' || pattern[j + 1] == '=')) {
            size_t end = pattern.find(std::string{pattern[j + 1], ']'}, j + 2);
            if (end == std::string_view::npos) return {};
            j = end + 2;
            continue;
          }
          ++j;
        }
        if (j >= pattern.size()) return {};
        cut();
        i = j + 1;
        break;
      }
      case '*':
      case '?':
      case '{':
        if (!literals.back().empty()) literals.back().pop_back();
        cut();
        if (c == '{') {
          size_t end = pattern.find('}', i);
          if (end == std::string_view::npos) return {};
          i = end + 1;
        } else {
          ++i;
        }
        break;
      case '+':
        cut();
        ++i;
        break;
      case '.':
      case '^':
      case '$':
      case ')':
        cut();
        ++i;
        break;
      case '\\': {
        if (i + 1 >= pattern.size()) return {};
        unsigned char next = static_cast<unsigned char>(pattern[i + 1]);
        bool punctuation = next < 0x80 && !std::isalnum(next) && next > ' ';
        if (punctuation)
          literals.back() += static_cast<char>(next);
        else
          cut();  // \w, \d, \b, \Q ... : not a literal here
        i += 2;
        break;
      }
      default:
        literals.back() += c;
        ++i;
    }
  }
  return literals;
}

std::string trimmedBlanks(std::string text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

// The list's name as its directory, and so the search index, holds it: the
// table's name is code page 437, the same bytes while it is ASCII.
std::string hostListName(const std::string& table) {
  bool ascii = std::all_of(table.begin(), table.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? table : platform::cp437ToUtf8(table);
}

std::string listDirectoryHost() {
  auto host = drives::hostPath(kFileListDirectory);
  return host ? *host : std::string(kFileListDirectory);
}

}  // namespace

std::vector<std::string> requiredLiterals(const Query& query) {
  std::vector<std::string> literals;
  switch (query.kind()) {
    case Query::Kind::All:
      break;
    case Query::Kind::Exact:
    case Query::Kind::Prefix:
      literals.push_back(query.key());
      break;
    case Query::Kind::Glob:
      literals = globLiterals(query.key());
      break;
    case Query::Kind::Regex:
      literals = regexLiterals(query.key());
      break;
  }
  // Stored values are compared without the blanks around them.
  std::vector<std::string> folded;
  for (std::string& literal : literals) {
    std::string text = trimmedBlanks(std::move(literal));
    if (text.size() >= 3) folded.push_back(search::foldForIndex(text));
  }
  return folded;
}

std::string containsPattern(std::string_view text) {
  std::string pattern = "*";
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[')
      pattern += std::string("[") + c + "]";
    else
      pattern += c;
  }
  return pattern + "*";
}

CatalogueIndex::CatalogueIndex(bool use) : use_(use) {}

CatalogueIndex::~CatalogueIndex() = default;

search::Index* CatalogueIndex::get() {
  if (!opened_) {
    opened_ = true;
    if (!use_) return nullptr;
    index_ = std::make_unique<search::Index>();
    std::string why;
    if (!index_->open(listDirectoryHost(), why)) {
      if (index_->absent())
        warning_ =
            "no search index yet; reading every file list (cdindex-find --update-index makes one)";
      else
        warning_ = "search index not used (" + why +
                   "); reading every file list (cdindex-find --update-index rebuilds it)";
      index_.reset();
    }
  }
  return index_.get();
}

void CatalogueIndex::warnIfNone() {
  if (get() == nullptr && !warned_ && !warning_.empty()) warn(warning_);
  warned_ = true;
}

void CatalogueIndex::narrow(const std::vector<search::Trigram>& trigrams) {
  if (index_ && narrowed_ != trigrams) {
    index_->narrow(trigrams);
    narrowed_ = trigrams;
  }
}

void CatalogueIndex::drop(const std::string& why) {
  index_.reset();
  warning_.clear();
  warned_ = true;
  warn("search index not used (" + why +
       "); reading the file lists (cdindex-find --update-index rebuilds it)");
}

CatalogueSearch::CatalogueSearch(bool useIndex, bool trustListing)
    : owned_(std::make_unique<CatalogueIndex>(useIndex)),
      index_(*owned_),
      trustListing_(trustListing) {}

CatalogueSearch::CatalogueSearch(CatalogueIndex& index, bool trustListing)
    : index_(index), trustListing_(trustListing) {}

CatalogueSearch::~CatalogueSearch() = default;

SearchOutcome CatalogueSearch::search(const Disc& disc, const Query& query,
                                      std::vector<FileEntry>& hits, bool useTableIndex) {
  index_.warnIfNone();
  if (search::Index* index = index_.get()) {
    search::ListStamp listed{disc.listSize, disc.listModifiedNs};
    if (auto place =
            index->covering(hostListName(disc.table),
                            disc.stamped && trustListing_ ? &listed : nullptr, disc.listedAt)) {
      if (trigramsFor_ != &query) {
        trigrams_ = search::trigramsOf(requiredLiterals(query));
        trigramsFor_ = &query;
      }
      index_.narrow(trigrams_);
      size_t before = hits.size();
      try {
        index->read(*place, [&](const search::Record& record) {
          takeRecord(query, record.number, {record.name, record.nameWidth},
                     {record.path, record.pathWidth}, record.size, record.date, hits);
        });
        return SearchOutcome::Indexed;
      } catch (const search::Damaged& error) {
        hits.resize(before);
        index_.drop(error.what());
      }
    } else {
      uncovered_.insert(disc.table);
    }
  }
  return searchFileList(disc, query, useTableIndex, hits);
}

void CatalogueSearch::finish() {
  if (index_.get() != nullptr && !uncovered_.empty()) {
    size_t count = uncovered_.size();
    warn("the search index does not cover " + std::to_string(count) + " file list" +
         (count == 1 ? "" : "s") +
         " (new or changed since); read in full (cdindex-find --update-index adds them)");
    uncovered_.clear();
  }
}

CataloguePage searchCatalogue(const std::vector<Disc>& discs, const Query& query, size_t offset,
                              size_t limit, bool useIndex) {
  CataloguePage page;
  CatalogueSearch catalogue(useIndex, false);
  std::vector<FileEntry> hits;
  for (const Disc& disc : discs) {
    hits.clear();
    if (catalogue.search(disc, query, hits) == SearchOutcome::Skipped) page.incomplete = true;
    for (FileEntry& entry : hits) {
      size_t position = static_cast<size_t>(page.total++);
      if (position >= offset && position - offset < limit)
        page.hits.push_back({&disc, std::move(entry)});
    }
  }
  catalogue.finish();
  return page;
}

bool updateSearchIndex() {
  search::UpdateReport report;
  std::string why;
  if (!search::updateIndex(listDirectoryHost(), 60000, report, why)) {
    warn("the search index cannot be brought up to date: " + why);
    return false;
  }
  if (!report.notice.empty()) std::printf("%s\n", report.notice.c_str());
  for (const std::string& line : report.notIndexed)
    warn("DISKINFO/" + line + "; not in the search index (searches read it in full)");
  std::printf("Search index: %zu file list%s added, %zu dropped, %llu records in %zu segment%s.\n",
              report.added, report.added == 1 ? "" : "s", report.dropped,
              static_cast<unsigned long long>(report.records), report.segments,
              report.segments == 1 ? "" : "s");
  return true;
}

}  // namespace find
