/*
 * Implements the FileSystem and OpenFile interfaces on the host. HostFile forwards every call to a
 * File it owns, and HostFileSystem opens, lists, renames, removes and syncs through POSIX calls
 * and host_files helpers. hostFileSystem hands out one shared instance. renameDurably and
 * pathsStartingWith work through any FileSystem passed to them, not only the host one.
 */
#include "platform/file_system.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_files.h"

namespace platform {

namespace {

// Adds nothing to File: each member forwards the same arguments and returns the same result.
class HostFile final : public OpenFile {
 public:
  explicit HostFile(File file) : file_(std::move(file)) {}

  Result<void> readAt(uint64_t offset, void* buffer, size_t length) const override {
    return file_.readAt(offset, buffer, length);
  }
  Result<void> writeAt(uint64_t offset, const void* data, size_t length) override {
    return file_.writeAt(offset, data, length);
  }
  Result<uint64_t> size() const override { return file_.size(); }
  Result<int64_t> modifiedNs() const override { return file_.modifiedNs(); }
  bool isFileAt(const std::string& path) const override { return file_.isFileAt(path); }
  Result<void> sync() override { return file_.sync(); }
  Result<void> lockRange(uint64_t offset, uint64_t length, int waitMillis) override {
    return file_.lockRange(offset, length, waitMillis);
  }
  void unlockRange(uint64_t offset, uint64_t length) override { file_.unlockRange(offset, length); }

 private:
  File file_;
};

class HostFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<OpenFile>> open(const std::string& path, File::Mode mode) override {
    File file;
    // On failure the open's error is passed on unchanged and no HostFile is made.
    if (Result<void> opened = file.open(path, mode); !opened) return opened.failure();
    return std::unique_ptr<OpenFile>(std::make_unique<HostFile>(std::move(file)));
  }

  Result<std::unique_ptr<OpenFile>> createTemporary() override {
    // TMPDIR when it is set and not empty, else /tmp.
    const char* directory = std::getenv("TMPDIR");
    File file;
    if (Result<void> made = file.createTemporary(directory && *directory ? directory : "/tmp");
        !made)
      return made.failure();
    return std::unique_ptr<OpenFile>(std::make_unique<HostFile>(std::move(file)));
  }

  bool exists(const std::string& path) override { return pathExists(path); }

  Result<void> rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return withErrno(hostFailure(errno));
    return {};
  }

  Result<void> syncDirectory(const std::string& directory) override {
    return platform::syncDirectory(directory);
  }

  Result<void> remove(const std::string& path) override { return removePath(path); }

  Result<std::vector<std::string>> list(const std::string& directory) override {
    DIR* opened = ::opendir(directory.c_str());
    if (opened == nullptr) return withErrno(hostFailure(errno));
    std::vector<std::string> names;
    // Names come in readdir's order, unsorted, without . and ..
    while (const dirent* entry = ::readdir(opened))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    ::closedir(opened);
    return names;
  }

  Result<void> createDirectory(const std::string& path) override {
    return platform::createDirectory(path);
  }
};

}  // namespace

FileSystem& hostFileSystem() {
  // A function-local static, built on the first call and shared by every caller for the life of
  // the program.
  static HostFileSystem host;
  return host;
}

Result<void> renameDurably(FileSystem& files, const std::string& from, const std::string& to) {
  // A failed rename returns at once, before any sync.
  if (Result<void> renamed = files.rename(from, to); !renamed) return renamed;
  // The rename is durable only once the directory entry is on disk; a
  // failed sync is a failed rename.
  return files.syncDirectory(directoryOf(to));
}

std::vector<std::string> pathsStartingWith(FileSystem& files, const std::string& hostPathPrefix) {
  std::vector<std::string> found;
  // The prefix splits at its last slash into the directory to list and the start of a name. For
  // /data/ct, names such as ctl.dbf match and come back joined to the directory with a slash; with
  // no slash in the prefix, names come back bare. An empty name part matches every entry.
  size_t slash = hostPathPrefix.rfind('/');
  std::string directory = directoryOf(hostPathPrefix);
  std::string start =
      slash == std::string::npos ? hostPathPrefix : hostPathPrefix.substr(slash + 1);
  Result<std::vector<std::string>> names = files.list(directory);
  // A directory that cannot be listed gives no paths, the same as one with no match.
  if (!names) return found;
  // A byte-exact prefix test, so case counts here.
  for (std::string& name : *names)
    if (name.compare(0, start.size(), start) == 0)
      found.push_back(slash == std::string::npos ? std::move(name) : directory + "/" + name);
  return found;
}

}  // namespace platform
