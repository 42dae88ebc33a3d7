#include "app/changer_table.h"

#include "app/control_tables.h"

ChangerTable::ChangerTable(const char* fileName) : Database(fileName, tableContext()) {
  loadSwitchCommand(*this);
}

void ChangerTable::storeFileListName(char driveLetter, long diskNumber, const std::string& name) {
  long record = recordNumber();
  lock();
  bool removed = false;
  bool followed = fileReplaced();
  if (followed) record = followPack(record, removed);
  // The record as it is in the file now, with what others wrote into it.
  go(record);
  bool found = !removed && !endOfTable() && holds(driveLetter, diskNumber);
  if (!found && !removed && followed) {
    // More than one pack since the check read the record: the files between
    // are gone, so the record is found by what it holds.
    for (top(); !endOfTable() && !holds(driveLetter, diskNumber); skip(1)) {
    }
    found = !endOfTable();
    if (!found) go(record);
  }
  if (found)
    field("NDXFILE").assign(name.c_str());
  else if (followed)
    resumeAtCurrent_ = true;  // the record that followed is the next to check
  unlock();
}

bool ChangerTable::holds(char driveLetter, long diskNumber) {
  return field("DRIVELTR").firstChar() == driveLetter && field("DISKNUM").toInt() == diskNumber;
}

long ChangerTable::followPack(long recordNumber, bool& removed) {
  // The old file is as the pack read it (the pack ran under the lock and
  // nobody writes the old file after it), so its deletion marks say how the
  // records were renumbered.
  do {
    long removedBefore = 0;
    for (long r = 1; r < recordNumber; ++r) {
      go(r);
      if (isDeleted()) ++removedBefore;
    }
    go(recordNumber);
    removed = removed || isDeleted();
    recordNumber -= removedBefore;
    unlock();
    close();
    open();
    lock();
  } while (fileReplaced());
  return recordNumber;
}

void ChangerTable::nextRecord() {
  if (resumeAtCurrent_)
    resumeAtCurrent_ = false;
  else
    skip(1);
}

void loadSwitchCommand(ChangerTable& changers) {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  settings.field("XDISK_CMD").get(changers.switchCommand, 3);
  settings.close();
}
