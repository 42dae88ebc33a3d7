#include "terminal/key_input.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/stop_request.h"

namespace terminal {

// Waits for input with the termination signals blocked but for the wait
// itself, so that a stop request made just before the wait still ends it.
int KeyInput::waitForInput(int timeoutMs) {
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  int ready;
  if (platform::stopRequested() != 0) {
    ready = -1;
    errno = EINTR;
  } else {
    struct pollfd waiter = {fd_, POLLIN, 0};
    struct timespec limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    ready = ::ppoll(&waiter, 1, timeoutMs < 0 ? nullptr : &limit, &previous);
  }
  int savedErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
  return ready;
}

KeyInput::Fill KeyInput::fill(int timeoutMs) {
  if (atEnd_) return Fill::End;
  int ready = waitForInput(timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return Fill::Interrupted;
    atEnd_ = true;
  } else if (ready == 0) {
    return Fill::Timeout;
  } else {
    uint8_t bytes[256];
    ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i]);
      return Fill::Data;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::Interrupted;
    atEnd_ = true;  // end of input, a hang-up or an input that cannot be read
  }
  decoder_.timeout();
  return Fill::End;
}

// Resolves bytes that wait for the rest of their sequence: more comes within
// the short wait, or what waits stands alone.
void KeyInput::settlePending() {
  while (decoder_.pending() && !decoder_.hasKey()) {
    Fill result = fill(kEscWaitMs);
    if (result == Fill::Timeout) decoder_.timeout();
    if (result == Fill::End) break;
  }
}

bool KeyInput::waiting() {
  if (!decoder_.hasKey() && !atEnd_) {
    if (fill(0) == Fill::Data) settlePending();
  }
  return decoder_.hasKey();
}

KeyStroke KeyInput::read() {
  for (;;) {
    if (decoder_.hasKey()) return decoder_.take();
    if (atEnd_ || platform::stopRequested() != 0) return KeyStroke{0x01, 27};
    bool pending = decoder_.pending();
    Fill result = fill(pending ? kEscWaitMs : -1);
    if (result == Fill::Timeout) decoder_.timeout();
    if (result == Fill::Interrupted && interrupted_) interrupted_();
  }
}

KeyStroke KeyInput::peek() {
  return waiting() ? decoder_.front() : KeyStroke{};
}

}  // namespace terminal
