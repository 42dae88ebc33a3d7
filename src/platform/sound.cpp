#include "platform/sound.h"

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

}  // namespace platform
