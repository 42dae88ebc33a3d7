// A context closes its tables, writing their changes, when it goes.
#include "tables/engine/engine.h"

namespace engine {

Context::Context() = default;

Context::~Context() {
  closeAll();
}

void Context::closeAll() {
  while (!openTables.empty()) close(openTables.back());
}

}  // namespace engine
