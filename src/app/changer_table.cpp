#include "app/changer_table.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "layout/catalogue_layout.h"
#include "tables/table_lock.h"

ChangerTable::ChangerTable(const char* tableFile) : Database(tableFile, tableContext()) {
  loadSwitchCommand(*this);
}

bool ChangerTable::holds(char driveLetter, long diskNumber) {
  return !isDeleted() && field(kDriveLetterField).firstChar() == driveLetter &&
         field(kDiscNumberField).toInt() == diskNumber;
}

bool ChangerTable::holdsSeen() {
  if (!holds(seen_.driveLetter, seen_.diskNumber)) return false;
  std::string name;
  field(kFileListField).get(name, 3);
  return name == seen_.fileList;
}

ChangerTable::Seen ChangerTable::currentContents() {
  Seen contents;
  contents.driveLetter = field(kDriveLetterField).firstChar();
  contents.diskNumber = field(kDiscNumberField).toInt();
  field(kFileListField).get(contents.fileList, 3);
  return contents;
}

void ChangerTable::pass(const Seen& contents) {
  ++passed_[{contents.driveLetter, contents.diskNumber, contents.fileList}];
  ++passedLive_;
}

void ChangerTable::relocate() {
  // A pack keeps the order and only removes records, so the record is now
  // at most at passedLive_ + 1, with at most as many records holding the
  // same before it (a drive listed twice) as were passed: the nearest
  // such place.
  auto copiesPassed = passed_.find({seen_.driveLetter, seen_.diskNumber, seen_.fileList});
  size_t copiesBefore = copiesPassed == passed_.end() ? 0 : copiesPassed->second;
  long last = std::min(passedLive_ + 1, recordCount());
  std::vector<long> copies;
  std::vector<long> sameDrive;  // in case another program wrote NDXFILE meanwhile
  for (long r = 1; r <= last; ++r) {
    go(r);
    if (!holds(seen_.driveLetter, seen_.diskNumber)) continue;
    sameDrive.push_back(r);
    if (holdsSeen()) copies.push_back(r);
  }
  if (!copies.empty()) {
    position_ = copies[std::min(copiesBefore, copies.size() - 1)];
  } else if (!sameDrive.empty()) {
    position_ = sameDrive.back();
  } else {
    // Removed: the records after it start where it was.
    gone_ = true;
    position_ = std::min(passedLive_, recordCount());
  }
}

void ChangerTable::follow(bool reopened) {
  if (!reopened || (position_ == 0 && !gone_)) return;
  if (gone_)
    position_ = std::min(passedLive_, recordCount());
  else
    relocate();
  // The records before it as the new file holds them, for a pack to come.
  passed_.clear();
  passedLive_ = 0;
  long end = gone_ ? position_ : position_ - 1;
  for (long r = 1; r <= end; ++r) {
    go(r);
    if (!isDeleted()) pass(currentContents());
  }
}

bool ChangerTable::nextDrive(char& driveLetter, long& diskNumber) {
  TableLock lock(*this);
  follow(lock.reopened());
  // The record checked last is passed as it was read (and named since);
  // one marked or changed meanwhile still counts, which the search from
  // the nearest place allows for.
  if (position_ > 0 && !gone_) pass(seen_);
  bool found = false;
  for (long r = position_ + 1; r <= recordCount(); ++r) {
    go(r);
    if (isDeleted()) continue;
    seen_ = currentContents();
    driveLetter = seen_.driveLetter;
    diskNumber = seen_.diskNumber;
    position_ = r;
    gone_ = false;
    found = true;
    break;
  }
  if (!found) gone_ = true;  // nothing left to pass again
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
    field(kFileListField).assign(name.c_str());
    field(kFileListField).get(seen_.fileList, 3);
  }
  lock.unlock();
  return found;
}

void loadSwitchCommand(ChangerTable& changers) {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  settings.field(kSwitchCommandField).get(changers.switchCommand, 3);
  settings.close();
}
