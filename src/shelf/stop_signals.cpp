#include "shelf/stop_signals.h"

#include <signal.h>

#include <cstring>
#include <initializer_list>

#include "platform/stop_request.h"

namespace {

void onStopSignal(int signalNumber) {
  if (platform::stopRequested() != 0) {
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  platform::requestStop(signalNumber);
}

}  // namespace

void installStopSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  // Reads and writes go on after the handler; the work looks at the
  // request at its next safe point.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}
