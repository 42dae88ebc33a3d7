#include "platform/file_system.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host_files.h"

namespace platform {

namespace {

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
    if (Result<void> opened = file.open(path, mode); !opened) return opened.failure();
    return std::unique_ptr<OpenFile>(std::make_unique<HostFile>(std::move(file)));
  }

  Result<void> rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return hostFailure(errno);
    return {};
  }

  Result<void> syncDirectory(const std::string& directory) override {
    return platform::syncDirectory(directory);
  }

  Result<void> remove(const std::string& path) override { return removePath(path); }

  Result<std::vector<std::string>> list(const std::string& directory) override {
    DIR* opened = ::opendir(directory.c_str());
    if (opened == nullptr) return hostFailure(errno);
    std::vector<std::string> names;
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
  static HostFileSystem host;
  return host;
}

}  // namespace platform
