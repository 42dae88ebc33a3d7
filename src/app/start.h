#pragma once
// The program's start: prepares the screen, chooses the mode from the first
// argument and holds the handler that shows any error raised below it. It
// calls the modes (modes.h); nothing it calls calls it back.

#include <functional>
#include <string>

// True when the upper-cased argument begins with "/C": the batch check.
bool isBatchArgument(const std::string& argument);

// Runs body under the outermost handler: an error that reaches it is shown
// below whatever the screen holds (reset colours, a new line, the text as
// teletype output so a long one wraps and scrolls, a new line).
void runWithErrorHandler(const std::function<void()>& body);

// Runs the mode the arguments choose. Always returns 0.
int startProgram(int argc, char** argv);
