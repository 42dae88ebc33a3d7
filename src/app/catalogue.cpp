#include "app/catalogue.h"

#include <exception>
#include <set>
#include <utility>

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

std::string findFileList(std::string rootListing) {
  std::string fileListName;
  Database catalogue(kCatalogueTable, tableContext());
  catalogue.open();
  CloseOnError guard(catalogue);
  // Held from the search to the append, so that a disc is never added twice.
  catalogue.lock();
  bool found = false;
  // A record or memo that cannot be read raises its error: a catalogue not
  // read to its end never passes for one without the disc. The memos are
  // compared where they lie, none read whole.
  for (catalogue.top(); !catalogue.endOfTable(); catalogue.skip(1)) {
    if (catalogue.memo(kRootListingField).equals(rootListing)) {
      catalogue.field(kFileListField).get(fileListName, 3);
      found = true;
      break;
    }
  }
  if (!found) {
    fileListName = fileListNameFor(issueCatalogueNumber());
    catalogue.startAppend();
    catalogue.field(kFileListField).assign(fileListName.c_str());
    catalogue.memo(kRootListingField).assign(std::move(rootListing));
    catalogue.append();
  }
  catalogue.close();
  return fileListName;
}
