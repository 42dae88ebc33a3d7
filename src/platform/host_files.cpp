#include "platform/host_files.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool pathExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

bool createDirectory(const std::string& hostPath) {
  return ::mkdir(hostPath.c_str(), 0777) == 0;
}

int currentProcessId() {
  return static_cast<int>(::getpid());
}

bool processExists(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool renamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removePath(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

}  // namespace platform
