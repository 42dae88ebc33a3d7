#pragma once
// What the owner writes about a disc, from the command line (UTF-8) into
// the disc details (code page 437): the note (--note) and the owner's
// label (--rename, cdindex-add --label). A text is refused whole, with
// why in one line, never stored in part.

#include <string>
#include <string_view>

inline constexpr std::size_t kLongestNote = 10000;

// The note as stored: code page 437, each line ended by CR LF. Empty bad:
// the note is fine; otherwise bad says what is wrong with it.
std::string noteText(std::string_view utf8, std::string& bad);

// The owner's label as stored: code page 437, one line, blanks at either
// end taken off, at most as wide as the label field.
std::string ownerLabelText(std::string_view utf8, std::string& bad);
