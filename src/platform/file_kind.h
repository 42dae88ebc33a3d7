#pragma once
// What stands at a host path that is not a regular file: a program that
// reads tables opens only regular files, since opening a FIFO or a device
// may block or read something that never ends.

#include <string>

namespace platform {

// Empty when the path names a regular file (links followed) or nothing at
// all; else what it is in plain words: "a FIFO", "a directory", "a device",
// "a socket", "a link loop", "a link to nothing".
std::string notRegularFile(const std::string& hostPath);

}  // namespace platform
