#include "platform/key_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

KeyInput::Fill KeyInput::fill(int timeoutMs) {
  if (atEnd_) return Fill::End;
  struct pollfd waiter = {fd_, POLLIN, 0};
  int ready = ::poll(&waiter, 1, timeoutMs);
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
    Fill result = fill(EscWaitMs);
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
    if (atEnd_) return KeyStroke{0x01, 27};
    bool pending = decoder_.pending();
    Fill result = fill(pending ? EscWaitMs : -1);
    if (result == Fill::Timeout) decoder_.timeout();
    if (result == Fill::Interrupted && interrupted_) interrupted_();
  }
}

KeyStroke KeyInput::peek() {
  return waiting() ? decoder_.front() : KeyStroke{};
}

}  // namespace platform
