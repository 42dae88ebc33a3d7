// The report, and the console report every
// context starts with as its report hook. The console report writes to
// standard output directly (not through the screen layer). Shown on a
// terminal's screen it waits for one key; written to a log or a pipe, or by
// a tool without a screen, it never waits, as nobody would know to press one.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tables/engine/engine_error.h"
#include "terminal/console.h"

namespace engine {

namespace {

std::string numberColumns(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%6d", number);
  return text;
}

bool switchedOn(const Context& ctx, int number) {
  switch (number) {
    case kErrOpen:
      return ctx.errOpen;
    case kErrFieldName:
      return ctx.errFieldName;
    case kErrSkip:
      return ctx.errSkip;
    case kErrCreate:
      return ctx.errCreate;
    default:
      return true;
  }
}

void deliver(Context& ctx, const std::vector<std::string>& lines) {
  if (ctx.reportHook)
    ctx.reportHook(lines);
  else
    consoleReport(lines);
}

}  // namespace

void consoleReport(const std::vector<std::string>& lines) {
  std::string out = "\r\n\r\n";
  for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\r\n") + lines[i];
  bool wait = terminal::consoleShowsOnTerminal();
  if (wait) out += "\r\nPress a key ...";
  terminal::consoleWrite(out);
  if (wait) terminal::consoleReadKey();
}

const char* errorText(int number) {
  switch (number < 0 ? -number : number) {
    case kErrCreate:
      return "Creating File";
    case kErrOpen:
      return "Opening File";
    case kErrRead:
      return "Reading File";
    case kErrWrite:
      return "Writing to File";
    case kErrLock:
      return "Locking File";
    case kErrData:
      return "Table File is Damaged";
    case kErrMemo:
      return "Memo File is Damaged";
    case kErrIndex:
      return "Index File is Damaged";
    case kErrIndexUnsupported:
      return "Index Tag cannot be Maintained";
    case kErrExpression:
      return "Expression cannot be Evaluated";
    case kErrFieldName:
      return "Unrecognized Field Name";
    case kErrSkip:
      return "Skip must be made from valid record number";
    case kErrRecordLength:
      return "Record Length is too Large";
    case kErrTooManyFields:
      return "Too Many Fields";
    case kErrFieldType:
      return "Unrecognized Field Type or Width";
    case kErrMemory:
      return "Out of Memory";
    case kErrSort:
      return "Sorting";
    default:
      return nullptr;
  }
}

void report(Context& ctx, int number, const char* text1, const char* text2, const char* text3) {
  // Error numbers are shown negative, as the engine has always shown them;
  // callers pass the positive number.
  int code = number > 0 ? -number : number;
  std::vector<std::string> lines{"Error Number" + numberColumns(code)};
  if (const char* text = errorText(code)) lines.emplace_back(text);
  for (const char* extra : {text1, text2, text3}) {
    if (extra == nullptr) break;
    lines.emplace_back(extra);
  }
  deliver(ctx, lines);
}

Status::Kind kindOf(int number, int systemError) {
  using Kind = Status::Kind;
  switch (number) {
    case 0:
      return Kind::kOk;
    case kErrOpen:
      return systemError == ENOENT ? Kind::kNotFound : Kind::kIoError;
    case kErrLock:
      // A lock another process holds comes back as EAGAIN or EACCES.
      return systemError == EAGAIN || systemError == EACCES || systemError == EINTR
                 ? Kind::kBusy
                 : Kind::kIoError;
    case kErrData:
    case kErrMemo:
    case kErrIndex:
      return Kind::kCorruption;
    case kErrIndexUnsupported:
    case kErrExpression:
      return Kind::kUnsupported;
    case kErrFieldName:
    case kErrSkip:
    case kErrRecordLength:
    case kErrTooManyFields:
    case kErrFieldType:
      return Kind::kInvalidArgument;
    default:  // create, read, write, memory, sort
      return Kind::kIoError;
  }
}

Status errorStatus(int number, std::string file, std::string detail) {
  int systemError = 0;
  switch (number) {
    case kErrOpen:
    case kErrCreate:
    case kErrRead:
    case kErrWrite:
    case kErrLock:
    case kErrSort:
      systemError = errno;
      break;
    default:
      break;
  }
  return Status(kindOf(number, systemError), number, std::move(file), systemError,
                std::move(detail));
}

int raiseError(Context& ctx, Status& status, Status error, ReportFile file) {
  const bool shown = switchedOn(ctx, error.number());
  if (shown) error.markReported();
  status = error;  // kept before the report, whose hook may look at the table
  if (!shown) return -1;
  // error is this function's own copy: the hook may close the table.
  const char* detail = error.detail().empty() ? nullptr : error.detail().c_str();
  if (file == ReportFile::kShown)
    report(ctx, error.number(), "File Name:", error.file().c_str(), detail);
  else
    report(ctx, error.number(), detail);
  return -1;
}

}  // namespace engine
