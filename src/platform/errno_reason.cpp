/*
 * strerror's message for an errno value, with its first letter lowered so it reads as a clause.
 */
#include "platform/errno_reason.h"

#include <cstring>

#include "platform/ascii.h"

namespace platform {

std::string reason(int errorNumber) {
  return asDetail(std::strerror(errorNumber));
}

}  // namespace platform
