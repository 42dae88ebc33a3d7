#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text_device.h"

namespace platform {

namespace {

// The child gets the terminal for as long as it runs, also when the wait
// ends by an error.
class TerminalHandover {
 public:
  TerminalHandover() : device_(activeTextDevice()) {
    if (device_) device_->suspend();
  }
  ~TerminalHandover() {
    if (device_) device_->resume();
  }
  TerminalHandover(const TerminalHandover&) = delete;
  TerminalHandover& operator=(const TerminalHandover&) = delete;

 private:
  TextDevice* device_;
};

// Runs argv (searching PATH for its first word) and waits. The exec's errno
// comes back through a pipe that closes by itself when the exec succeeds.
CommandOutcome spawnAndWait(const std::vector<std::string>& words) {
  CommandOutcome outcome;
  int& errorNumber = outcome.startError;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    errorNumber = errno;
    return outcome;
  }
  std::fflush(nullptr);
  TerminalHandover handover;
  pid_t child = ::fork();
  if (child < 0) {
    errorNumber = errno;
    ::close(report[0]);
    ::close(report[1]);
    return outcome;
  }
  if (child == 0) {
    // Until the exec the child still has the parent's handlers, which would
    // close the parent's tables from here.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    ::close(report[0]);
    ::execvp(argv[0], argv.data());
    int failure = errno;
    ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t got;
  do got = ::read(report[0], &failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);

  int status = 0;
  pid_t waited;
  do waited = ::waitpid(child, &status, 0);
  while (waited < 0 && errno == EINTR);

  if (got == static_cast<ssize_t>(sizeof failure)) {
    errorNumber = failure;
  } else if (waited < 0) {
    errorNumber = errno;
  } else if (WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

std::string commandInterpreter() {
  const char* named = std::getenv("COMSPEC");
  return named != nullptr && *named != '\0' ? named : "/bin/sh";
}

CommandOutcome runThroughInterpreter(const std::string& text) {
  return spawnAndWait({commandInterpreter(), "-c", text});
}

int runProgram(const std::vector<std::string>& words, int& errorNumber) {
  if (words.empty() || words[0].empty()) {
    errorNumber = ENOENT;
    return -1;
  }
  CommandOutcome outcome = spawnAndWait(words);
  errorNumber = outcome.startError;
  if (outcome.startError != 0) return -1;
  return outcome.signal != 0 ? 128 + outcome.signal : outcome.exitStatus;
}

}  // namespace platform
