#pragma once
// The changer table "CTL\_MDC.DBF" (one record per drive or changer disc)
// together with the disc-switch command template from the settings table.
//
// The batch check and the configuration menu may have the table open at the
// same time, in two processes. Neither holds a lock for long: each change is
// made under the table's lock on the record as it is in the file at that
// moment, and written before the lock is released, so that each side keeps
// the fields the other wrote. The menu's pack (on leaving it) runs under the
// lock too and replaces the file; a check that then writes follows the table
// into its new file.

#include <string>

#include "tables/database.h"

class ChangerTable : public Database {
 public:
  // The table is not opened; the switch command is loaded at once.
  explicit ChangerTable(const char* fileName);

  // Stores name in NDXFILE of the current record, whose DRIVELTR and
  // DISKNUM were read as driveLetter and diskNumber, and writes it at once.
  // When the record has meanwhile been given another drive or disc, the
  // name is not stored: it belongs to what was checked, not to what the
  // record now says. When a pack removed the record, nothing is stored and
  // nextRecord goes on with the record that followed it.
  void storeFileListName(char driveLetter, long diskNumber, const std::string& name);

  // The next record to check (skip by one, unless a pack removed the
  // current record: then the record that followed it).
  void nextRecord();

  std::string switchCommand;

 private:
  // Opens the table's current file in place of one a pack replaced, with the
  // lock, and returns where the record that stood at recordNumber is now;
  // removed tells whether the pack dropped it.
  long followPack(long recordNumber, bool& removed);
  // The current record is the one for this drive and disc.
  bool holds(char driveLetter, long diskNumber);

  bool resumeAtCurrent_ = false;
};

// Reads XDISK_CMD of the settings table "CTL\_GSET.DBF" into switchCommand.
void loadSwitchCommand(ChangerTable& changers);
