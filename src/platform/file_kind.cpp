/*
 * Names what a path holds when it is not a regular file. It follows links with stat and falls back
 * to lstat to tell a broken link.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

std::string notRegularFile(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) {
    int error = errno;
    if (error == ELOOP) return "a link loop";
    if (::lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "a link to nothing";
    // Nothing at the path, or any other stat failure, gives the empty string, the same as a
    // regular file.
    return "";
  }
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

}  // namespace platform
