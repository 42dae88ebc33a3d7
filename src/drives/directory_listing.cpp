#include "drives/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"

namespace drives {

// Whether the write permission that applies to this process is missing.
// The permission bits decide, as on a read-only medium every bit is off;
// root's power to write anyway does not make a file writable in this sense.
// Only the primary group is weighed: asking for the supplementary groups
// per entry would cost more than the bit is worth.
bool lacksWritePermission(const struct stat& st, uid_t user, gid_t group) {
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) == 0;
  if (st.st_gid == group) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

// Examines one entry: a link is followed only to a regular file; false for
// an entry that is not listed.
bool examineEntry(int dirFd, const dirent& e, bool wantDirectories, struct stat& st) {
  return examineEntry(dirFd, e.d_name, e.d_type, wantDirectories, st);
}

bool examineEntry(int dirFd, const char* name, unsigned char type, bool wantDirectories,
                  struct stat& st) {
  switch (type) {
    case DT_REG:
      return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    case DT_DIR:
      return wantDirectories && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(st.st_mode);
    case DT_LNK:
      return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
    case DT_UNKNOWN:
      // File systems that do not report the type cost a second look for links.
      if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      if (S_ISLNK(st.st_mode)) {
        return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      return S_ISREG(st.st_mode) || (wantDirectories && S_ISDIR(st.st_mode));
    default:
      return false;
  }
}

void listDirectory(const std::string& hostDirectory, const ListingFilter& filter,
                   std::vector<DriveEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(hostDirectory.empty() ? "." : hostDirectory.c_str());
  if (dir == nullptr) return;
  int dirFd = ::dirfd(dir);
  uid_t user = ::geteuid();
  gid_t group = ::getegid();
  std::string name;
  struct stat st;
  while (dirent* e = ::readdir(dir)) {
    std::string_view hostName = e->d_name;
    if (hostName.empty() || hostName[0] == '.') continue;
    name.resize(hostName.size());
    name.resize(platform::utf8ToCp437(hostName, name.data()));
    if (filter.acceptName != nullptr && !filter.acceptName(name, filter.context)) continue;
    if (!examineEntry(dirFd, *e, filter.directories, st)) continue;
    bool isDirectory = S_ISDIR(st.st_mode);
    entries.push_back(DriveEntry{name, std::string(hostName),
                                 isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::int64_t>(st.st_mtim.tv_sec), isDirectory,
                                 lacksWritePermission(st, user, group)});
  }
  ::closedir(dir);
}

}  // namespace drives
