#pragma once
// One batch check at a time in a catalogue directory.
//
// A check (the daily timer, a disc inserted, a user at the shell) holds an
// exclusive lock on CTL\_CHECK.LCK for its whole run; a second check that
// starts meanwhile says so and waits for the first to end, then runs with
// the catalogue as the first left it, so neither loses what the other
// wrote. Only checks take this lock: the configuration screens,
// cdindex-setup and the read-only tools never wait for it, and a check
// never waits on them beyond the table locks of one write.

#include "platform/file.h"

// The lock file, relative to the working directory.
inline constexpr const char* kRunLockFile = "CTL\\_CHECK.LCK";

// The text a waiting check writes on its own line.
inline constexpr const char* kRunLockWaiting =
    "Another check is running in this directory: waiting for it to end.";

class RunLock {
 public:
  RunLock() = default;
  RunLock(RunLock&&) = default;
  RunLock& operator=(RunLock&&) = default;
  // Closing the file gives the lock back (the end of the process too).
  ~RunLock() = default;

  // True when this check holds the lock; false when the lock file could not
  // be opened or locked (the check then runs as it would without the lock).
  bool held() const { return file_.isOpen(); }

 private:
  friend RunLock takeRunLock();
  platform::File file_;
};

// Takes the run lock, waiting while another check holds it; the wait is
// said once on the screen. Returns early when a stop is requested while
// waiting (the caller looks at the stop request).
RunLock takeRunLock();
