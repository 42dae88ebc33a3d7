/*
 * Checks that platform::beep calls the bell handler only above 18 Hz, yet waits the full duration
 * at every frequency.
 */
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The handler takes no arguments, so the count lives at file scope.
int bells = 0;
void countBell() {
  ++bells;
}

// Elapsed milliseconds of a beep, counting the bells it rings.
long timedBeep(unsigned frequency, unsigned milliseconds) {
  auto start = std::chrono::steady_clock::now();
  platform::beep(frequency, milliseconds);
  auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

TEST(Beep, RingsAboveEighteenHertzAndAlwaysWaits) {
  platform::setBellHandler(countBell);
  bells = 0;
  EXPECT_GE(timedBeep(1568, 40), 40);
  EXPECT_EQ(bells, 1);
  // At 18 Hz and at 0 Hz no bell rings, but the call still waits.
  EXPECT_GE(timedBeep(18, 40), 40);
  EXPECT_GE(timedBeep(0, 5), 5);
  EXPECT_EQ(bells, 1);
  platform::setBellHandler(nullptr);
  platform::beep(1568, 0);  // the silent default
  EXPECT_EQ(bells, 1);
}

}  // namespace
