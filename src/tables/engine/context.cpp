// Contexts alive in the process, so that a termination signal can close
// their tables (writing changes) before the process ends.
#include <algorithm>
#include <vector>

#include "platform/console.h"
#include "tables/engine/engine.h"

namespace engine {

namespace {

std::vector<Context*>& liveContexts() {
  static std::vector<Context*> list;
  return list;
}

void closeLiveContexts() {
  // Copy: closing may not change the list, but a context destroyed by a
  // later exit path must not be visited twice.
  std::vector<Context*> contexts = liveContexts();
  for (Context* ctx : contexts) ctx->closeAll();
}

}  // namespace

Context::Context() {
  static bool hookAdded = false;
  if (!hookAdded) {
    platform::addTerminationHook(&closeLiveContexts);
    hookAdded = true;
  }
  liveContexts().push_back(this);
}

Context::~Context() {
  closeAll();
  auto& list = liveContexts();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Context::closeAll() {
  while (!openTables.empty()) close(openTables.back());
}

}  // namespace engine
