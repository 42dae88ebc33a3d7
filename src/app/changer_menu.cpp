#include "app/changer_menu.h"

#include <algorithm>
#include <memory>

#include "layout/catalogue_layout.h"
#include "tables/table_lock.h"

namespace {

constexpr uint8_t kDeletedColour = 4;  // red

}  // namespace

ChangerMenu::ChangerMenu(Database& changers, uint16_t left, uint16_t top, uint16_t menuWidth,
                         uint16_t menuHeight, Screen& screen, Keyboard& keyboard)
    : BrowseMenu(changers, left, top, menuWidth, menuHeight, screen, keyboard),
      form(4, 7, screen, keyboard) {
  setTitle("Disk Changer Config");
  options.addOption("A", "dd");
  options.addOption("E", "dit");
  options.addOption("D", "elete");
  options.textColour = 15;
  options.background = 1;
  options.keyColour = 14;
  optionBar = &options;
  auto drive = std::make_unique<TextField>(driveText, 1, screen);
  drive->options.upperCase = keyboard.upperCase;
  drivePrompt =
      form.add(std::move(drive), "", static_cast<uint16_t>(x + 2), static_cast<uint16_t>(y + 3));
  diskPrompt = form.add(std::make_unique<IntField>(diskNumber, 3, screen), "",
                        static_cast<uint16_t>(x + 2), static_cast<uint16_t>(y + 3));
}

void ChangerMenu::paintRow() {
  if (table->isDeleted()) {
    screen_.setForeground(kDeletedColour);
    screen_.write("D ");
    screen_.setForeground(frameForeground);
  } else {
    screen_.write("  ");
  }
  screen_.write(table->field(kDriveLetterField).text());
  screen_.write(" ");
  screen_.write(table->field(kDiscNumberField).text());
}

bool ChangerMenu::handleKey(int32_t key) {
  switch (key) {
    case KeyEnter:
    case 'E':
    case 'e':
      editEntry();
      return false;
    case 'A':
    case 'a':
      addEntry();
      return false;
    case 'D':
    case 'd':
      toggleDeleted();
      return false;
    case KeyEsc:
      // Only the user's Esc removes the marked records, and from the file
      // as it is under the lock, not as this menu last read it.
      if (!keyboard_.interrupted()) {
        TableLock lock(*table);
        table->pack();
        lock.unlock();
      }
      return true;
    default:
      return false;
  }
}

void ChangerMenu::refresh() {
  // Others may have added, changed or removed records (or packed the table
  // into a new file) since the rows were painted: the lock catches up with
  // the file, and every visible row is painted from it again.
  TableLock lock(*table);
  lock.unlock();
  showTable();
}

void ChangerMenu::showTable() {
  long count = table->recordCount();
  if (recordNumber > count) recordNumber = static_cast<int32_t>(count > 0 ? count : 1);
  if (rowIndex > recordNumber - 1) rowIndex = static_cast<int16_t>(recordNumber - 1);
  paintRows();
}

ChangerMenu::Shown ChangerMenu::shownRecord() {
  Shown shown;
  table->go(recordNumber);
  if (table->endOfTable()) return shown;
  shown.present = true;
  shown.drive = table->field(kDriveLetterField).firstChar();
  shown.disk = table->field(kDiscNumberField).toInt();
  shown.deleted = table->isDeleted();
  return shown;
}

bool ChangerMenu::findShown(const Shown& shown) {
  if (!shown.present) return false;
  auto holds = [&] {
    return table->field(kDriveLetterField).firstChar() == shown.drive &&
           table->field(kDiscNumberField).toInt() == shown.disk &&
           table->isDeleted() == shown.deleted;
  };
  table->go(recordNumber);
  if (!table->endOfTable() && holds()) return true;
  // Another program's pack moved it: it is found by what it held.
  for (table->top(); !table->endOfTable(); table->skip(1)) {
    if (holds()) {
      recordNumber = static_cast<int32_t>(table->recordNumber());
      if (rowIndex > recordNumber - 1 || rowIndex >= height) rowIndex = 0;
      return true;
    }
  }
  return false;
}

void ChangerMenu::editEntry() {
  Shown shown = shownRecord();
  if (!shown.present) return;
  table->field(kDriveLetterField).get(driveText, 3);
  diskNumber = static_cast<int32_t>(table->field(kDiscNumberField).toInt());
  uint16_t row = static_cast<uint16_t>(y + 3 + rowIndex);
  drivePrompt->x = static_cast<uint16_t>(x + 2);
  drivePrompt->y = row;
  diskPrompt->x = static_cast<uint16_t>(x + 4);
  diskPrompt->y = row;
  // Enter on the disc number and Esc in either prompt both keep what was
  // typed; an edit cut short by a stop is not an edit the user finished.
  if (form.edit(drivePrompt) != KeyEsc || !keyboard_.interrupted()) {
    TableLock lock(*table);
    if (!findShown(shown)) {
      // Another program removed the record meanwhile: what the user typed
      // is kept as a new one.
      table->appendBlank();
      recordNumber = static_cast<int32_t>(table->recordNumber());
      rowIndex = static_cast<int16_t>(std::min<long>(height - 1, recordNumber - 1));
    }
    table->field(kDriveLetterField).assign(driveText);
    table->field(kDiscNumberField).assignInt(diskNumber);
    lock.unlock();
  }
  showTable();
}

void ChangerMenu::addEntry() {
  // The new row is edited below the last record, the page scrolled by one
  // when it is full, and the record is appended only once a drive letter
  // was typed: an add left without one adds nothing.
  end();
  eraseMarker();
  const int16_t lastRow = rowIndex;
  int16_t row = static_cast<int16_t>(rowIndex + 1);
  if (row >= height) {
    row = static_cast<int16_t>(height - 1);
    if (height >= 2) {
      rowIndex = static_cast<int16_t>(height - 2);
      paintRows();
      eraseMarker();
    }
  }
  uint16_t screenRow = static_cast<uint16_t>(y + 3 + row);
  screen_.gotoXY(static_cast<uint16_t>(x + 1), screenRow);
  screen_.write(blankLine);
  rowIndex = row;
  drawMarker();
  driveText.clear();
  diskNumber = 0;
  drivePrompt->x = static_cast<uint16_t>(x + 2);
  drivePrompt->y = screenRow;
  diskPrompt->x = static_cast<uint16_t>(x + 4);
  diskPrompt->y = screenRow;
  // As in an edit, Enter on the disc number and Esc keep what was typed.
  bool finished = form.edit(drivePrompt) != KeyEsc || !keyboard_.interrupted();
  if (finished && driveText.find_first_not_of(' ') != std::string::npos) {
    TableLock lock(*table);
    table->appendBlank();
    table->field(kDriveLetterField).assign(driveText);
    table->field(kDiscNumberField).assignInt(diskNumber);
    recordNumber = static_cast<int32_t>(table->recordNumber());
    lock.unlock();
  } else {
    rowIndex = lastRow;  // the page as it was
  }
  showTable();
}

void ChangerMenu::toggleDeleted() {
  Shown shown = shownRecord();
  if (!shown.present) return;
  TableLock lock(*table);
  if (findShown(shown)) {
    if (table->isDeleted())
      table->recall();
    else
      table->deleteRecord();
  }
  lock.unlock();
  showTable();
}
