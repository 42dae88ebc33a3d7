// Reading a file list from end to end, as the search index does when it
// takes in a new list or builds itself anew over every list: the records of
// a list of N file-list records, each live record's FILENAME, PATH, SIZE and
// DATE handed to the caller (search::readFileList, over the tables layer's
// TableScan, the engine's own scan).
//
// Figures (counters): ns_per_record and mib_per_second (of the table file).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "search/file_list.h"

namespace {

using Clock = std::chrono::steady_clock;

// A file list of count records, made once per size in the scratch directory.
void makeList(benchmark::State& state, long count) {
  auto table = bench::createTable("LIST.DBF", bench::fileListFields());
  if (!table) {
    state.SkipWithError("create failed");
    return;
  }
  bench::FileListRecord layout(*table);
  for (long i = 0; i < count; ++i) {
    if (!table->appendStart().ok()) {
      state.SkipWithError("append failed");
      return;
    }
    layout.fill(table->record(), i);
    if (i % 97 == 0) table->record()[0] = '*';  // a few deleted records
    if (!table->append().ok()) {
      state.SkipWithError("append failed");
      return;
    }
  }
  if (!table->close().ok()) state.SkipWithError("close failed");
}

void BM_FileListScan(benchmark::State& state) {
  long count = state.range(0);
  bench::ScratchDirectory dir;
  makeList(state, count);
  std::uint64_t bytes = std::filesystem::file_size("LIST.DBF");
  double seconds = 0;
  for (auto _ : state) {
    std::uint64_t records = 0, characters = 0;
    Clock::time_point start = Clock::now();
    std::string why;
    bool begun = false;
    bool read = search::readFileList(
        "LIST.DBF", [](const search::ListStamp&) {},
        [&](const search::Record& record) {
          if (record.folder) return;
          ++records;
          characters +=
              record.name.size() + record.path.size() + record.size.size() + record.date.size();
        },
        why, begun);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!read) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(characters);
    benchmark::DoNotOptimize(records);
  }
  double perRun = seconds / static_cast<double>(state.iterations());
  state.counters["ns_per_record"] = perRun * 1e9 / static_cast<double>(count);
  state.counters["mib_per_second"] = static_cast<double>(bytes) / perRun / (1 << 20);
}

BENCHMARK(BM_FileListScan)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
