#pragma once
// One value of a CSV line (RFC 4180): as it is, or in double quotes with
// its quotes doubled when it holds a comma, a quote or a line break. The
// tools that write CSV (dbfdump, cdindex-find) write every value through it.

#include <string>
#include <string_view>

namespace platform {

std::string csvValue(std::string_view text);

}  // namespace platform
