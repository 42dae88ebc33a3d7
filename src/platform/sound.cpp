/*
 * Sends bell and tone requests to one replaceable function pointer, a do-nothing function until
 * setBellHandler installs another.
 */
#include "platform/sound.h"

#include "platform/clock.h"

namespace platform {

namespace {

void silence() {}

BellHandler bellHandler = silence;

}  // namespace

void ringBell() {
  bellHandler();
}

void setBellHandler(BellHandler handler) {
  bellHandler = handler != nullptr ? handler : silence;
}

void beep(unsigned frequency, unsigned milliseconds) {
  if (frequency > 18) ringBell();
  sleepMillis(milliseconds);
}

}  // namespace platform
