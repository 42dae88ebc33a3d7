#pragma once
// How the engine's operations fail: an error whose switch is off (a failed
// open while errOpen is off, and so on) is kept as a positive code and not
// shown; every other one goes through the console report.

#include "tables/engine/engine.h"

namespace engine {

// Records or reports the error; always returns -1 for the caller to pass on.
int raiseError(Context& ctx, int number, const char* text1 = nullptr, const char* text2 = nullptr,
               const char* text3 = nullptr);

// The engine's own text for an error number, or none.
const char* errorText(int number);

}  // namespace engine
