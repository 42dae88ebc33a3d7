#pragma once
// Whole transfers at an offset on a host file descriptor, retried when a
// signal interrupts them or fewer bytes come through: the one loop under
// File and TempFile.

#include <cstddef>
#include <cstdint>

namespace platform {

// The number of bytes read: length, else fewer at end of file (errno 0) or
// on failure (errno set).
size_t readFullyAt(int fd, uint64_t offset, void* buffer, size_t length);
// True when all length bytes were written; else errno says why.
bool writeFullyAt(int fd, uint64_t offset, const void* data, size_t length);

}  // namespace platform
