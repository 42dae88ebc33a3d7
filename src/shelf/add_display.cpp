/*
 * Prints one result line per disc and, on a terminal, a progress line redrawn in place. The caller
 * reports through discStarted, counted and discDone while a ticker thread wakes each tick to
 * redraw. All shared state except the two atomic counts is guarded by mutex_. Any text written
 * first erases the progress line and then redraws it, so results scroll above it. summary and the
 * destructor set ending_ to stop redrawing, and the destructor joins the thread.
 */
#include "shelf/add_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/disc_names.h"
#include "shelf/disc_source.h"

namespace {

// How often the progress line is redrawn.
constexpr auto kTick = std::chrono::milliseconds(200);
constexpr int kBarWidth = 20;

// The first columns of a UTF-8 line (each character one column).
std::string fitted(const std::string& text, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a cut never splits a character: with
    // 3 columns, "héllo" is cut at byte 4 and gives "hél".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == columns) return text.substr(0, i);
  }
  return text;
}

std::string filesText(std::uint64_t files) {
  return std::to_string(files) + (files == 1 ? " file" : " files");
}

std::string resultLine(const AddResult& result) {
  std::string line = shownPath(result.path) + ": ";
  // Only the first eight characters of the list's name are shown.
  std::string name = result.fileList.substr(0, 8);
  switch (result.outcome) {
    case AddOutcome::kNew:
      line += "new " + name + ", " + filesText(result.totals.files) + ", " +
              bytesText(result.totals.bytes);
      break;
    case AddOutcome::kVerified:
      line += "verified " + name;
      break;
    case AddOutcome::kFailed:
      line += "failed - " + result.why;
      break;
  }
  line += "\n";
  for (const std::string& note : result.notes) line += "  " + shownText(note) + "\n";
  return line;
}

}  // namespace

std::string bytesText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  // Divides by 1024 until below 1024 or at the last unit: 1536 bytes gives "1.5 KiB", and anything
  // past the PiB range stays in PiB.
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

bool AddDisplay::progressOnStandardOutput(int& columns) {
  columns = 80;
  // Progress is shown only when standard output is a terminal whose TERM is set and not "dumb";
  // columns stays 80 when the window size cannot be read.
  if (::isatty(STDOUT_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
  return true;
}

AddDisplay::AddDisplay(std::FILE* out, bool progress, int columns, std::size_t paths)
    : out_(out), progress_(progress), columns_(columns < 20 ? 20 : columns), paths_(paths) {
  if (progress_) ticker_ = std::thread([this] { tick(); });
}

AddDisplay::~AddDisplay() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void AddDisplay::discStarted(std::size_t index, const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  done_ = index;
  current_ = shownPath(path);
  files_ = 0;
  bytes_ = 0;
  if (progress_) drawProgress();
}

// Takes no lock: the counts are read with load() by the ticker, so they can be updated often
// without contending for mutex_.
void AddDisplay::counted(std::uint64_t files, std::uint64_t bytes) {
  files_ = files;
  bytes_ = bytes;
}

void AddDisplay::discDone(const AddResult& result) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++done_;
  results_.push_back(result);
  writeLines(resultLine(result));
}

bool AddDisplay::allDone() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const AddResult& result : results_)
    if (result.outcome == AddOutcome::kFailed) return false;
  // True only when every path has a result and none of them failed.
  return results_.size() == paths_;
}

void AddDisplay::say(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  writeLines(line + "\n");
}

void AddDisplay::summary(bool stopped) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::size_t fresh = 0, verified = 0, failed = 0;
  std::string failures;
  for (const AddResult& result : results_) {
    if (result.outcome == AddOutcome::kNew) ++fresh;
    if (result.outcome == AddOutcome::kVerified) ++verified;
    if (result.outcome != AddOutcome::kFailed) continue;
    ++failed;
    failures += "  " + shownPath(result.path) + ": " + result.why + "\n";
  }
  std::string text = stopped ? "Stopped after " + std::to_string(results_.size()) + " of " +
                                   std::to_string(paths_) + " paths.\n"
                             : "";
  text += std::to_string(fresh) + " new, " + std::to_string(verified) + " verified, " +
          std::to_string(failed) + " failed.\n";
  if (failed > 0) text += "Failed:\n" + failures;
  // ending_ is set before the text is written, so writeLines does not redraw progress under the
  // summary, and the ticker loop ends.
  ending_ = true;
  wake_.notify_all();
  writeLines(text);
  progress_ = false;
}

void AddDisplay::tick() {
  std::unique_lock<std::mutex> guard(mutex_);
  while (!ending_) {
    // Wakes on notify or after one tick; ending_ is checked again under the lock before drawing.
    wake_.wait_for(guard, kTick);
    if (!ending_ && progress_) drawProgress();
  }
}

std::string AddDisplay::progressLine() const {
  // With 3 of 8 discs done, 3*20/8 gives 7 '#' followed by 13 '.'.
  std::size_t filled = paths_ == 0 ? 0 : done_ * kBarWidth / paths_;
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
  std::string line = bar + " " + std::to_string(done_) + "/" + std::to_string(paths_) + " discs  " +
                     std::to_string(files_.load()) + " files  " + bytesText(bytes_.load()) + "  " +
                     current_;
  // The last column stays free: a line that fills the row would wrap.
  return fitted(line, static_cast<std::size_t>(columns_ - 1));
}

void AddDisplay::drawProgress() {
  std::string line = progressLine();
  // An unchanged line is not written again, so idle ticks produce no output.
  if (line == shown_) return;
  shown_ = line;
  // The carriage return goes back to the start of the row, and ESC[K clears whatever is left of a
  // longer earlier line.
  std::fputs(("\r" + line + "\x1b[K").c_str(), out_);
  std::fflush(out_);
}

void AddDisplay::writeLines(const std::string& text) {
  // Clearing shown_ makes the next drawProgress write the line again, since the erase has removed
  // it from the screen.
  if (progress_ && !shown_.empty()) std::fputs("\r\x1b[K", out_);
  shown_.clear();
  std::fputs(text.c_str(), out_);
  if (progress_ && !ending_) drawProgress();
  std::fflush(out_);
}
