#include "app/catalogue.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "app/file_buffer.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "tables/database.h"

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

namespace {

// Closes a table that an error leaves open, so that its lock goes with it.
class CloseOnError {
 public:
  explicit CloseOnError(Database& table) : table_(table) {}
  ~CloseOnError() {
    if (std::uncaught_exceptions() != 0) table_.closeQuietly();
  }

 private:
  Database& table_;
};

// HIGHNDX as a number, or -1 when it holds none: blanks are 0, and a value
// too wide for the field ("********") or damaged is no number.
long readHighestNumber(Database& settings) {
  std::string text;
  settings.field(kNextNumberField).get(text, 3);
  if (text.empty()) return 0;
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(text);
}

// The numbers that file lists in the file-list directory use, finished
// ("CD000042.DBF", "CD000042.CDX") or under construction
// ("~CD000042-<pid>.TMP"): a number is never issued over one of them.
std::set<long> numbersInUse() {
  std::set<long> used;
  FileBuffer entries;
  if (entries.findFirst(std::string(kFileListDirectory) + "\\*.*")) return used;
  do {
    std::string name = platform::asciiUpper(entries.name());
    std::size_t at = name[0] == '~' ? 1 : 0;
    if (name.compare(at, 2, "CD") != 0 || name.size() < at + 8) continue;
    std::string digits = name.substr(at + 2, 6);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    char after = name.size() > at + 8 ? name[at + 8] : '\0';
    if (after == '.' || (at == 1 && after == '-')) used.insert(std::stol(digits));
  } while (!entries.findNext());
  return used;
}

// Takes the next catalogue number from the settings table, passing over
// numbers whose file lists exist (tables made anew over an old file-list
// directory). The lock spans the read and the write-back, so two checks
// never issue the same number.
long issueCatalogueNumber() {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  CloseOnError guard(settings);
  settings.lock();
  settings.top();
  if (settings.endOfTable())
    throw DatabaseError(std::string(kSettingsTable) + " holds no settings record.");
  long number = readHighestNumber(settings);
  if (number >= 0) {
    std::set<long> used = numbersInUse();
    while (number <= kLastCatalogueNumber && used.count(number) != 0) ++number;
  }
  if (number < 0 || number > kLastCatalogueNumber)
    throw MessageError("the catalogue is full: no disc number left");
  settings.field(kNextNumberField).assignInt(number + 1);
  settings.close();
  return number;
}

}  // namespace

namespace {

// A root listing's lines in byte order: the same disc lists its root in
// the order of its records as an image or a mounted disc, and in the order
// of the host's directory as a copy in a directory.
std::string sortedLines(std::string_view listing) {
  std::string sorted;
  sorted.reserve(listing.size());
  std::vector<std::string_view> lines;
  while (!listing.empty()) {
    std::size_t end = listing.find("\r\n");
    end = end == std::string_view::npos ? listing.size() : end + 2;
    lines.push_back(listing.substr(0, end));
    listing.remove_prefix(end);
  }
  std::sort(lines.begin(), lines.end());
  for (std::string_view line : lines) sorted += line;
  return sorted;
}

// The listing a record holds is the disc's: the same entries, in any order.
class ListingMatch {
 public:
  explicit ListingMatch(const std::string& rootListing) : listing_(rootListing) {}

  // The memo is first compared where it lies, read whole only when it has
  // the listing's length but not its order.
  bool matches(MemoField& stored) {
    if (stored.equals(listing_)) return true;
    if (stored.length() != listing_.size()) return false;
    std::string_view text(stored.text(), stored.length());
    if (sorted_.empty()) sorted_ = sortedLines(listing_);
    return sortedLines(text) == sorted_;
  }

 private:
  const std::string& listing_;
  std::string sorted_;
};

// Searches the open catalogue for the root listing from its first record;
// stands on the record found. A record or memo that cannot be read raises
// its error: a catalogue not read to its end never passes for one without
// the disc.
bool findListing(Database& catalogue, const std::string& rootListing, std::string& fileListName) {
  ListingMatch match(rootListing);
  for (catalogue.top(); !catalogue.endOfTable(); catalogue.skip(1)) {
    MemoField& listing = catalogue.memo(kRootListingField);
    if (match.matches(listing)) {
      catalogue.field(kFileListField).get(fileListName, 3);
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> lookUpFileList(const std::string& rootListing) {
  Database catalogue(kCatalogueTable, tableContext());
  catalogue.open({.readOnly = true});
  CloseOnError guard(catalogue);
  std::string fileListName;
  bool found = findListing(catalogue, rootListing, fileListName);
  catalogue.close();
  if (!found) return std::nullopt;
  return fileListName;
}

bool catalogueHolds(const std::string& fileListName, const std::string& rootListing) {
  Database catalogue(kCatalogueTable, tableContext());
  catalogue.open({.readOnly = true});
  CloseOnError guard(catalogue);
  std::string wanted = platform::asciiUpper(fileListName), name;
  ListingMatch match(rootListing);
  bool found = false;
  for (catalogue.top(); !found && !catalogue.endOfTable(); catalogue.skip(1)) {
    catalogue.field(kFileListField).get(name, 3);
    if (platform::asciiUpper(name) != wanted) continue;
    MemoField& listing = catalogue.memo(kRootListingField);
    found = match.matches(listing);
  }
  catalogue.close();
  return found;
}

std::string findFileList(std::string& rootListing) {
  std::string fileListName;
  Database catalogue(kCatalogueTable, tableContext());
  catalogue.open();
  CloseOnError guard(catalogue);
  // Held from the search to the append, so that a disc is never added twice.
  catalogue.lock();
  bool found = findListing(catalogue, rootListing, fileListName);
  if (!found) {
    fileListName = fileListNameFor(issueCatalogueNumber());
    catalogue.startAppend();
    catalogue.field(kFileListField).assign(fileListName.c_str());
    MemoField& listing = catalogue.memo(kRootListingField);
    listing.assign(std::move(rootListing));
    catalogue.append();
    rootListing = listing.take();
  }
  catalogue.close();
  return fileListName;
}
