#include "terminal/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

namespace terminal {

bool standardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

void detachStandardInput() {
  int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (empty < 0) {
    close(STDIN_FILENO);  // a read then fails at once, which serves as well
    return;
  }
  if (empty != STDIN_FILENO) {
    dup2(empty, STDIN_FILENO);
    close(empty);
  }
}

}  // namespace terminal
