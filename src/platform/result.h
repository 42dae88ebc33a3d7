#pragma once
// What a function at the host's boundary gives back: its value, or why it
// has none. The why is the errno the host gave (0 when the failure is not
// the host's: a bad argument, a damaged file) and the reason in plain
// words, ready to follow "name: " in a message (for an errno alone, as
// platform::reason gives it).

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/errno_reason.h"

namespace platform {

struct Failure {
  int error = 0;  // errno, 0 when the host gave none
  std::string reason;
};

// A failure of the host with the errno's own reason.
inline Failure hostFailure(int error) {
  return Failure{error, reason(error)};
}

// A failure told in words of its own (with the host's errno, when any).
inline Failure failure(std::string why, int error = 0) {
  return Failure{error, std::move(why)};
}

// The failure, with errno set to its number: for callers that still report
// from errno after the call (the table engine).
inline Failure withErrno(Failure failed) {
  errno = failed.error;
  return failed;
}

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT: a value converts
  Result(Failure failed) : failure_(std::move(failed)) {}  // NOLINT: so does a failure

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value, moved out; only when ok().
  T take() { return std::move(*value_); }

  // Meaningful only when !ok().
  int error() const { return failure_.error; }
  const std::string& why() const { return failure_.reason; }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

// The result of an action that gives no value.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failed) : failed_(true), failure_(std::move(failed)) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  int error() const { return failure_.error; }
  const std::string& why() const { return failure_.reason; }
  const Failure& failure() const { return failure_; }

 private:
  bool failed_ = false;
  Failure failure_;
};

}  // namespace platform
