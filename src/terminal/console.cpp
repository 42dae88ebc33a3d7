#include "terminal/console.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "platform/stop_request.h"
#include "terminal/page_text.h"
#include "terminal/text_device.h"

namespace terminal {

namespace {
// One byte from standard input without echo; Esc when none can come.
int readByteWithoutEcho() {
  struct termios saved;
  bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c = 27;
  ssize_t n;
  do n = ::read(STDIN_FILENO, &c, 1);
  while (n < 0 && errno == EINTR);
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n == 1 ? c : 27;
}
}  // namespace

void consoleWrite(std::string_view text) {
  TextDevice* device = activeTextDevice();
  if (device == nullptr) {
    writeFully(STDOUT_FILENO, text.data(), text.size());
    return;
  }
  // On the screen the report is teletype output, as it was on the PC, where
  // the C library turned each "\n" into a carriage return and line feed.
  for (char c : text) {
    if (c == '\n') device->teletype('\r');
    device->teletype(c);
  }
  device->flush();
}

void consoleWriteError(std::string_view text) {
  writeFully(STDERR_FILENO, text.data(), text.size());
}

bool consoleShowsOnTerminal() {
  TextDevice* device = activeTextDevice();
  return device != nullptr && device->showsOnTerminal();
}

int consoleReadKey() {
  if (platform::stopRequested() != 0) return 27;
  TextDevice* device = activeTextDevice();
  if (device == nullptr) return readByteWithoutEcho();
  KeyStroke key = device->readKeystroke();
  if (key.character != 0 && key.character != 0xE0) return key.character;
  return key.scan << 8;
}

}  // namespace terminal
