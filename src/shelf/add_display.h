#pragma once
// What cdindex-add shows: a line for each path as it is done ("a.iso: new
// CD000042, 5000 files, 12.0 MiB"), and at the end a summary with each
// failure's reason. On a terminal a progress line stays below them (discs
// done of all, files and bytes of the disc being read, its path, with the
// usual bar), redrawn a few times a second by a thread of its own; on
// anything else (a pipe, a log, TERM=dumb) only the plain lines.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shelf/add_paths.h"

class AddDisplay : public AddWatcher {
 public:
  // out: where the lines go; progress: whether the progress line is drawn
  // (a terminal that can move the cursor), with the terminal's columns.
  AddDisplay(std::FILE* out, bool progress, int columns, std::size_t paths);
  ~AddDisplay() override;
  AddDisplay(const AddDisplay&) = delete;
  AddDisplay& operator=(const AddDisplay&) = delete;

  void discStarted(std::size_t index, const std::string& path) override;
  void counted(std::uint64_t files, std::uint64_t bytes) override;
  void discDone(const AddResult& result) override;

  // A line of its own above the progress line (a notice).
  void say(const std::string& line);
  // The progress line taken away, then the summary of the results given so
  // far; stopped: the work was stopped before the last path.
  void summary(bool stopped);
  // Whether every path given so far was catalogued or verified.
  bool allDone();

  // Whether standard output is a terminal that can show the progress line,
  // and its columns.
  static bool progressOnStandardOutput(int& columns);

 private:
  void tick();
  std::string progressLine() const;
  // Writes lines above the progress line; under mutex_.
  void writeLines(const std::string& text);
  void drawProgress();

  std::FILE* out_;
  bool progress_;
  int columns_;
  std::size_t paths_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::size_t done_ = 0;
  std::string current_;
  std::atomic<std::uint64_t> files_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::string shown_;  // the progress line on the terminal now
  std::vector<AddResult> results_;
  std::thread ticker_;
};

// A size for people: "812 B", "1.5 KiB", "12.3 MiB", "1.4 GiB".
std::string bytesText(std::uint64_t bytes);
