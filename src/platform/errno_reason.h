#pragma once
// The host's reason behind an errno value, in plain words and as a clause:
// "no such file or directory".

#include <string>

namespace platform {

std::string reason(int errorNumber);

}  // namespace platform
