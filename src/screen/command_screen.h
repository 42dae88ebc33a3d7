#pragma once
// The screen kept around an outside command: runCommand takes this as its
// hook, so that the command runner itself knows nothing of the screen.

#include <functional>

class Screen;

// Saves the whole screen, blanks it (light grey on black) when clearScreen,
// runs the command and puts the screen back, also when the command throws.
void keepScreenAround(Screen& screen, bool clearScreen, const std::function<void()>& command);

// keepScreenAround on the current screen, in the shape runCommand takes.
void keepCurrentScreenAround(bool clearScreen, const std::function<void()>& command);
