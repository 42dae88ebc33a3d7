/*
 * Sets up what the engine benchmarks share. ScratchDirectory moves the working directory into a
 * fresh temporary directory and moves back when destroyed. createTable always sets
 * replaceExisting, and returns null when engine::create fails. peakMemoryMib reads getrusage.
 * FileListRecord looks up the four field offsets once, so fill can write each made-up record
 * straight into a record buffer.
 */
#include "bench_support.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace bench {

namespace fs = std::filesystem;

// previous_ is read before the directory changes, so the destructor can return to it. The random
// suffix makes a clash with a leftover directory unlikely.
ScratchDirectory::ScratchDirectory() : previous_(fs::current_path()) {
  std::random_device random;
  path_ = fs::temp_directory_path() / ("cdindex-bench-" + std::to_string(random()));
  fs::create_directories(path_);
  fs::current_path(path_);
}

// The directory is changed back first, because the scratch directory is still the current one.
// Errors from removing it are swallowed.
ScratchDirectory::~ScratchDirectory() {
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::unique_ptr<engine::Table> createTable(const std::string& path,
                                           const std::vector<engine::FieldSpec>& fields,
                                           const std::vector<engine::TagSpec>* tags,
                                           engine::OpenOptions options) {
  options.replaceExisting = true;
  std::unique_ptr<engine::Table> table;
  if (!engine::create(path, fields, tags, options, table).ok()) return nullptr;
  return table;
}

double peakMemoryMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

std::vector<engine::FieldSpec> fileListFields() {
  return {{"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}};
}

FileListRecord::FileListRecord(engine::Table& table)
    : name(table.field("FILENAME")->offset()),
      path(table.field("PATH")->offset()),
      size(table.field("SIZE")->offset()),
      date(table.field("DATE")->offset()) {}

void FileListRecord::fill(char* record, long i, const char* givenName) const {
  char text[80];
  if (givenName) {
    std::memcpy(record + name, givenName, 12);
  } else {
    std::snprintf(text, sizeof text, "F%07ld.TXT ", i % 10000000);
    std::memcpy(record + name, text, 12);
  }
  std::snprintf(text, sizeof text, "\\DATA\\DIR%05ld\\%-45s", i / 100, "");
  std::memcpy(record + path, text, 45);
  std::snprintf(text, sizeof text, "%8ld", (i * 7919) % 100000000);
  std::memcpy(record + size, text, 8);
  std::snprintf(text, sizeof text, "%04ld%02ld%02ld", 1990 + i % 30, 1 + i % 12, 1 + i % 28);
  std::memcpy(record + date, text, 8);
}

}  // namespace bench
