#pragma once
// The small system services of start-up and the changer check. Paths are
// DOS-style ("DISKINFO", "CTL\_MDC.DBF", "E:\"), resolved on the host as
// drives::hostPath does; a path on an unmapped drive names nothing.

#include <string>

// Makes the tone for the duration, then silence: a frequency of 18 Hz or
// less (below what the PC's timer could divide down to) only waits.
void beep(unsigned frequency, unsigned milliseconds);

// Creates one directory: 0 on success, -1 when it exists already, its
// parent is missing or it cannot be made.
int makeDirectory(const std::string& path);

// True when the path names an existing file or directory.
bool fileExists(const std::string& path);
