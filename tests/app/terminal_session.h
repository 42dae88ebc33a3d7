#pragma once
// The configuration screens through a real terminal: the built program runs
// in a tmux pane of 80 x 25 on a private socket, in a scratch working
// directory; keys go in as the terminal sends them and the pane is polled
// with a deadline, never a fixed sleep.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_test_support.h"
#include "tmux_session.h"

namespace configtest {

inline std::string runCommand(const std::string& command) {
  return TmuxSession::run(command);
}

inline bool haveTmux() {
  return TmuxSession::available();
}

// Row n of a captured pane (0-based), without its line end.
inline std::string paneRow(const std::string& pane, int row) {
  return TmuxSession::line(pane, row);
}

class TerminalSession {
 public:
  // dir: the scratch root; the program runs in dir/work.
  explicit TerminalSession(std::string root) : root_(std::move(root)) {
    std::filesystem::create_directories(work());
  }

  std::string work() const { return root_ + "/work"; }

  // A variable of the program's environment, for the next start.
  void setEnvironment(const std::string& name, const std::string& value) {
    environment_ += "export " + name + "=" + batchtest::quote(value) + "\n";
  }

  // Starts cdindex with the argument (none when empty) in the work
  // directory. Its process id and, when it ends, its exit code go to files
  // beside the work directory; the pane stays open afterwards so that the
  // last screen can be read.
  bool start(const std::string& argument = "", int columns = 80, int rows = 25) {
    std::ofstream script(root_ + "/run.sh");
    script << "cd '" << work() << "' || exit 1\n"
           << "export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen\n"
           << environment_ << "sh -c 'echo $$ > ../pid; exec \"$0\" \"$@\"' '" << CDINDEX_BINARY_DIR
           << "/cdindex'" << (argument.empty() ? "" : " '" + argument + "'") << "\n"
           << "echo $? > ../rc.tmp && mv ../rc.tmp ../rc\n"
           << "exec sleep 120\n";
    script.close();
    return tmux_.start(root_ + "/run.sh", columns, rows);
  }

  std::string pane(bool withColours = false) const { return tmux_.pane(withColours); }
  std::string row(int n) const { return paneRow(pane(), n); }

  // A tmux format about the pane, e.g. "#{alternate_on}".
  std::string display(const std::string& format) const {
    std::string out = runCommand(tmux_.tmux() + " display-message -p -t t '" + format + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The pane with everything that scrolled off its top before it.
  std::string history() const { return runCommand(tmux_.tmux() + " capture-pane -p -S - -t t"); }

  // Keys by tmux's names (Enter, Escape, Up, ...); literal text with "-l".
  void keys(const std::string& names) const { tmux_.keys(names); }

  bool waitFor(const std::function<bool(const std::string&)>& condition, int seconds = 15) const {
    return tmux_.waitFor(condition, seconds);
  }
  bool waitForText(const std::string& text, int seconds = 15) const {
    return waitFor([&](const std::string& p) { return p.find(text) != std::string::npos; },
                   seconds);
  }
  // Waits until row n of the pane holds text at column (in characters as
  // the pane shows them: a code page 437 glyph counts as one).
  bool waitForRow(int n, const std::string& text) const {
    return waitFor(
        [&](const std::string& p) { return paneRow(p, n).find(text) != std::string::npos; });
  }

  // The exit code once the program has ended, or -1 if it has not within the
  // deadline.
  int exitCode(int seconds = 15) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream rc(root_ + "/rc");
      int code = -1;
      if (rc >> code) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }

  // Sends a signal to the program.
  bool signal(int number) const {
    std::ifstream in(root_ + "/pid");
    int pid = 0;
    return (in >> pid) && pid > 0 && ::kill(pid, number) == 0;
  }

 private:
  std::string root_;
  std::string environment_;
  TmuxSession tmux_;
};

}  // namespace configtest

namespace configtest {

// The characters of a pane row, one string per column (a glyph may take
// several bytes of UTF-8).
inline std::vector<std::string> rowCells(const std::string& row) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < row.size();) {
    size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(row[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    cells.push_back(row.substr(i, length));
    i += length;
  }
  return cells;
}

// length columns of a pane row from column on, blanks past its end.
inline std::string columns(const std::string& row, size_t column, size_t length) {
  std::vector<std::string> cells = rowCells(row);
  std::string out;
  for (size_t c = column; c < column + length; ++c) out += c < cells.size() ? cells[c] : " ";
  return out;
}

// The changer table's records that are not marked for deletion, as
// "DRIVELTR DISKNUM NDXFILE" lines, read by Debian's python3-dbfread; empty
// with reason set when that reader is not installed.
inline std::vector<std::string> readWithDbfread(const std::string& workDir, std::string& reason) {
  if (std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") != 0) {
    reason = "python3-dbfread is not installed";
    return {};
  }
  std::string out = runCommand(
      "cd '" + workDir +
      "' && /usr/bin/python3 -c \"import dbfread\n"
      "for r in dbfread.DBF('CTL/_MDC.DBF'):\n"
      "    print((r['DRIVELTR'] + ' ' + str(r['DISKNUM']) + ' ' + r['NDXFILE']).strip())\"");
  return batchtest::lines(out);
}

}  // namespace configtest
