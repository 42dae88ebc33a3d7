#include "terminal/plain_device.h"

#include "terminal/page_text.h"

namespace terminal {

void PlainDevice::writeRows(int first, int last) {
  if (finished_) return;
  if (first < 0) first = 0;
  if (last >= kTextRows) last = kTextRows - 1;
  for (int row = first; row <= last; ++row) writeRowLine(output_, page(), row, beyondEdge(row));
}

void PlainDevice::rowChanged(int from, int to) {
  // Moving down leaves every row passed over behind, as the screen shows
  // them above the cursor; moving up leaves only the row it was on.
  writeRows(from, to > from ? to - 1 : from);
}

void PlainDevice::aboutToScroll(int top, int bottom, int /*lines*/) {
  int row = cursorRow();
  if (row >= top && row <= bottom) writeRows(row, row);
}

void PlainDevice::emergencyShutdown() {
  int last = kTextRows - 1;
  while (last >= 0 && rowIsBlank(page(), last) && beyondEdge(last).empty()) --last;
  writeRows(cursorRow(), last);
  finished_ = true;
}

}  // namespace terminal
