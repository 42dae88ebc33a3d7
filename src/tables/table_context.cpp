#include "tables/table_context.h"

#include <utility>

#include "tables/database_engine.h"
#include "terminal/console.h"

namespace {

// The engine's defaults, except the two switches the program runs with: a
// table that cannot be opened is reported by the table object itself, and
// the program recreates its file lists over old ones.
struct ProgramContext {
  TableContext context;
  ProgramContext() {
    context.errOpen = false;
    context.safety = false;
  }
};

// A function-local static, so that a static object of another file reaching
// for the context during start-up finds it built; it is torn down after
// main returns.
TableContext& programContext() {
  static ProgramContext program;
  return program.context;
}

TableContext* current = nullptr;

// Builds the context before main runs, as the tables opened from main's
// first line on expect.
[[maybe_unused]] const bool builtBeforeMain = (tableContext(), true);

}  // namespace

TableContext::TableContext() : leftOpen_(std::make_unique<LeftOpen>()) {}

TableContext::~TableContext() {
  closeAll();
}

bool TableContext::reports(int number) const {
  switch (number) {
    case engine::kErrOpen:
      return errOpen;
    case engine::kErrFieldName:
      return errFieldName;
    case engine::kErrSkip:
      return errSkip;
    case engine::kErrCreate:
      return errCreate;
    default:
      return true;
  }
}

void TableContext::report(const TableFailure& failure) const {
  if (reportHook)
    reportHook(failure);
  else
    consoleReport(failure.lines());
}

void TableContext::closeAll() {
  for (;;) {
    std::unique_ptr<Database::Engine> left;
    {
      std::lock_guard<std::mutex> guard(leftOpen_->mutex);
      if (leftOpen_->tables.empty()) return;
      left = std::move(leftOpen_->tables.back());
      leftOpen_->tables.pop_back();
    }
    // A failure is reported; there is nobody left to raise it to.
    (void)closeTable(*left);
  }
}

size_t TableContext::tablesLeftOpen() const {
  std::lock_guard<std::mutex> guard(leftOpen_->mutex);
  return leftOpen_->tables.size();
}

TableContext* tableContext() {
  if (current == nullptr) current = &programContext();
  return current;
}

void setTableContext(TableContext* context) {
  current = context;
}

void TableContextDeleter::operator()(TableContext* context) const {
  delete context;
}

OwnedTableContext newTableContext() {
  return OwnedTableContext(new TableContext);
}

void reportNothingQuiet(TableContext& context) {
  context.errOpen = false;
  context.errCreate = false;
  context.errFieldName = false;
  context.errSkip = false;
}

void setOverwrite(TableContext& context, bool overwrite) {
  context.safety = !overwrite;
}

TableReport setTableReport(TableContext& context, TableReport report) {
  return std::exchange(context.reportHook, std::move(report));
}

void reportFailedOpens(TableContext& context, bool report) {
  context.errOpen = report;
}

void consoleReport(const std::vector<std::string>& lines) {
  std::string out = "\r\n\r\n";
  for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\r\n") + lines[i];
  bool wait = terminal::consoleShowsOnTerminal();
  if (wait) out += "\r\nPress a key ...";
  terminal::consoleWrite(out);
  if (wait) terminal::consoleReadKey();
}
