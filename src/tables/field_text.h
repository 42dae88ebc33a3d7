#pragma once
// Private to the field classes: the field text buffer (one for each thread)
// and the integer reading they share.

#include <cstddef>

// Characters a text from the buffer holds, before its NUL.
inline constexpr size_t kFieldTextSize = 256;

// The calling thread's buffer, kFieldTextSize + 1 characters.
char* sharedFieldText();

// The integer at the start of length characters of text; see
// FieldValue::intValue.
long readInteger(const char* text, size_t length);
