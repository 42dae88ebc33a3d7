#pragma once
// Shared by the engine tests: a scratch directory as the working directory
// (table names are DOS paths relative to it), file helpers, and a context
// whose reports never wait for a key.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures.h"
#include "tables/engine/engine.h"

namespace enginetest {

namespace fs = std::filesystem;

// Runs each test in a fresh directory; standard input is /dev/null so the
// report's key read returns at once.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::close(null);
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("cdx-engine-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path old_;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The names in the working directory that end in ".pack", sorted.
inline std::vector<std::string> packLeftovers() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().extension() == ".pack") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void copyFixture(const std::string& name, const std::string& as = "") {
  fs::copy_file(fixtures::path(name), as.empty() ? name : as, fs::copy_options::overwrite_existing);
}

// A field's bytes in the current record.
inline std::string value(engine::Table* t, const char* name) {
  engine::Field* f = t->field(name);
  if (f == nullptr) return "<no field>";
  return std::string(f->ptr(), f->length());
}

inline void put(engine::Table* t, const char* name, const std::string& text) {
  engine::Field* f = t->field(name);
  ASSERT_NE(f, nullptr) << name;
  std::string padded = text;
  padded.resize(f->length(), ' ');
  std::copy(padded.begin(), padded.end(), f->ptr());
  t->changed();
}

}  // namespace enginetest
