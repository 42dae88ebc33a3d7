#include "drives/drive_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "drives/directory_listing.h"
#include "drives/dos_path.h"
#include "drives/drive_mapping.h"
#include "drives/image_tree.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/errno_reason.h"

namespace drives {

namespace {

// Characters a DOS name cannot hold that have a meaning in the program's
// paths or patterns. Each becomes kReplacement, so that a name holding "\"
// can never read as a path of several parts. "?" stays: it is also what the
// conversion puts for a character code page 437 lacks.
constexpr char kReplacement = '_';

bool unfitForDosName(char c) {
  return c == '\\' || c == '/' || c == ':' || c == '*' || c == '"' || c == '<' || c == '>' ||
         c == '|';
}

bool isLink(int dirFd, const dirent& e) {
  if (e.d_type == DT_LNK) return true;
  if (e.d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A link on the disc is followed as on the disc itself: inside the drive's
// root, "/" and ".." never leading out of it, so that a link can never
// show a host file. Only a link to a regular file is listed; where the
// host cannot resolve within a root (before Linux 5.6) links are left out.
bool examineLinkInside(int rootFd, const std::string& pathFromRoot, struct stat& st) {
  if (pathFromRoot.size() >= PATH_MAX) return false;
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, rootFd, pathFromRoot.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  bool regular = ::fstat(static_cast<int>(fd), &st) == 0 && S_ISREG(st.st_mode);
  ::close(static_cast<int>(fd));
  return regular;
}

// A tree on a host directory. Each level of the walk keeps the directory's
// device and inode; only the deepest kOpenLevels levels keep a descriptor
// open, so a tree of any depth needs a bounded number of them. Going back up
// to a level whose descriptor was closed opens ".." of the level below and
// checks that it is the same directory as before.
class HostDirectoryTree : public DriveTree {
 public:
  static constexpr std::size_t kOpenLevels = 16;

  explicit HostDirectoryTree(int rootFd, const struct stat& st)
      : rootModified_(static_cast<std::int64_t>(st.st_mtim.tv_sec)) {
    levels_.push_back(Level{rootFd, st.st_dev, st.st_ino, "", false});
  }
  ~HostDirectoryTree() override {
    for (Level& level : levels_)
      if (level.fd >= 0) ::close(level.fd);
  }

  platform::Result<void> list(std::vector<DriveEntry>& entries) override {
    entries.clear();
    if (!broken_.empty()) return platform::failure(broken_);
    // The directory's own descriptor is read with getdents64 into a
    // buffer kept for the walk: no handle, copy or allocation per
    // directory. A directory listed again is read from its start.
    Level& level = levels_.back();
    if (level.listed && ::lseek(level.fd, 0, SEEK_SET) < 0) return platform::hostFailure(errno);
    level.listed = true;
    if (buffer_.empty()) buffer_.resize(kBufferBytes / sizeof(std::uint64_t));
    char* bytes = reinterpret_cast<char*>(buffer_.data());
    struct stat st;
    for (;;) {
      long n = ::syscall(SYS_getdents64, level.fd, bytes, kBufferBytes);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return platform::hostFailure(errno);
      if (n == 0) break;
      for (long at = 0; at < n;) {
        // The kernel's records have the layout of glibc's dirent on this
        // host (readdir hands out the same records).
        const auto* e = reinterpret_cast<const dirent*>(bytes + at);
        at += e->d_reclen;
        std::string_view hostName = e->d_name;
        if (hostName.empty() || hostName == "." || hostName == "..") continue;
        if (isLink(level.fd, *e)) {
          if (!examineLinkInside(levels_.front().fd, pathFromRoot(hostName), st)) continue;
        } else if (!examineEntry(level.fd, *e, true, st)) {
          continue;
        }
        DriveEntry& entry = entries.emplace_back();
        entry.name = dosEntryName(hostName);
        entry.hostName = hostName;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
        entry.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        entry.readOnly = lacksWritePermission(st, user_, group_);
      }
    }
    return {};
  }

  platform::Result<void> enter(const DriveEntry& directory) override {
    const std::string& name = directory.hostName;
    if (!broken_.empty()) return platform::failure(broken_);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      return platform::failure("not a directory of this one");
    int fd =
        ::openat(levels_.back().fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return platform::hostFailure(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int statError = errno;
      ::close(fd);
      return platform::hostFailure(statError);
    }
    levels_.push_back(Level{fd, st.st_dev, st.st_ino, name, false});
    // The level that falls out of the open window gives up its descriptor.
    if (levels_.size() > kOpenLevels) {
      Level& old = levels_[levels_.size() - 1 - kOpenLevels];
      if (old.fd >= 0 && levels_.size() - 1 - kOpenLevels > 0) {
        ::close(old.fd);
        old.fd = -1;
      }
    }
    return {};
  }

  std::int64_t rootModified() const override { return rootModified_; }

  void leave() override {
    if (levels_.size() <= 1) return;
    Level child = levels_.back();
    levels_.pop_back();
    Level& parent = levels_.back();
    if (parent.fd < 0) {
      int fd = ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == parent.device &&
          st.st_ino == parent.inode) {
        parent.fd = fd;
      } else {
        if (fd >= 0) ::close(fd);
        // Moved while it was walked: nothing more of this tree is read, and
        // the walk learns why at its next step.
        broken_ = "the directory was moved while it was read";
        parent.fd = ::dup(levels_.front().fd);
      }
    }
    ::close(child.fd);
  }

 private:
  struct Level {
    int fd;
    dev_t device;
    ino_t inode;
    std::string name;  // the host name in the level above; none for the root
    bool listed;       // read once already: read again from the start
  };
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  // The host path of a name in the current directory, from the root.
  std::string pathFromRoot(std::string_view name) const {
    std::string path;
    for (std::size_t i = 1; i < levels_.size(); ++i) path += levels_[i].name + "/";
    path += name;
    return path;
  }
  std::vector<Level> levels_;
  std::int64_t rootModified_;
  std::string broken_;
  std::vector<std::uint64_t> buffer_;  // getdents64 records, aligned for them
  uid_t user_ = ::geteuid();
  gid_t group_ = ::getegid();
};

platform::Result<std::unique_ptr<DriveTree>> openDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    int openError = errno;
    if (fd >= 0) ::close(fd);
    return platform::failure(path + " cannot be opened: " + platform::reason(openError), openError);
  }
  return std::unique_ptr<DriveTree>(std::make_unique<HostDirectoryTree>(fd, st));
}

}  // namespace

platform::Result<void> DriveTree::listPart(std::vector<DriveEntry>& entries, std::size_t,
                                           ListingPlace& place) {
  entries.clear();
  if (place.done) return {};
  place.done = true;
  return list(entries);
}

void appendDosEntryName(std::string& out, std::string_view hostName) {
  size_t start = out.size();
  out.resize(start + hostName.size());
  out.resize(start + platform::utf8ToCp437(hostName, out.data() + start));
  for (size_t i = start; i < out.size(); ++i)
    if (unfitForDosName(out[i])) out[i] = kReplacement;
}

std::string dosEntryName(std::string_view hostName) {
  std::string name;
  appendDosEntryName(name, hostName);
  return name;
}

bool mappingNamesEachDisc(char letter) {
  auto mapping = driveMapping(letter);
  return mapping && mapping->namesEachDisc();
}

platform::Result<std::unique_ptr<DriveTree>> openDrive(char letter, long diskNumber) {
  auto target = resolveDrive(letter, diskNumber);
  if (!target) return target.failure();
  return openTarget(*target);
}

platform::Result<std::unique_ptr<DriveTree>> openTarget(const DriveTarget& target) {
  if (target.kind == DriveTarget::Kind::kImage) {
    auto tree = openImageTree(target.path);
    if (!tree) return platform::failure(target.path + ": " + tree.why(), tree.error());
    return tree;
  }
  if (target.root.empty()) return platform::failure(target.path + " is not mounted");
  return openDirectory(target.root);
}

}  // namespace drives
