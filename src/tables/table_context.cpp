#include "tables/table_context.h"

#include <utility>

#include "tables/database_engine.h"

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
