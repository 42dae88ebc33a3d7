#pragma once
// A table's records in a framed window, one record per row, with a marker
// (character 175) on the selected row, an option bar of command letters
// above the rows and the cursor keys to move through the table. A subclass
// writes a row (paintRow) and acts on the other keys (handleKey).
//
// Layout of a menu at (x, y): the window (x, y, x + width + 1, y + height
// + 3); the position indicator on row y from column x + width - 6; the
// option bar on row y + 1 from column x + 3; the separator on row y + 2;
// the records on rows y + 3 .. y + 2 + height from column x + 1; the
// marker in column x + 2.
//
// Invariant while run is active: 1 <= recordNumber <= record count,
// 0 <= rowIndex < height, and the top row shows record recordNumber -
// rowIndex. Rows follow record-number order (skip forward by one), so the
// table must have no other order selected. Debug builds assert the bounds
// after every key.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/keyboard.h"
#include "tables/database.h"
#include "widgets/window.h"

constexpr uint8_t MarkerCharacter = 175;

class OptionList {
 public:
  struct Option {
    std::string key;
    std::string rest;
  };

  void addOption(const std::string& key, const std::string& rest);
  // At the cursor: "<" key ">" rest for each option, " <" between them;
  // the keys in keyColour. The screen's state is kept.
  void paint(Screen& screen) const;

  std::vector<Option> options;
  uint8_t textColour = 15;
  uint8_t background = 0;
  uint8_t keyColour = 14;
};

class BrowseMenu {
 public:
  // Stores the geometry and builds the window (15 on 1); draws nothing.
  BrowseMenu(Database& table, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
             Screen& screen = *currentScreen, Keyboard& keyboard = *currentKeyboard);
  virtual ~BrowseMenu();
  BrowseMenu(const BrowseMenu&) = delete;
  BrowseMenu& operator=(const BrowseMenu&) = delete;

  virtual void setTitle(const std::string& text);
  // Opens the table if need be, paints, and handles keys until handleKey
  // says to end (or the program is asked to stop, or the input has ended
  // and handleKey let Esc pass); then puts the screen state back and
  // closes the table if it opened it. The window stays on the screen. An
  // empty table: DatabaseError "No records in database.", nothing drawn.
  virtual void run();
  // "[% n]" ("[%" before a three-digit n) on the top border: how far into
  // the table the record after the last row shown is.
  virtual void showPosition();
  virtual void repaintBar();
  virtual void paintBar();
  virtual void paint();
  virtual void lineUp();
  virtual void lineDown();
  virtual void home();
  virtual void end();
  virtual void pageUp();
  virtual void pageDown();
  virtual void paintRows();
  // Called before each key is acted on: a menu whose table others change
  // paints its rows again from the file here. Nothing by default.
  virtual void refresh() {}
  // Any key the menu does not handle; true ends run.
  virtual bool handleKey(int32_t key) = 0;
  // The table's current record as a row, at the cursor.
  virtual void paintRow() = 0;

  Database* table;
  Window window;
  uint16_t x, y;
  uint16_t width, height;
  uint8_t frameForeground = 15;
  uint8_t frameBackground = 1;
  uint8_t markerColour = 14;
  OptionList* optionBar = nullptr;
  std::string blankLine;
  int16_t rowIndex = 0;
  int32_t recordNumber = 1;
  bool tableWasOpen = false;

 protected:
  void eraseMarker();
  void drawMarker();

  Screen& screen_;
  Keyboard& keyboard_;
};
