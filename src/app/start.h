#pragma once
// The program's start: prepares the screen, chooses the mode from the first
// argument and holds the handler that shows any error raised below it.

#include <functional>
#include <string>

// True when the upper-cased argument begins with "/C": the batch check.
bool isBatchArgument(const std::string& argument);

// White on black, cursor hidden, the whole screen blank with the cursor at
// the top left; typed letters upper-cased from now on.
void prepareScreen();

// Light grey on black and the normal cursor; the screen is left as it is.
void resetScreen();

// Runs body under the outermost handler: an error that reaches it is shown
// below whatever the screen holds (reset colours, a new line, the text as
// teletype output so a long one wraps and scrolls, a new line).
void runWithErrorHandler(const std::function<void()>& body);

// Runs the mode the arguments choose. Always returns 0.
int startProgram(int argc, char** argv);
