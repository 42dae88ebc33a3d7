#pragma once
// A scratch working directory with control tables and disc trees, and a way
// to run the built programs in it with their output through a pipe (the
// plain back end).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace batchtest {

namespace fs = std::filesystem;

struct RunResult {
  std::string output;
  int exitCode = -1;
};

inline std::string binary(const char* name) {
  return std::string(CDINDEX_BINARY_DIR) + "/" + name;
}

inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/cdindex-batch-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ + "/work");
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  std::string work() const { return root_ + "/work"; }

  // Maps a drive letter to a host directory for the programs run here.
  void mapDrive(char letter, const std::string& directory) {
    env_[std::string("CDINDEX_DRIVE_") + letter] = directory;
  }

  // Runs a command line (program and arguments already quoted) in the work
  // directory with TZ=UTC, standard input empty, output captured.
  RunResult run(const std::string& commandLine) const {
    std::string line = "cd " + quote(work()) + " && env TZ=UTC";
    for (const auto& [name, value] : env_) line += " " + name + "=" + quote(value);
    line += " " + commandLine + " </dev/null 2>&1";
    RunResult result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  RunResult check() const { return run(quote(binary("cdindex")) + " /C"); }

  RunResult setup(const std::string& switchCommand, const std::vector<std::string>& drives) const {
    std::string line = quote(binary("cdindex-setup")) + " --switch-command " + quote(switchCommand);
    for (const auto& d : drives) line += " --drive " + quote(d);
    return run(line);
  }

 private:
  std::string root_;
  std::map<std::string, std::string> env_;
};

// A program's run with its standard output and error apart.
struct ToolRun {
  std::string out, err;
  int status = -1;
};

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a built program (its arguments already quoted) in the workspace.
inline ToolRun tool(const Workspace& ws, const char* name, const std::string& arguments) {
  std::string out = ws.root() + "/tool.out", err = ws.root() + "/tool.err";
  std::string line = quote(binary(name)) + " " + arguments + " >" + quote(out) + " 2>" + quote(err);
  ToolRun run;
  run.status = ws.run("sh -c " + quote(line)).exitCode;
  run.out = readWhole(out);
  run.err = readWhole(err);
  return run;
}

// A handshake with a batch check: a switch command that, for one drive and
// disc, says it has arrived and then waits until the test releases it. The
// test holds both FIFOs open for reading and writing, so neither side's open
// blocks; only the reads wait.
class SwitchGate {
 public:
  SwitchGate(const Workspace& ws, char drive, long disc) {
    std::string dir = ws.root();
    ::mkfifo((dir + "/arrived").c_str(), 0600);
    ::mkfifo((dir + "/release").c_str(), 0600);
    arrived_ = ::open((dir + "/arrived").c_str(), O_RDWR | O_CLOEXEC);
    release_ = ::open((dir + "/release").c_str(), O_RDWR | O_CLOEXEC);
    script_ = dir + "/gate.sh";
    std::ofstream(script_) << "if [ \"$1 $2\" = '" << drive << " " << disc << "' ]; then\n"
                           << "  echo > " << dir << "/arrived\n"
                           << "  read line < " << dir << "/release\n"
                           << "fi\n";
  }
  ~SwitchGate() {
    release();
    ::close(arrived_);
    ::close(release_);
  }
  SwitchGate(const SwitchGate&) = delete;
  SwitchGate& operator=(const SwitchGate&) = delete;

  std::string command() const { return "sh " + script_ + " %DRIVE% %DISKNUM%"; }
  // The check is held in the switch command of the gate's disc. False when
  // it has not got there within a minute (a failure, not a race).
  bool arrived() {
    struct pollfd p = {arrived_, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) return false;
    char c;
    return ::read(arrived_, &c, 1) == 1;
  }
  void release() {
    if (released_) return;
    released_ = true;
    (void)!::write(release_, "\n", 1);
  }

 private:
  std::string script_;
  int arrived_ = -1;
  int release_ = -1;
  bool released_ = false;
};

// Sets a file's or directory's modification time to the given UTC time.
// A batch check whose output comes through a pipe; its process id is the
// first line (the shell's, which exec hands to the program).
struct RunningCheck {
  FILE* pipe = nullptr;
  int pid = 0;

  RunningCheck(const Workspace& ws, const std::string& environment) {
    std::string line = "cd " + quote(ws.work()) + " && exec env TZ=UTC " + environment + " " +
                       quote(binary("cdindex")) + " /C </dev/null";
    pipe = ::popen(("sh -c " + quote("echo $$; " + line)).c_str(), "r");
    char buffer[64];
    if (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
      pid = std::atoi(buffer);
  }
  RunningCheck(const RunningCheck&) = delete;
  RunningCheck& operator=(const RunningCheck&) = delete;
  // A test that failed half way leaves no check behind.
  ~RunningCheck() {
    if (pipe == nullptr) return;
    if (pid != 0) ::kill(pid, SIGKILL);
    ::pclose(pipe);
  }
  // The next line of output, false at its end.
  bool readLine(std::string& line) {
    char buffer[512];
    if (std::fgets(buffer, sizeof buffer, pipe) == nullptr) return false;
    line = buffer;
    return true;
  }
  // Reads lines until one equal to wanted (kept in seen); false at the end.
  bool readUntil(const std::string& wanted, std::string& seen) {
    std::string line;
    while (readLine(line)) {
      seen += line;
      if (line == wanted + "\n") return true;
    }
    return false;
  }
  // Reads to the end; the wait status.
  int finish(std::string& rest) {
    std::string line;
    while (readLine(line)) rest += line;
    int status = ::pclose(pipe);
    pipe = nullptr;
    return status;
  }
};

inline void setModified(const std::string& path, int year, int month, int day, int hour, int minute,
                        int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  time_t when = ::timegm(&t);
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ::utimes(path.c_str(), times);
}

// Writes a file of the given size dated at the given UTC time.
inline void makeFile(const std::string& path, size_t size, int year, int month, int day,
                     int hour = 12, int minute = 0, int second = 0) {
  fs::create_directories(fs::path(path).parent_path());
  { std::ofstream(path, std::ios::binary); }
  fs::resize_file(path, size);
  setModified(path, year, month, day, hour, minute, second);
}

inline void dateDirectory(const std::string& path, int year, int month, int day, int hour = 12,
                          int minute = 0, int second = 0) {
  fs::create_directories(path);
  setModified(path, year, month, day, hour, minute, second);
}

// The output split into lines, each without its "\n".
inline std::vector<std::string> lines(const std::string& output) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    result.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

}  // namespace batchtest
