#pragma once
// How the engine's operations fail: an error whose switch is off (a failed
// open while errOpen is off, and so on) is kept as a positive code and not
// shown; every other one goes to the context's report hook.

#include <string>
#include <vector>

#include "tables/engine/vocabulary.h"

namespace engine {

// Records or reports the error; always returns -1 for the caller to pass on.
int raiseError(Context& ctx, int number, const char* text1 = nullptr, const char* text2 = nullptr,
               const char* text3 = nullptr);

// The engine's own text for an error number, or none.
const char* errorText(int number);

// The report: "Error Number", the number in six columns, the engine's text
// for it and up to three context texts, handed to the context's report
// hook. Sets ctx.errorCode to -number. Returns -number.
int report(Context& ctx, int number, const char* text1 = nullptr, const char* text2 = nullptr,
           const char* text3 = nullptr);
// The report hook a context starts with: "\r\n\r\n" and the lines each
// after a "\r\n" but the first, on standard output; then, on a terminal's
// screen only, "\r\nPress a key ..." and one key.
void consoleReport(const std::vector<std::string>& lines);

}  // namespace engine
