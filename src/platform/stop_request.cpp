#include "platform/stop_request.h"

#include <atomic>

namespace platform {

namespace {

// Written by the signal handler, read by the main thread and by the tree
// walk's thread: a lock-free atomic is safe from a handler and between
// threads alike (a volatile sig_atomic_t is safe from a handler only).
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int stopRequested() {
  return requested.load();
}

void requestStop(int signalNumber) {
  requested.store(signalNumber);
}

void clearStopRequest() {
  requested.store(0);
}

}  // namespace platform
