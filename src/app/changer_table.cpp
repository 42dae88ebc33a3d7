#include "app/changer_table.h"

#include <algorithm>
#include <vector>

#include "app/control_tables.h"
#include "tables/table_lock.h"

ChangerTable::ChangerTable(const char* tableFile) : Database(tableFile, tableContext()) {
  loadSwitchCommand(*this);
}

bool ChangerTable::holds(char driveLetter, long diskNumber) {
  return !isDeleted() && field("DRIVELTR").firstChar() == driveLetter &&
         field("DISKNUM").toInt() == diskNumber;
}

bool ChangerTable::holdsSeen() {
  if (!holds(seen_.driveLetter, seen_.diskNumber)) return false;
  std::string name;
  field("NDXFILE").get(name, 3);
  return name == seen_.fileList;
}

void ChangerTable::countBefore(long end) {
  liveBefore_ = 0;
  copiesBefore_ = 0;
  for (long r = 1; r < end && r <= recordCount(); ++r) {
    go(r);
    if (isDeleted()) continue;
    ++liveBefore_;
    if (holdsSeen()) ++copiesBefore_;
  }
}

void ChangerTable::relocate() {
  // A pack keeps the order and only removes records, so the record is now
  // at most at liveBefore_ + 1, with at most copiesBefore_ records holding
  // the same before it (a drive listed twice): the nearest such place.
  long last = std::min(liveBefore_ + 1, recordCount());
  std::vector<long> copies;
  std::vector<long> sameDrive;  // in case another program wrote NDXFILE meanwhile
  for (long r = 1; r <= last; ++r) {
    go(r);
    if (!holds(seen_.driveLetter, seen_.diskNumber)) continue;
    sameDrive.push_back(r);
    if (holdsSeen()) copies.push_back(r);
  }
  if (!copies.empty()) {
    position_ = copies[std::min(copiesBefore_, copies.size() - 1)];
  } else if (!sameDrive.empty()) {
    position_ = sameDrive.back();
  } else {
    // Removed: the records after it start where it was.
    gone_ = true;
    position_ = std::min(liveBefore_, recordCount());
  }
}

void ChangerTable::follow(bool reopened) {
  if (position_ == 0 && !gone_) return;  // nothing checked yet
  if (reopened) {
    if (gone_)
      position_ = std::min(liveBefore_, recordCount());
    else
      relocate();
  }
  countBefore(gone_ ? position_ + 1 : position_);
}

bool ChangerTable::nextDrive(char& driveLetter, long& diskNumber) {
  TableLock lock(*this);
  follow(lock.reopened());
  bool found = false;
  for (long r = position_ + 1; r <= recordCount(); ++r) {
    go(r);
    if (isDeleted()) continue;
    seen_.driveLetter = field("DRIVELTR").firstChar();
    seen_.diskNumber = field("DISKNUM").toInt();
    field("NDXFILE").get(seen_.fileList, 3);
    driveLetter = seen_.driveLetter;
    diskNumber = seen_.diskNumber;
    position_ = r;
    gone_ = false;
    countBefore(r);
    found = true;
    break;
  }
  lock.unlock();
  return found;
}

bool ChangerTable::current(char driveLetter, long diskNumber) {
  if (gone_ || position_ < 1 || position_ > recordCount()) return false;
  go(position_);
  return holds(driveLetter, diskNumber);
}

bool ChangerTable::listed(char driveLetter, long diskNumber) {
  TableLock lock(*this);
  follow(lock.reopened());
  bool found = current(driveLetter, diskNumber);
  lock.unlock();
  return found;
}

bool ChangerTable::storeFileListName(char driveLetter, long diskNumber, const std::string& name) {
  TableLock lock(*this);
  follow(lock.reopened());
  // The record as it is in the file now, with what others wrote into it.
  bool found = current(driveLetter, diskNumber);
  if (found) {
    field("NDXFILE").assign(name.c_str());
    field("NDXFILE").get(seen_.fileList, 3);
    countBefore(position_);
    go(position_);
  }
  lock.unlock();
  return found;
}

void loadSwitchCommand(ChangerTable& changers) {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  settings.field("XDISK_CMD").get(changers.switchCommand, 3);
  settings.close();
}
