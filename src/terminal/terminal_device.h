#pragma once
// The terminal back end: the page drawn with ncursesw at the terminal's
// top-left. Private to the terminal floor; chosen by textDevice().

#include <memory>

#include "terminal/text_device.h"

namespace terminal {

// Starts curses on standard output and input; null when the terminal
// cannot be driven (the caller falls back to plain lines).
std::unique_ptr<TextDevice> startTerminalDevice();

// What textDevice() starts on a terminal: startTerminalDevice once the
// program called drawFullScreensOnTerminal, else null (plain lines). Kept
// in text_device.cpp, so that a tool that never asks links no curses.
extern std::unique_ptr<TextDevice> (*terminalStarter)();

}  // namespace terminal
