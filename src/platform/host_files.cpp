/*
 * Answers host_files.h's requests with direct POSIX calls, each failure carrying the call's errno
 * through withErrno(hostFailure(...)). renamePath alone goes through renameDurably over the host
 * FileSystem, so it shares file_system.h's rename-then-sync path.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ascii.h"
#include "platform/file_system.h"

namespace platform {

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool pathExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

Result<void> createDirectory(const std::string& hostPath) {
  if (::mkdir(hostPath.c_str(), 0777) != 0) return withErrno(hostFailure(errno));
  return {};
}

int currentProcessId() {
  return static_cast<int>(::getpid());
}

bool processExists(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks the process; an error other than ESRCH (such as EPERM for another user's
  // process) still means it exists.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

Result<void> renamePath(const std::string& from, const std::string& to) {
  return renameDurably(hostFileSystem(), from, to);
}

Result<void> syncDirectory(const std::string& hostDirectory) {
  int dir = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  // errno is saved before close, which could otherwise overwrite it.
  int synced = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  if (synced != 0 && synced != EINVAL) return withErrno(hostFailure(synced));
  return {};
}

Result<void> removePath(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return withErrno(hostFailure(errno));
  return {};
}

std::string companionPath(const std::string& table, const char* extension) {
  std::string path = table;
  size_t part = path.find_last_of('/');
  part = part == std::string::npos ? 0 : part + 1;
  size_t dot = path.find_last_of('.');
  bool lower = false;
  // Only a dot in the last component counts: "dir.x/tab" keeps "dir.x" and gives "dir.x/tab.FPT".
  if (dot != std::string::npos && dot >= part) {
    // The case follows the extension's first letter alone: "A.dBF" gives "A.fpt".
    lower = dot + 1 < path.size() && path[dot + 1] >= 'a' && path[dot + 1] <= 'z';
    path.erase(dot);
  }
  for (const char* c = extension; *c != '\0'; ++c) path += lower ? asciiLower(*c) : *c;
  return path;
}

}  // namespace platform
