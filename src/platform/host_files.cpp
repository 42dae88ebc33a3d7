#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace {

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool pathExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

Result<void> createDirectory(const std::string& hostPath) {
  if (::mkdir(hostPath.c_str(), 0777) != 0) return hostFailure(errno);
  return {};
}

int currentProcessId() {
  return static_cast<int>(::getpid());
}

bool processExists(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

Result<void> renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return hostFailure(errno);
  // The rename is durable only once the directory entry is on disk; a
  // failed sync is a failed rename.
  return syncDirectory(directoryOf(to));
}

Result<void> syncDirectory(const std::string& hostDirectory) {
  int dir = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  int synced = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  if (synced != 0 && synced != EINVAL) return hostFailure(synced);
  return {};
}

std::vector<std::string> pathsStartingWith(const std::string& hostPathPrefix) {
  std::vector<std::string> found;
  std::string directory = directoryOf(hostPathPrefix);
  size_t slash = hostPathPrefix.rfind('/');
  std::string start =
      slash == std::string::npos ? hostPathPrefix : hostPathPrefix.substr(slash + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return found;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name.compare(0, start.size(), start) == 0)
      found.push_back(slash == std::string::npos ? name : directory + "/" + name);
  }
  return found;
}

Result<void> removePath(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return hostFailure(errno);
  return {};
}

}  // namespace platform
