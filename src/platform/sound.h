#pragma once
// The PC speaker's stand-in. The host has no speaker to tune, so a tone is
// the bell of whatever the program shows its screen on; the screen layer
// installs the handler that rings it (none rings while output is not a
// terminal).

namespace platform {

using BellHandler = void (*)();

// Rings the bell through the installed handler; does nothing without one.
void ringBell();

// Installs the handler; nullptr restores the silent default.
void setBellHandler(BellHandler handler);

// The PC's tone of a frequency for a time: the bell, then silence for the
// time. A frequency of 18 Hz or less (below what the PC's timer could
// divide down to) only waits.
void beep(unsigned frequency, unsigned milliseconds);

}  // namespace platform
