#pragma once
// The program's screen at its start and at the end of the configuration
// screens: the colours, the cursor and the keyboard's upper-casing.

// White on black, cursor hidden, the whole screen blank with the cursor at
// the top left; typed letters upper-cased from now on.
void prepareScreen();

// Light grey on black and the normal cursor; the screen is left as it is.
void resetScreen();
