// A context closes its tables, writing their changes, when it goes.
#include "tables/engine/engine.h"
#include "tables/engine/engine_error.h"

namespace engine {

Context::Context() : reportHook(consoleReport) {}

Context::~Context() {
  closeAll();
}

void Context::closeAll() {
  while (!openTables.empty()) close(openTables.back());
}

}  // namespace engine
