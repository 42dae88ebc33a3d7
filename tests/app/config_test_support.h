/*
 * Builds the installer's three control tables in the working directory through Database: settings
 * gets one record holding the switch command and HIGHNDX 0, the changer table gets one record per
 * ChangerRow, and the catalogue is created with no records. readChangerRows walks the changer
 * table back into ChangerRow values. ChangerRow's equality and stream output let the configuration
 * tests compare the table's contents with an expected vector and print both when they differ.
 */
#pragma once
// Control tables made in the working directory the way the suite's installer
// makes them, and the changer table read back as (drive, disc, file list,
// deleted) rows, for the configuration tests.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "layout/catalogue_layout.h"
#include "tables/database.h"

namespace configtest {

struct ChangerRow {
  ChangerRow() = default;
  ChangerRow(std::string driveLetter, long diskNumber, std::string fileListName = "",
             bool isDeleted = false)
      : drive(std::move(driveLetter)),
        disk(diskNumber),
        fileList(std::move(fileListName)),
        deleted(isDeleted) {}
  // The defaulted comparison takes in all four fields, so a row that differs only in its deleted
  // flag does not match.
  bool operator==(const ChangerRow&) const = default;

  std::string drive;
  long disk = 0;
  std::string fileList;
  bool deleted = false;
};

// GoogleTest finds this operator in the row's namespace and uses it to print rows in failure
// messages; the deleted marker is shown only when the flag is set.
inline std::ostream& operator<<(std::ostream& out, const ChangerRow& row) {
  return out << "{" << row.drive << ", " << row.disk << ", " << row.fileList
             << (row.deleted ? ", deleted}" : "}");
}

inline void makeChangerTable(const std::vector<ChangerRow>& rows) {
  Database changers(kChangerTable);
  changers.addField("DRIVELTR", 'C', 1);
  changers.addField("DISKNUM", 'N', 3);
  changers.addField("NDXFILE", 'C', 12);
  changers.create();
  for (const ChangerRow& row : rows) {
    changers.startAppend();
    changers.field("DRIVELTR").assign(row.drive);
    changers.field("DISKNUM").assignInt(row.disk);
    changers.field("NDXFILE").assign(row.fileList);
    // The deleted flag is set before append(), so the row is still written, carrying that mark;
    // readChangerRows reports it through isDeleted().
    if (row.deleted) changers.deleteRecord();
    changers.append();
  }
  changers.close();
}

// All three control tables; the changer table holds rows.
inline void makeControlTables(const std::vector<ChangerRow>& rows,
                              const std::string& switchCommand = "true %DRIVE% %DISKNUM%") {
  Database settings(kSettingsTable);
  settings.addField("XDISK_CMD", 'C', 120);
  settings.addField("HIGHNDX", 'N', 8);
  settings.create();
  settings.startAppend();
  settings.field("XDISK_CMD").assign(switchCommand);
  settings.field("HIGHNDX").assignInt(0);
  settings.append();
  settings.close();
  makeChangerTable(rows);
  Database catalogue(kCatalogueTable);
  catalogue.addField("ROOTDIR", 'M', 10);
  catalogue.addField("NDXFILE", 'C', 12);
  catalogue.create();
  catalogue.close();
}

inline std::vector<ChangerRow> readChangerRows(Database& changers) {
  std::vector<ChangerRow> rows;
  // The read starts at top() and moves one record at a time; each record's deleted flag is read as
  // well, so rows written with deleted=true can be checked.
  for (changers.top(); !changers.endOfTable(); changers.skip(1)) {
    ChangerRow row;
    changers.field("DRIVELTR").get(row.drive, 3);
    row.disk = changers.field("DISKNUM").toInt();
    changers.field("NDXFILE").get(row.fileList, 3);
    row.deleted = changers.isDeleted();
    rows.push_back(row);
  }
  return rows;
}

// Opens the table by name and closes it again; the overload above takes a table that is already
// open and leaves it open.
inline std::vector<ChangerRow> readChangerRows() {
  Database changers(kChangerTable);
  changers.open();
  std::vector<ChangerRow> rows = readChangerRows(changers);
  changers.close();
  return rows;
}

}  // namespace configtest
