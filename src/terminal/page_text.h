#pragma once
// Rows of the text page as lines of UTF-8 text, for output that is not the
// terminal's grid (plain lines, the final screen left behind at exit).
// Every byte shows as its code page 437 glyph, so control characters and
// bytes of broken UTF-8 in disc names can never break a line or reach a
// terminal or log as a control sequence. Nothing here allocates: a signal
// handler may use it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/text_device.h"

namespace terminal {

// Room for a row of three-byte glyphs and its "\n".
constexpr size_t kRowLineBytes = kTextColumns * 3 + 1;

// The row's text with trailing blanks removed, followed by "\n".
size_t formatRowLine(const uint8_t* page, int row, char (&out)[kRowLineBytes]);

// True when every cell of the row shows a blank.
bool rowIsBlank(const uint8_t* page, int row);

// Writes everything, resuming after signals; gives up on an error, which is
// kept for outputWriteError. False when not everything was written.
bool writeFully(int fd, const char* data, size_t size);

// The errno of the first write of writeFully that failed, or 0: lines of a
// log that never reached it (a full disk), which the program must not end
// as if they had.
int outputWriteError();

// Writes one row as a line, continued by the text beyond its right edge
// (code page 437 bytes); trailing blanks are removed from the whole.
void writeRowLine(int fd, const uint8_t* page, int row, std::string_view beyondEdge);

// Writes rows first..last (clamped to the page) as lines.
void writeRowLines(int fd, const uint8_t* page, int first, int last);

}  // namespace terminal
