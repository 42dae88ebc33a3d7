/*
 * Builds the batch check's output into whole lines. At each line end (newLine, or a call to notes
 * or unreadable) it decides whether the line is kept.
 */
#include "shelf/disc_lines.h"

void DiscLines::newLine() {
  endLine();
}

void DiscLines::write(std::string_view text) {
  line_ += text;
}

std::vector<std::string> DiscLines::notes() {
  endLine();
  return notes_;
}

int DiscLines::unreadable() {
  endLine();
  return unreadable_;
}

void DiscLines::clear() {
  line_.clear();
  notes_.clear();
  unreadable_ = 0;
}

void DiscLines::endLine() {
  std::string line;
  line.swap(line_);
  const std::string cannotRead = "Cannot read ";
  if (line.starts_with(cannotRead)) {
    ++unreadable_;
    std::string drive = std::string(1, drive_) + ":";
    // With drive 'A', "Cannot read A:\X\" is kept as "Cannot read \X\" and counts as one
    // unreadable directory.
    if (line.compare(cannotRead.size(), drive.size(), drive) == 0)
      line.erase(cannotRead.size(), drive.size());
    notes_.push_back(line);
  } else if (line.starts_with("WARNING")) {
    notes_.push_back(line);
  }
}
