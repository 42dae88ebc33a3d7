#pragma once
// The changer table "CTL\_MDC.DBF" (one record per drive or changer disc)
// together with the disc-switch command template from the settings table.
//
// The batch check, the configuration menu and cdindex-setup may have the
// table open at the same time, in several processes. None holds a lock for
// long: the check reads each record it is to check, and writes each name it
// stores, under the table's lock on the table as it is in the file at that
// moment. A pack by another program (the menu on leaving it, cdindex-setup
// on removing a drive) replaces the file; the lock then opens the new one
// (Database::lock), where the check finds its records by what they hold.

#include <set>
#include <string>
#include <utility>

#include "tables/database.h"

class ChangerTable : public Database {
 public:
  // The table is not opened; the switch command is loaded at once.
  explicit ChangerTable(const char* tableFile);

  // The next drive to check, read under the lock: the first record after
  // the one checked last (after a pack: from the first record on) that is
  // not marked deleted and names a drive and disc this run has not checked.
  // False when there is none.
  bool nextDrive(char& driveLetter, long& diskNumber);

  // Under the lock: a record for this drive and disc is still in the table
  // (not marked deleted).
  bool listed(char driveLetter, long diskNumber);

  // Stores name in NDXFILE of the record for this drive and disc, as it is
  // in the file now, and writes it at once. False, with nothing stored, when
  // no record holds the drive and disc any more (it was removed, marked
  // deleted or given another drive or disc meanwhile).
  bool storeFileListName(char driveLetter, long diskNumber, const std::string& name);

  std::string switchCommand;

 private:
  // The current record is live and for this drive and disc.
  bool holds(char driveLetter, long diskNumber);
  // Makes current the record for this drive and disc: where the check read
  // it, or, when records moved, wherever it is now. False when there is none.
  bool find(char driveLetter, long diskNumber);

  long position_ = 0;        // the record checked last, in the file open now
  bool fromTheTop_ = false;  // the file was replaced since position_ was read
  std::set<std::pair<char, long>> checked_;
};

// Reads XDISK_CMD of the settings table "CTL\_GSET.DBF" into switchCommand.
void loadSwitchCommand(ChangerTable& changers);
