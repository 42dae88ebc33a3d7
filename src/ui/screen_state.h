#pragma once
// What a drawing operation saves and puts back, and the whole-screen
// snapshot taken around outside commands.

#include <cstdint>

constexpr uint16_t CursorNormal = 0x0607;  // underline, scan lines 6-7
constexpr uint16_t CursorBlock = 0x0007;   // full block, scan lines 0-7
constexpr uint16_t CursorHidden = 0x2000;  // no cursor

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenCellBytes = ScreenColumns * ScreenRows * 2;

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
