#pragma once
// Reading UTF-8 one code point at a time.

#include <cstddef>
#include <string_view>

namespace platform {

// Decodes the UTF-8 sequence at text[pos] (pos < text.size()); returns its
// length, or 0 when the bytes there are not a valid (shortest-form,
// non-surrogate) sequence.
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint);

}  // namespace platform
