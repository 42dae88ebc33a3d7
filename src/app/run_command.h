#pragma once
// Runs an outside command (a disc changer's switch command) without
// spoiling the full-screen display: the caller hands in the hook that saves
// the whole screen before and puts it back after, also when an error ends
// the run (keepCurrentScreenAround in screen/command_screen.h).

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

// mode < 0: through the command interpreter (COMSPEC, else /bin/sh, with
// "-c"), the result 0 whatever the command did. mode >= 0: the program named
// by the first word started directly, searched along PATH; the result is its
// exit status, and a start that fails raises SystemError.
// Without clearScreen, an interpreted text holding no ">" gets
// " > /dev/null" appended, and its standard output is the null device as
// well (the appended text covers only the last of several commands), so the
// command's output does not reach the screen; a ">" of its own still sends
// output where it says.
// With clearScreen the screen is blanked (light grey on black) first and the
// text is run as it stands.
// keepScreen runs the command it is handed between saving the screen (and
// blanking it when clearScreen) and putting it back; none runs it as it is.
// An outcome, when given, receives how an interpreted command ended, or the
// errno of its start that failed; an errorOutput, when given, the end of its
// standard error, which then never reaches the terminal.
// whileRunning, when given to an interpreted command, is called about ten
// times a second while it runs, and the program keeps the terminal
// meanwhile: its screen stays, and the command's standard input is the null
// device.
using CommandScreenHook =
    std::function<void(bool clearScreen, const std::function<void()>& command)>;
int runCommand(const std::string& command, bool clearScreen, int mode,
               const CommandScreenHook& keepScreen,
               platform::Result<platform::CommandEnd>* outcome = nullptr,
               std::string* errorOutput = nullptr, const std::function<void()>& whileRunning = {});

// The text as the interpreter gets it under the rules above.
std::string interpreterText(const std::string& command, bool clearScreen);

// The direct start's words: runs of non-blank characters (blanks separate,
// other white space does not), at most 255 of them; an empty text gives one
// empty word. Afterwards text holds only the part before its first blank.
std::vector<std::string> splitCommandWords(std::string& text);
