#pragma once
// How the engine's operations fail: the Status an error number comes to.

#include <string>

#include "tables/engine/vocabulary.h"

namespace engine {

// The kind an error number comes to, given errno as it stood when the host
// refused (for the numbers a refusal raises; 0 otherwise).
Status::Kind kindOf(int number, int systemError);

// An error of the given number concerning the part of a table at path, of
// the kind kindOf gives it. For the numbers a host refusal raises (open,
// create, read, write, lock, sort) errno is taken as it stands: build it
// right after the call that failed.
Status errorStatus(int number, Part part = Part::kNone, std::string path = {},
                   std::string detail = {});

}  // namespace engine
