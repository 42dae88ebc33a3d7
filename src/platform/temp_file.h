#pragma once
// A scratch file for data that outgrows memory (the record sorter's runs).
// It is unlinked as soon as it is made, so nothing is left behind when the
// process ends, however it ends.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;

  // A failure's why is whole, the file having no name a user knows ("cannot
  // write the temporary file: No space left on device"); its errno is also
  // left in errno (EIO for a file that ends early).

  // Makes the file in $TMPDIR (else /tmp).
  Result<void> create();
  bool isOpen() const { return fd_ >= 0; }

  // Whole transfers or failure: a short read is a failure.
  Result<void> writeAt(std::uint64_t offset, const void* bytes, std::size_t count);
  Result<void> readAt(std::uint64_t offset, void* bytes, std::size_t count);

  void close();

 private:
  int fd_ = -1;
};

}  // namespace platform
