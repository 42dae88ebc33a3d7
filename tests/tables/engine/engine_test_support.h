#pragma once
// Shared by the engine tests: a scratch directory as the working directory
// (tables are opened by host paths relative to it), file helpers, and the
// engine's calls made to fail the test when they fail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tables/engine/engine.h"

namespace engine {
// A status as a failed expectation shows it.
inline void PrintTo(const Status& status, std::ostream* out) {
  if (status.ok()) {
    *out << "ok";
    return;
  }
  *out << "error " << status.number() << " (" << status.path() << ")";
  if (!status.detail().empty()) *out << ": " << status.detail();
  if (status.repeated()) *out << ", repeated";
}
}  // namespace engine

namespace enginetest {

namespace fs = std::filesystem;

inline ::testing::AssertionResult isOk(const engine::Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(status);
}
#define ASSERT_OK(expression) ASSERT_TRUE(::enginetest::isOk(expression))
#define EXPECT_OK(expression) EXPECT_TRUE(::enginetest::isOk(expression))

// Options for the table at path whose memo file and index are found beside
// it in any case of their names ("afox5.dbf" and "afox5.FPT"), as the
// tables layer finds them.
inline engine::OpenOptions anyCase(const std::string& path, engine::OpenOptions options = {}) {
  options.companion = [path](std::string_view extension) {
    fs::path wanted = fs::path(path).replace_extension(std::string(extension));
    auto upper = [](std::string text) {
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return text;
    };
    fs::path directory = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
      if (upper(entry.path().filename().string()) == upper(wanted.filename().string()))
        return (wanted.parent_path() / entry.path().filename()).string();
    return wanted.string();
  };
  return options;
}

// Opens the table at path; none (and a failed test) when it cannot be.
inline std::unique_ptr<engine::Table> openTable(const std::string& path,
                                                const engine::OpenOptions& options = {}) {
  std::unique_ptr<engine::Table> table;
  engine::Status status = engine::open(path, options, table);
  EXPECT_OK(status) << path;
  return table;
}

// Creates the table at path, replacing one that is there.
inline std::unique_ptr<engine::Table> createTable(
    const std::string& path, const std::vector<engine::FieldSpec>& fields,
    const std::vector<engine::TagSpec>* tags = nullptr, engine::OpenOptions options = {}) {
  options.replaceExisting = true;
  std::unique_ptr<engine::Table> table;
  engine::Status status = engine::create(path, fields, tags, options, table);
  EXPECT_OK(status) << path;
  return table;
}

// The current record's memo text of the named field, for reading or
// changing it (call memoChanged after a change).
inline std::string& memo(engine::Table& table, const char* name) {
  static std::string none;
  engine::Field* f = table.field(name);
  std::string* text = nullptr;
  if (f == nullptr || !f->memoText(text).ok() || text == nullptr) {
    ADD_FAILURE() << "no memo text of " << name;
    none.clear();
    return none;
  }
  return *text;
}

// Sets the memo's text and marks it changed.
inline void setMemo(engine::Table& table, const char* name, const std::string& text) {
  memo(table, name) = text;
  EXPECT_OK(table.field(name)->memoChanged());
}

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
inline std::string value(engine::Table& t, const char* name) {
  engine::Field* f = t.field(name);
  if (f == nullptr) return "<no field>";
  return std::string(f->ptr(), f->length());
}

inline void put(engine::Table& t, const char* name, const std::string& text) {
  engine::Field* f = t.field(name);
  ASSERT_NE(f, nullptr) << name;
  std::string padded = text;
  padded.resize(f->length(), ' ');
  std::copy(padded.begin(), padded.end(), f->ptr());
  t.changed();
}

}  // namespace enginetest
