/*
 * Thin wrappers over POSIX time calls: a millisecond sleep that resumes after signals, and a
 * conversion of epoch seconds into local broken-down time.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <limits>

namespace platform {

void sleepMillis(unsigned milliseconds) {
  // 2500 ms becomes 2 s and 500000000 ns. On EINTR nanosleep writes the time still left into
  // remaining, so the loop sleeps only the rest; any other error ends the wait.
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

Result<LocalTime> localTime(std::int64_t secondsSinceEpoch) {
  // Checked first so the cast below keeps the value where time_t is narrower than 64 bits.
  if (secondsSinceEpoch < std::numeric_limits<time_t>::min() ||
      secondsSinceEpoch > std::numeric_limits<time_t>::max()) {
    return hostFailure(EOVERFLOW);
  }
  time_t t = static_cast<time_t>(secondsSinceEpoch);
  tm broken{};
  if (::localtime_r(&t, &broken) == nullptr) return hostFailure(EOVERFLOW);
  // tm counts years from 1900 and months from 0.
  return LocalTime{broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday,
                   broken.tm_hour,        broken.tm_min,     broken.tm_sec};
}

}  // namespace platform
