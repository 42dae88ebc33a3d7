#pragma once
// Whole transfers at an offset on a host file descriptor, retried when a
// signal interrupts them or fewer bytes come through: the one loop under
// File.

#include <cstddef>
#include <cstdint>

#include "platform/result.h"

namespace platform {

// All length bytes, or a failure: the host's errno and reason, or errno 0
// when the file ends first. errno is left as the failure's.
Result<void> readFullyAt(int fd, uint64_t offset, void* buffer, size_t length);
// All length bytes, or a failure with the host's errno (left in errno too).
Result<void> writeFullyAt(int fd, uint64_t offset, const void* data, size_t length);

}  // namespace platform
