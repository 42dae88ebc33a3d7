/*
 * Creates any of the three control tables that is missing. makeMissingControlTables makes the CTL
 * directory and takes a lock so that two programs take turns. It builds each absent table in a new
 * table context with reports silenced and returns the names made, with forward slashes. The
 * settings table starts with one record (an empty switch command and next number 0). The changer
 * table gets one record per slot given, and the catalogue starts empty.
 */
#include "shelf/new_tables.h"

#include <algorithm>

#include "app/disc_lock.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "tables/database.h"
#include "tables/table_context.h"

void createSettingsTable(const std::string& switchCommand, TableContext* context) {
  Database settings(kSettingsTable, context);
  settings.addField(kSwitchCommandField, 'C', kSwitchCommandWidth, 0);
  settings.addField(kNextNumberField, 'N', 8, 0);
  settings.create();
  settings.startAppend();
  settings.field(kSwitchCommandField).assign(switchCommand.c_str());
  settings.field(kNextNumberField).assignInt(0);
  settings.append();
  settings.close();
}

void createChangerTable(const std::vector<DriveSlot>& drives, TableContext* context) {
  Database changers(kChangerTable, context);
  changers.addField(kDriveLetterField, 'C', 1, 0);
  changers.addField(kDiscNumberField, 'N', 3, 0);
  changers.addField(kFileListField, 'C', 12, 0);
  changers.create();
  for (const DriveSlot& drive : drives) {
    changers.startAppend();
    // Each slot's file list field is left blank; no disc is named yet.
    changers.field(kDriveLetterField).assign(std::string(1, drive.letter));
    changers.field(kDiscNumberField).assignInt(drive.disc);
    changers.append();
  }
  changers.close();
}

void createCatalogueTable(TableContext* context) {
  Database catalogue(kCatalogueTable, context);
  catalogue.addField(kRootListingField, 'M', 10, 0);
  catalogue.addField(kFileListField, 'C', 12, 0);
  catalogue.create();
  catalogue.close();
}

std::vector<std::string> makeMissingControlTables() {
  std::vector<std::string> made;
  const char* tables[] = {kSettingsTable, kChangerTable, kCatalogueTable};
  // When all three exist, nothing is returned and no lock or directory is touched.
  if (std::all_of(std::begin(tables), std::end(tables), drives::dosPathExists)) return made;
  (void)drives::createDosDirectory("CTL");  // it may exist already
  // Two programs making the tables at once take turns here: the second
  // finds them made. (The lock of a number no disc has.)
  DiscLock turn = lockDisc("CTL\\_GSET.DBF");
  OwnedTableContext context = newTableContext();  // never overwrites
  reportNothingQuiet(*context);
  for (const char* table : tables) {
    // Each table is checked again under the lock, so one made meanwhile by another program is not
    // made a second time.
    if (drives::dosPathExists(table)) continue;
    // Comparing pointers works because tables holds the very same constant pointers.
    if (table == kSettingsTable) createSettingsTable("", context.get());
    if (table == kChangerTable) createChangerTable({}, context.get());
    if (table == kCatalogueTable) createCatalogueTable(context.get());
    std::string name = table;
    // Backslashes in the table's DOS path become slashes in the list of names made.
    std::replace(name.begin(), name.end(), '\\', '/');
    made.push_back(name);
  }
  return made;
}
