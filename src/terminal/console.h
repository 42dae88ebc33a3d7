#pragma once
// The process's console as the table engine's reports see it.

#include <string_view>

namespace terminal {

// Writes to standard output; on a terminal, through the screen's teletype.
void consoleWrite(std::string_view text);

// Writes to standard error: a message that must reach a person when
// standard output goes elsewhere.
void consoleWriteError(std::string_view text);

// True when what consoleWrite writes is shown on a terminal's screen (the
// terminal back end), where a user sees a prompt and can answer it; false
// for plain lines (a log, a pipe) and without a screen (the tools).
bool consoleShowsOnTerminal();

// Reads one key without echo. Returns 27 (Esc) at once when no key can
// come (no terminal and standard input at its end) or a stop is requested.
int consoleReadKey();

}  // namespace terminal
