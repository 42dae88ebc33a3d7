#pragma once
// A fresh directory under $TMPDIR (or /tmp) for one test, removed with all
// it holds when the test ends. Optionally the working directory while the
// test runs, for code that works with paths relative to it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cdx_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory";
    path_ = pattern;
  }
  ~ScratchDir() {
    if (!previous_.empty()) (void)::chdir(previous_.c_str());
    std::error_code ignored;
    // Permissions a test took away would stop the removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  void enter() {
    previous_ = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(path_.c_str()), 0);
  }

  // Makes a file (and its missing parents) holding size bytes.
  std::string file(const std::string& relative, std::size_t size = 0) const {
    std::filesystem::path p = path_ + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    return p.string();
  }
  std::string dir(const std::string& relative) const {
    std::filesystem::create_directories(path_ + "/" + relative);
    return path_ + "/" + relative;
  }

 private:
  std::string path_;
  std::string previous_;
};
