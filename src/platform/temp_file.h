#pragma once
// A scratch file for data that outgrows memory (the record sorter's runs).
// It is unlinked as soon as it is made, so nothing is left behind when the
// process ends, however it ends.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;

  // Makes the file in $TMPDIR (else /tmp). False on failure; error() says why.
  bool create();
  bool isOpen() const { return fd_ >= 0; }

  // Whole transfers or failure: a short read is a failure.
  bool writeAt(std::uint64_t offset, const void* bytes, std::size_t count);
  bool readAt(std::uint64_t offset, void* bytes, std::size_t count);

  void close();
  // The system's description of the last failure.
  const std::string& error() const { return error_; }

 private:
  void fail(const char* what);

  int fd_ = -1;
  std::string error_;
};

}  // namespace platform
