#pragma once
// One directory's entries as the PC's find services would see them.
//
// The whole directory is read at once and its handle closed before
// listDirectory returns: a tree walk holding one listing per level then
// needs no open handle per level, however deep the tree.
//
// Listed: regular files, directories and symbolic links to regular files
// (as the file they point to). Left out, so that no walk can loop or block
// and no odd entry fails a scan: names beginning with "." (hidden on this
// host, "." and ".." among them), links to directories, broken links,
// FIFOs, sockets, devices and whatever cannot be examined.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drives {

// One entry of a directory, listed here or by a drive's tree (drive_tree.h).
struct DriveEntry {
  std::string name;       // code page 437, as the file list stores it
  std::string hostName;   // the name as the host or drive holds it
  std::uint64_t size;     // 0 for a directory
  std::int64_t modified;  // last write, seconds since the epoch
  bool isDirectory;
  bool readOnly;  // the user may not write it
};

struct ListingFilter {
  bool directories = true;
  // Asked with each name (in code page 437) before the entry is examined,
  // so that names a pattern rejects cost no system call; null keeps all.
  bool (*acceptName)(std::string_view name, const void* context) = nullptr;
  const void* context = nullptr;
};

// Whether the write permission that applies to this process is missing:
// the permission bits decide, as on a read-only medium every bit is off.
bool lacksWritePermission(const struct stat& st, uid_t user, gid_t group);

// Examines an entry of the open directory dirFd by the rules above (a link
// is followed only to a regular file); false for an entry not listed.
bool examineEntry(int dirFd, const dirent& e, bool wantDirectories, struct stat& st);
// The same for an entry read earlier: its name and its d_type.
bool examineEntry(int dirFd, const char* name, unsigned char type, bool wantDirectories,
                  struct stat& st);

// Replaces entries with the directory's entries, in the directory's order.
// An unreadable or missing directory gives none.
void listDirectory(const std::string& hostDirectory, const ListingFilter& filter,
                   std::vector<DriveEntry>& entries);

}  // namespace drives
