/*
 * Raw console I/O on the standard descriptors, plus a process-wide list of hooks that run once,
 * newest first, at termination.
 */
#include "platform/console.h"

#include <unistd.h>

#include <vector>

namespace platform {

namespace {
std::vector<TerminationHook>& hooks() {
  static std::vector<TerminationHook> list;
  return list;
}
bool hooksRan = false;
}  // namespace

void consoleWrite(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    // Stops at the first failed or empty write, dropping the rest of the text.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

int consoleReadKey() {
  unsigned char c;
  // End of input and a failed read both give 27.
  if (::read(STDIN_FILENO, &c, 1) != 1) return 27;
  return c;
}

void addTerminationHook(TerminationHook hook) { hooks().push_back(hook); }

void runTerminationHooks() {
  // hooksRan makes any later call do nothing, so each hook runs at most once.
  if (hooksRan) return;
  hooksRan = true;
  for (auto it = hooks().rbegin(); it != hooks().rend(); ++it) (*it)();
}

}  // namespace platform
