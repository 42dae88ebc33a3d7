#include "tables/table_context.h"

namespace {

// The engine's defaults, except the two switches the program runs with: a
// table that cannot be opened is reported by the table object itself, and
// the program recreates its file lists over old ones.
struct ProgramContext {
  engine::Context context;
  ProgramContext() {
    context.errOpen = false;
    context.safety = false;
  }
};

// A function-local static, so that a static object of another file reaching
// for the context during start-up finds it built; it is torn down after
// main returns.
engine::Context& programContext() {
  static ProgramContext program;
  return program.context;
}

engine::Context* current = nullptr;

// Builds the context before main runs, as the tables opened from main's
// first line on expect.
[[maybe_unused]] const bool builtBeforeMain = (tableContext(), true);

}  // namespace

engine::Context* tableContext() {
  if (current == nullptr) current = &programContext();
  return current;
}

void setTableContext(engine::Context* context) {
  current = context;
}
