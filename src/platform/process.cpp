#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace platform {

namespace {

TerminalLender lender;

// The child gets the terminal for as long as it runs, also when the wait
// ends by an error.
class TerminalHandover {
 public:
  TerminalHandover() : lent_(lender.lend ? lender.lend() : nullptr) {}
  ~TerminalHandover() {
    if (lent_ && lender.takeBack) lender.takeBack(lent_);
  }
  TerminalHandover(const TerminalHandover&) = delete;
  TerminalHandover& operator=(const TerminalHandover&) = delete;

 private:
  void* lent_;
};

// The null device for a child's standard input or output; -1 when it cannot
// be opened (the child then keeps the program's).
int openNullDevice(int flags) {
  return ::open("/dev/null", flags | O_CLOEXEC);
}

// Waits for the child, calling whileRunning between short sleeps when given.
pid_t waitForChild(pid_t child, int& status, const std::function<void()>& whileRunning) {
  pid_t waited;
  if (!whileRunning) {
    do waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited;
  }
  for (;;) {
    waited = ::waitpid(child, &status, WNOHANG);
    if (waited != 0 && !(waited < 0 && errno == EINTR)) return waited;
    whileRunning();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Runs argv (searching PATH for its first word) and waits. The exec's errno
// comes back through a pipe that closes by itself when the exec succeeds.
// errorFd, when not -1, becomes the child's standard error.
Result<CommandEnd> spawnAndWait(const std::vector<std::string>& words, int errorFd = -1,
                                const CommandRun& run = {}) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return hostFailure(errno);
  int outputFd = run.discardOutput ? openNullDevice(O_WRONLY) : -1;
  int inputFd = run.keepTerminal ? openNullDevice(O_RDONLY) : -1;
  auto closeNullDevices = [&] {
    for (int fd : {outputFd, inputFd})
      if (fd >= 0) ::close(fd);
  };
  std::fflush(nullptr);
  std::optional<TerminalHandover> handover;
  if (!run.keepTerminal) handover.emplace();
  pid_t child = ::fork();
  if (child < 0) {
    int forkError = errno;
    ::close(report[0]);
    ::close(report[1]);
    closeNullDevices();
    return hostFailure(forkError);
  }
  if (child == 0) {
    // Until the exec the child still has the parent's handlers, which would
    // close the parent's tables from here.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    ::close(report[0]);
    if (errorFd >= 0 && ::dup2(errorFd, STDERR_FILENO) < 0) ::_exit(127);
    if (outputFd >= 0 && ::dup2(outputFd, STDOUT_FILENO) < 0) ::_exit(127);
    if (inputFd >= 0 && ::dup2(inputFd, STDIN_FILENO) < 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    int failure = errno;
    ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  closeNullDevices();
  int failure = 0;
  ssize_t got;
  do got = ::read(report[0], &failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);

  int status = 0;
  pid_t waited = waitForChild(child, status, run.whileRunning);

  if (got == static_cast<ssize_t>(sizeof failure)) return hostFailure(failure);
  if (waited < 0) return hostFailure(errno);
  CommandEnd end;
  if (WIFEXITED(status)) {
    end.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

}  // namespace

void setTerminalLender(TerminalLender replacement) {
  lender = replacement;
}

std::string commandInterpreter() {
  const char* named = std::getenv("COMSPEC");
  return named != nullptr && *named != '\0' ? named : "/bin/sh";
}

Result<CommandEnd> runThroughInterpreter(const std::string& text) {
  return spawnAndWait({commandInterpreter(), "-c", text});
}

Result<CommandEnd> runThroughInterpreter(const std::string& text, std::string& errorOutput) {
  return runThroughInterpreter(text, CommandRun{}, &errorOutput);
}

Result<CommandEnd> runThroughInterpreter(const std::string& text, const CommandRun& run,
                                         std::string* errorOutput) {
  std::vector<std::string> words = {commandInterpreter(), "-c", text};
  if (errorOutput == nullptr) return spawnAndWait(words, -1, run);
  errorOutput->clear();
  // An unnamed file, not a pipe: a command that leaves a process behind
  // holding its standard error open cannot make the wait last.
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                     "/cdindex-errors-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) return spawnAndWait(words, -1, run);
  ::unlink(path.c_str());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  Result<CommandEnd> outcome = spawnAndWait(words, fd, run);
  off_t size = ::lseek(fd, 0, SEEK_END);
  const off_t kept = 4096;
  if (size > 0) {
    off_t from = size > kept ? size - kept : 0;
    errorOutput->resize(static_cast<size_t>(size - from));
    ssize_t got = ::pread(fd, errorOutput->data(), errorOutput->size(), from);
    errorOutput->resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  return outcome;
}

Result<int> runProgram(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return hostFailure(ENOENT);
  Result<CommandEnd> ended = spawnAndWait(words);
  if (!ended) return ended.failure();
  return ended->signal != 0 ? 128 + ended->signal : ended->exitStatus;
}

}  // namespace platform
