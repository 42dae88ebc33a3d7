#include "app/catalogue.h"

#include <exception>

#include "app/control_tables.h"
#include "support/decimal_text.h"
#include "support/message_error.h"
#include "tables/database.h"

std::string fileListNameFor(long number) {
  std::string digits = decimalText(static_cast<int32_t>(number));
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "CD" + digits + ".DBF";
}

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
    if (std::uncaught_exceptions() == 0) return;
    try {
      table_.close();
    } catch (const MessageError&) {
      // The error already on its way is the one to report.
    }
  }

 private:
  Database& table_;
};

// Takes the next catalogue number from the settings table. The lock spans
// the read and the write-back, so two checks never issue the same number.
long issueCatalogueNumber() {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  CloseOnError guard(settings);
  settings.lock();
  settings.top();
  long number = settings.field("HIGHNDX").toInt();
  settings.field("HIGHNDX").assignInt(number + 1);
  settings.close();
  return number;
}

}  // namespace

void findFileList(const std::string& rootListing, std::string& fileListName) {
  Database catalogue(kCatalogueTable, tableContext());
  catalogue.open();
  CloseOnError guard(catalogue);
  // Held from the search to the append, so that a disc is never added twice.
  catalogue.lock();
  bool found = false;
  for (catalogue.top(); !catalogue.endOfTable(); catalogue.skip(1)) {
    MemoField& listing = catalogue.memo("ROOTDIR");
    if (listing.length() == rootListing.size() &&
        rootListing.compare(0, std::string::npos, listing.text(), listing.length()) == 0) {
      catalogue.field("NDXFILE").get(fileListName, 3);
      found = true;
      break;
    }
  }
  if (!found) {
    fileListName = fileListNameFor(issueCatalogueNumber());
    catalogue.startAppend();
    catalogue.field("NDXFILE").assign(fileListName.c_str());
    catalogue.memo("ROOTDIR").assign(rootListing.c_str());
    catalogue.append();
  }
  catalogue.close();
}
