/*
 * Turns rows of the text page into UTF-8 lines and writes them. formatRowLine builds a trimmed
 * line in a fixed buffer the caller owns, and writeRowLine and writeRowLines send such lines
 * through writeFully, which remembers the first failed write for outputWriteError. Only each
 * cell's character byte is read, never its attribute.
 */
#include "terminal/page_text.h"

#include <errno.h>
#include <unistd.h>

#include <csignal>

#include "platform/cp437.h"

namespace terminal {

namespace {

bool showsBlank(uint8_t byte) {
  return platform::cp437Glyph(byte) == U' ';
}

// Encodes one code point as one to three bytes: U+2592 gives E2 96 92.
size_t putUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Every glyph of the page lies in the basic plane.
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace

size_t formatRowLine(const uint8_t* page, int row, char (&out)[kRowLineBytes]) {
  const uint8_t* cells = page + row * kTextColumns * 2;
  int end = kTextColumns;
  while (end > 0 && showsBlank(cells[(end - 1) * 2])) --end;
  size_t length = 0;
  for (int column = 0; column < end; ++column)
    length += putUtf8(platform::cp437Glyph(cells[column * 2]), out + length);
  out[length++] = '\n';
  return length;
}

bool rowIsBlank(const uint8_t* page, int row) {
  const uint8_t* cells = page + row * kTextColumns * 2;
  for (int column = 0; column < kTextColumns; ++column)
    if (!showsBlank(cells[column * 2])) return false;
  return true;
}

namespace {

// Set once, by the first failure only, and a sig_atomic_t so writes made from a signal handler may
// set it too.
volatile std::sig_atomic_t firstWriteError = 0;

}  // namespace

bool writeFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns zero leaves no errno, so it is kept as EIO.
      if (firstWriteError == 0) firstWriteError = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int outputWriteError() {
  return firstWriteError;
}

void writeRowLine(int fd, const uint8_t* page, int row, std::string_view beyondEdge) {
  while (!beyondEdge.empty() && showsBlank(static_cast<uint8_t>(beyondEdge.back())))
    beyondEdge.remove_suffix(1);
  char line[kRowLineBytes];
  size_t length = formatRowLine(page, row, line);
  // With nothing beyond the edge after trimming, the row is written trimmed as usual. Otherwise
  // the row's blanks stay, since text follows them.
  if (beyondEdge.empty()) {
    writeFully(fd, line, length);
    return;
  }
  // The row's own 80 cells, blanks included, then the rest in pieces.
  const uint8_t* cells = page + row * kTextColumns * 2;
  length = 0;
  for (int column = 0; column < kTextColumns; ++column)
    length += putUtf8(platform::cp437Glyph(cells[column * 2]), line + length);
  writeFully(fd, line, length);
  while (!beyondEdge.empty()) {
    // Pieces of at most 80 bytes need at most 240 encoded bytes, so each fits the line buffer.
    size_t piece = beyondEdge.size() < kTextColumns ? beyondEdge.size() : kTextColumns;
    length = 0;
    for (size_t i = 0; i < piece; ++i)
      length += putUtf8(platform::cp437Glyph(static_cast<uint8_t>(beyondEdge[i])), line + length);
    writeFully(fd, line, length);
    beyondEdge.remove_prefix(piece);
  }
  writeFully(fd, "\n", 1);
}

void writeRowLines(int fd, const uint8_t* page, int first, int last) {
  if (first < 0) first = 0;
  if (last >= kTextRows) last = kTextRows - 1;
  char line[kRowLineBytes];
  for (int row = first; row <= last; ++row) writeFully(fd, line, formatRowLine(page, row, line));
}

}  // namespace terminal
