#include "app/changer_table.h"

#include "app/control_tables.h"
#include "tables/table_lock.h"

ChangerTable::ChangerTable(const char* tableFile) : Database(tableFile, tableContext()) {
  loadSwitchCommand(*this);
}

bool ChangerTable::holds(char driveLetter, long diskNumber) {
  return !isDeleted() && field("DRIVELTR").firstChar() == driveLetter &&
         field("DISKNUM").toInt() == diskNumber;
}

bool ChangerTable::nextDrive(char& driveLetter, long& diskNumber) {
  TableLock lock(*this);
  if (lock.reopened()) fromTheTop_ = true;
  long from = fromTheTop_ ? 1 : position_ + 1;
  fromTheTop_ = false;
  bool found = false;
  if (from <= recordCount()) {
    for (go(from); !endOfTable(); skip(1)) {
      if (isDeleted()) continue;
      char letter = field("DRIVELTR").firstChar();
      long disk = field("DISKNUM").toInt();
      if (checked_.count({letter, disk}) != 0) continue;
      checked_.insert({letter, disk});
      driveLetter = letter;
      diskNumber = disk;
      position_ = recordNumber();
      found = true;
      break;
    }
  }
  lock.unlock();
  return found;
}

bool ChangerTable::find(char driveLetter, long diskNumber) {
  if (!fromTheTop_ && position_ >= 1 && position_ <= recordCount()) {
    go(position_);
    if (holds(driveLetter, diskNumber)) return true;
  }
  for (top(); !endOfTable(); skip(1))
    if (holds(driveLetter, diskNumber)) return true;
  return false;
}

bool ChangerTable::listed(char driveLetter, long diskNumber) {
  TableLock lock(*this);
  if (lock.reopened()) fromTheTop_ = true;
  bool found = find(driveLetter, diskNumber);
  lock.unlock();
  return found;
}

bool ChangerTable::storeFileListName(char driveLetter, long diskNumber, const std::string& name) {
  TableLock lock(*this);
  if (lock.reopened()) fromTheTop_ = true;
  // The record as it is in the file now, with what others wrote into it.
  bool found = find(driveLetter, diskNumber);
  if (found) field("NDXFILE").assign(name.c_str());
  lock.unlock();
  return found;
}

void loadSwitchCommand(ChangerTable& changers) {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  settings.field("XDISK_CMD").get(changers.switchCommand, 3);
  settings.close();
}
