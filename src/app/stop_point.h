#pragma once
// The places where the batch check looks at a stop request (SIGINT, SIGTERM,
// SIGHUP): it leaves by raising Stopped, which the drive loop catches, so
// that every open table is written and closed on the way out.

#include <exception>

#include "platform/stop_request.h"

class Stopped final : public std::exception {
 public:
  const char* what() const noexcept override { return "Stopped."; }
};

inline void stopPoint() {
  if (platform::stopRequested() != 0) throw Stopped();
}
