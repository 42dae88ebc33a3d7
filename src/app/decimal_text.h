#pragma once
// The decimal text of a 32-bit integer.
//
// Both forms write into one static buffer shared by every caller: each call
// overwrites the text the previous one returned, so copy it before the next.

#include <cstdint>

// "-2147483648" .. "2147483647".
const char* decimalText(std::int32_t value);
// "0" .. "4294967295".
const char* decimalText(std::uint32_t value);
