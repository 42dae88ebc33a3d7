#pragma once
// The configuration menu over the changer table: one row per drive or
// changer disc, with the letters A(dd), E(dit) and D(elete) on its bar.
// A row shows a red "D" when the record is marked for deletion, then the
// drive letter and the disc number as stored; a row is edited in place.
// Esc removes the marked records from the file (a pack) and ends the menu;
// any other end (a termination signal, input that has ended) leaves them
// marked.
//
// The batch check, cdindex-setup and another menu may have the table open at
// the same time: every change here is made under the table's lock on the
// record as it is in the file then (found by what it held when another
// program's pack has moved it), and written before the lock is released
// (see ChangerTable), so the menu never writes back an NDXFILE older than
// the one the check stored. Before each key the rows are painted again from
// the file, so what others changed shows.

#include <cstdint>
#include <string>

#include "tables/database.h"
#include "widgets/browse_menu.h"
#include "widgets/form.h"

class ChangerMenu : public BrowseMenu {
 public:
  // Over the open changer table; the window covers (left, top) to (left +
  // menuWidth + 1, top + menuHeight + 3). Nothing is drawn until run.
  ChangerMenu(Database& table, uint16_t left, uint16_t top, uint16_t menuWidth, uint16_t menuHeight,
              Screen& screen = *currentScreen, Keyboard& keyboard = *currentKeyboard);

  // The menu has no position indicator.
  void showPosition() override {}
  void paintRow() override;
  void refresh() override;
  bool handleKey(int32_t key) override;

  // A new row below the last, appended once it has a drive letter.
  void addEntry();
  // These work on the marked record.
  void editEntry();
  void toggleDeleted();

  Form form;
  std::string driveText;
  int32_t diskNumber = 0;
  Prompt* drivePrompt = nullptr;
  Prompt* diskPrompt = nullptr;
  OptionList options;

 private:
  // The marked record as this menu shows it.
  struct Shown {
    bool present = false;
    char drive = 0;
    long disk = 0;
    bool deleted = false;
  };
  Shown shownRecord();
  // Under the lock: makes current the record shown as shown (where it was,
  // or wherever it is now) and marks it; false when no record holds it.
  bool findShown(const Shown& shown);
  // The rows painted again from the table, the marker kept on a record.
  void showTable();
};
