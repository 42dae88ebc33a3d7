#pragma once
// Outside programs, run while the program waits. While one runs it owns the
// terminal: the screen's terminal mode is left before it starts and taken
// up again, every cell drawn anew, when it ends; unless the caller keeps
// the terminal (CommandRun), drawing on its screen meanwhile.

#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// What lends the terminal to a child for as long as it runs: lend leaves
// the screen's terminal mode and returns what takeBack is handed when the
// child has ended (null: nothing was lent). The screen back end installs it
// (terminal/text_device), as it does the bell; without one nothing is lent.
struct TerminalLender {
  void* (*lend)() = nullptr;
  void (*takeBack)(void* lent) = nullptr;
};
void setTerminalLender(TerminalLender lender);

// The interpreter named by COMSPEC, else /bin/sh.
std::string commandInterpreter();

// How a command that started ended: its exit status, or the signal that
// ended it (then non-zero).
struct CommandEnd {
  int exitStatus = 0;
  int signal = 0;
};

// Runs the text through the command interpreter with "-c" and waits. Gives
// how it ended, or the errno of a start that failed.
Result<CommandEnd> runThroughInterpreter(const std::string& text);
// The same with the command's standard error kept from the terminal: its
// last 4 KiB come back in errorOutput.
Result<CommandEnd> runThroughInterpreter(const std::string& text, std::string& errorOutput);

// How a command runs beside the program.
struct CommandRun {
  // Its standard output is the null device.
  bool discardOutput = false;
  // The program keeps the terminal and its screen: nothing is lent, and the
  // command's standard input is the null device (a key typed meanwhile is
  // the program's, and a command that reads cannot hang the run).
  bool keepTerminal = false;
  // Called about ten times a second while the command runs.
  std::function<void()> whileRunning;
};
// runThroughInterpreter as the run says; errorOutput, when given, as above.
Result<CommandEnd> runThroughInterpreter(const std::string& text, const CommandRun& run,
                                         std::string* errorOutput);

// Starts the program named by words[0], searched along PATH, with the words
// as its arguments, and waits. Gives its exit status (128 + the signal's
// number when a signal ended it), or the errno of a start that failed.
Result<int> runProgram(const std::vector<std::string>& words);

}  // namespace platform
