/*
 * Finds the catalogue and changer records that name a file list, and changes or reads them. Each
 * change goes through changeRecordsNaming. It opens the table, takes its lock and walks every
 * record from the top, running its lambda on each match and flushing it. On any failure it closes
 * the table quietly and rethrows. slotsOf only reads the changer table and takes no lock. names
 * compares the file list field without regard to case.
 */
#include "shelf/catalogue_records.h"

#include "drives/dos_path.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "tables/database.h"
#include "tables/table_lock.h"

namespace {

// An empty field names no file list, so a record that forgetCatalogueRecords has already blanked
// is never matched again, and repeating a change finds nothing new.
bool names(Database& table, const std::string& fileList) {
  std::string name;
  table.field(kFileListField).get(name, 3);
  return !name.empty() && platform::asciiUpper(name) == platform::asciiUpper(fileList);
}

// Runs change on every record naming the file list, under the table's
// lock; the number of records changed.
template <typename Change>
int changeRecordsNaming(const char* tableName, const std::string& fileList, Change change) {
  Database table(tableName);
  table.open();
  int changed = 0;
  try {
    TableLock lock(table);
    for (table.top(); !table.endOfTable(); table.skip(1)) {
      if (!names(table, fileList)) continue;
      change(table);
      // Each touched record is flushed before the walk moves on. The count includes records whose
      // lambda changed nothing.
      table.flush();
      ++changed;
    }
    lock.unlock();
  } catch (...) {
    // The table is closed without raising anything further, so the caller sees the error that
    // broke the walk.
    table.closeQuietly();
    throw;
  }
  table.close();
  return changed;
}

}  // namespace

void forgetCatalogueRecords(const std::string& fileList) {
  changeRecordsNaming(kCatalogueTable, fileList, [](Database& catalogue) {
    catalogue.memo(kRootListingField).assign("");
    catalogue.field(kFileListField).assign("");
    catalogue.deleteRecord();
  });
}

bool replaceRootListing(const std::string& fileList, const std::string& rootListing) {
  return changeRecordsNaming(kCatalogueTable, fileList, [&](Database& catalogue) {
           // A record marked deleted is left as it is but still counted by changeRecordsNaming, so
           // the result is true even when only deleted records name the list.
           if (catalogue.isDeleted()) return;
           catalogue.memo(kRootListingField).assign(rootListing);
         }) > 0;
}

int clearChangerNames(const std::string& fileList) {
  // With no changer table nothing can name the list, so the result is 0 and the table is not
  // created.
  if (!drives::dosPathExists(kChangerTable)) return 0;
  return changeRecordsNaming(kChangerTable, fileList,
                             [](Database& changers) { changers.field(kFileListField).assign(""); });
}

std::vector<DriveSlot> slotsOf(const std::string& fileList) {
  std::vector<DriveSlot> slots;
  if (!drives::dosPathExists(kChangerTable)) return slots;
  Database changers(kChangerTable);
  changers.open({.readOnly = true});
  try {
    for (; !changers.endOfTable(); changers.skip(1)) {
      if (changers.isDeleted() || !names(changers, fileList)) continue;
      slots.push_back(DriveSlot{changers.field(kDriveLetterField).firstChar(),
                                changers.field(kDiscNumberField).toInt()});
    }
  } catch (...) {
    changers.closeQuietly();
    throw;
  }
  changers.close();
  return slots;
}
