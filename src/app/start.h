#pragma once
// The program's start: prepares the screen, chooses the mode from the first
// argument and holds the handler that shows any error raised below it.

#include <string>

// True when the upper-cased argument begins with "/C": the batch check.
bool isBatchArgument(const std::string& argument);

// Runs the mode the arguments choose. Always returns 0.
int startProgram(int argc, char** argv);
