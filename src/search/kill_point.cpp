/*
 * Kills the process with SIGKILL at the k-th killPoint after killAtStep(k).
 */
#include "search/kill_point.h"

#include <signal.h>

namespace search {

namespace {
int stepsLeft = 0;
}

void killAtStep(int k) {
  stepsLeft = k;
}

void killPoint() {
  if (stepsLeft > 0 && --stepsLeft == 0) ::raise(SIGKILL);
}

}  // namespace search
