#pragma once
// The terminal back end: the page drawn with ncursesw at the terminal's
// top-left. Private to the terminal floor; chosen by textDevice().

#include <memory>

#include "terminal/text_device.h"

namespace terminal {

// Starts curses on standard output and input; null when the terminal
// cannot be driven (the caller falls back to plain lines).
std::unique_ptr<TextDevice> startTerminalDevice();

}  // namespace terminal
