#pragma once
// What a drawing operation saves and puts back, and the whole-screen
// snapshot taken around outside commands.

#include <cstdint>

#include "terminal/text_device.h"

constexpr uint16_t CursorNormal = 0x0607;  // underline, scan lines 6-7
constexpr uint16_t CursorBlock = 0x0007;   // full block, scan lines 0-7
constexpr uint16_t CursorHidden = 0x2000;  // no cursor

// The text page the platform keeps, under the names the screen layer uses.
constexpr int ScreenColumns = terminal::kTextColumns;
constexpr int ScreenRows = terminal::kTextRows;
constexpr int ScreenCellBytes = terminal::kTextPageBytes;

struct ScreenState {
  uint8_t attribute = 0;
  uint16_t cursorShape = 0;
  uint16_t cursorRow = 0;
  uint16_t cursorColumn = 0;
};

struct ScreenSnapshot {
  ScreenState state;
  uint8_t cells[ScreenCellBytes] = {};
};

class Screen;

// State first, then all cells.
void saveScreen(ScreenSnapshot& snapshot, Screen& screen);
// All cells first, then colour and cursor.
void restoreScreen(const ScreenSnapshot& snapshot, Screen& screen);
