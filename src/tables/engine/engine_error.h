#pragma once
// How the engine's operations fail: an error is raised into a Status (the
// table's own, or the one an open, create or close hands back), and reported
// through the context's report hook unless its switch is off (a failed open
// while errOpen is off, and so on), when it is quiet and holds nothing.

#include <string>
#include <vector>

#include "tables/engine/vocabulary.h"

namespace engine {

// The kind an error number comes to, given errno as it stood when the host
// refused (for the numbers a refusal raises; 0 otherwise).
Status::Kind kindOf(int number, int systemError);

// An error of the given number, of the kind kindOf gives it. For the
// numbers a host refusal raises (open, create, read, write, lock, sort) errno
// is taken as it stands: build it right after the call that failed.
Status errorStatus(int number, std::string file = {}, std::string detail = {});

// Whether a raised error's report names its file ("File Name:" and the file).
enum class ReportFile { kShown, kLeftOut };

// Keeps error in status and reports it, unless its switch is off: the
// report's texts after the engine's own are "File Name:" and the error's
// file (when shown), then its detail (when it has one). Always returns -1 for
// the caller to pass on.
int raiseError(Context& ctx, Status& status, Status error, ReportFile file = ReportFile::kShown);

// The engine's own text for an error number, or none.
const char* errorText(int number);

// The report: "Error Number", the number negated in six columns, the
// engine's text for it and up to three context texts, handed to the
// context's report hook.
void report(Context& ctx, int number, const char* text1 = nullptr, const char* text2 = nullptr,
            const char* text3 = nullptr);
// The report hook a context starts with: "\r\n\r\n" and the lines each
// after a "\r\n" but the first, on standard output; then, on a terminal's
// screen only, "\r\nPress a key ..." and one key.
void consoleReport(const std::vector<std::string>& lines);

}  // namespace engine
