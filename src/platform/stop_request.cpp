#include "platform/stop_request.h"

#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t requested = 0;

}  // namespace

int stopRequested() {
  return requested;
}

void requestStop(int signalNumber) {
  requested = signalNumber;
}

void clearStopRequest() {
  requested = 0;
}

}  // namespace platform
