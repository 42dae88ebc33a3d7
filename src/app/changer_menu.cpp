#include "app/changer_menu.h"

#include <memory>

#include "app/config_screens.h"

namespace {

constexpr uint8_t kDeletedColour = 4;  // red

}  // namespace

ChangerMenu::ChangerMenu(Database& changers, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, Screen& screen, Keyboard& keyboard)
    : BrowseMenu(changers, x, y, width, height, screen, keyboard), form(4, 7, screen, keyboard) {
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
  screen_.write(table->field("DRIVELTR").text());
  screen_.write(" ");
  screen_.write(table->field("DISKNUM").text());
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
      // Only the user's Esc removes the marked records.
      if (!inputInterrupted(keyboard_)) {
        table->lock();
        table->pack();
        table->unlock();
      }
      return true;
    default:
      return false;
  }
}

void ChangerMenu::editEntry() {
  table->go(recordNumber);
  table->field("DRIVELTR").get(driveText, 3);
  diskNumber = static_cast<int32_t>(table->field("DISKNUM").toInt());
  uint16_t row = static_cast<uint16_t>(y + 3 + rowIndex);
  drivePrompt->x = static_cast<uint16_t>(x + 2);
  drivePrompt->y = row;
  diskPrompt->x = static_cast<uint16_t>(x + 4);
  diskPrompt->y = row;
  // Enter on the disc number and Esc in either prompt both keep what was
  // typed; an edit cut short by a stop is not an edit the user finished.
  if (form.edit(drivePrompt) != KeyEsc || !inputInterrupted(keyboard_)) {
    table->lock();
    table->go(recordNumber);
    table->field("DRIVELTR").assign(driveText);
    table->field("DISKNUM").assignInt(diskNumber);
    table->unlock();
  }
  refreshRow();
}

void ChangerMenu::addEntry() {
  table->lock();
  table->appendBlank();
  table->unlock();
  end();
  editEntry();
}

void ChangerMenu::toggleDeleted() {
  table->lock();
  table->go(recordNumber);
  if (table->isDeleted())
    table->recall();
  else
    table->deleteRecord();
  table->unlock();
  refreshRow();
}

void ChangerMenu::refreshRow() {
  uint16_t row = static_cast<uint16_t>(y + 3 + rowIndex);
  table->go(recordNumber);
  screen_.gotoXY(static_cast<uint16_t>(x + 1), row);
  paintRow();
  drawMarker();
}
