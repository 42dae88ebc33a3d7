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
// (Database::lock), where the check finds the record it checked last by
// what it holds and where the pack can have moved it, and goes on after it.

#include <cstddef>
#include <map>
#include <string>
#include <tuple>

#include "tables/database.h"

class ChangerTable : public Database {
 public:
  // The table is not opened; the switch command is loaded at once.
  explicit ChangerTable(const char* tableFile);

  // The next drive to check, read under the lock: the first record after
  // the one checked last that is not marked deleted, every record in its
  // turn (a drive listed twice is checked twice). False when there is none.
  bool nextDrive(char& driveLetter, long& diskNumber);

  // Under the lock: the record being checked is still in the table, not
  // marked deleted, and still for this drive and disc.
  bool listed(char driveLetter, long diskNumber);

  // Stores name in NDXFILE of the record being checked, as it is in the
  // file now, and writes it at once. False, with nothing stored, when that
  // record is gone (removed, marked deleted or given another drive or disc
  // meanwhile).
  bool storeFileListName(char driveLetter, long diskNumber, const std::string& name);

  std::string switchCommand;

 private:
  // What the record checked last holds.
  struct Seen {
    char driveLetter = 0;
    long diskNumber = 0;
    std::string fileList;
  };

  // The current record is live and for this drive and disc.
  bool holds(char driveLetter, long diskNumber);
  // Under the lock, first of all: after another program's pack, finds the
  // record checked last in the new file.
  void follow(bool reopened);
  void relocate();
  // The current record is live and holds what the record checked last held.
  bool holdsSeen();
  Seen currentContents();
  // Counts a live record before the one being checked, by what it holds.
  void pass(const Seen& contents);
  // Makes current the record being checked, if it is still there.
  bool current(char driveLetter, long diskNumber);

  long position_ = 0;  // the record checked last, in the file open now
  // It was packed away (or was the last): position_ is the live record before it.
  bool gone_ = false;
  Seen seen_;
  // The live records before it, as they were read: where a pack can move
  // it (at most passedLive_ + 1) and which copies of it are before it.
  std::map<std::tuple<char, long, std::string>, size_t> passed_;
  long passedLive_ = 0;
};

// Reads XDISK_CMD of the settings table "CTL\_GSET.DBF" into switchCommand.
void loadSwitchCommand(ChangerTable& changers);
