#pragma once
// What the engine benchmarks share: a scratch directory to work in, the
// process's peak memory, and the file-list record layout.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "tables/engine/engine.h"

namespace bench {

// Makes an empty scratch directory and works in it until the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::string previous_;
  std::string path_;
};

// Creates the table at path (replacing one there); none on failure.
std::unique_ptr<engine::Table> createTable(const std::string& path,
                                           const std::vector<engine::FieldSpec>& fields,
                                           const std::vector<engine::TagSpec>* tags = nullptr,
                                           engine::OpenOptions options = {});

// The process's peak resident memory so far, in MiB.
double peakMemoryMib();

// FILENAME C12, PATH C45, SIZE N8, DATE D8: the indexer's file lists.
std::vector<engine::FieldSpec> fileListFields();

// Fills a record of a file-list table with the i-th made-up file; the name
// is the 12 characters given, else made from i.
struct FileListRecord {
  unsigned name, path, size, date;  // field offsets in the record
  explicit FileListRecord(engine::Table& table);
  void fill(char* record, long i, const char* givenName = nullptr) const;
};

}  // namespace bench
