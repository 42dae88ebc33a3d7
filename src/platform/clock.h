#pragma once
// Waiting, as the PC's millisecond delay did, and the host's clock read as
// the PC's local time.

#include <cstdint>

#include "platform/result.h"

namespace platform {

// Blocks for the given number of milliseconds, resuming after signals.
void sleepMillis(unsigned milliseconds);

// A moment broken down in the local time zone; month and day count from 1.
struct LocalTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// The local time of seconds since the epoch; fails (EOVERFLOW) when the C
// library cannot represent it (years far outside any calendar in use).
Result<LocalTime> localTime(std::int64_t secondsSinceEpoch);

}  // namespace platform
