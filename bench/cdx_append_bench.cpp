// Appends 1,000,000 records with random 12-character keys to a table's
// FILENAME tag, one recordWritten each, as the indexer does. Reports the
// time per append at 10,000 records and at the end (each the average over
// the last tenth of the appends up to that count: 9,001-10,000 and
// 900,001-1,000,000), the peak memory, and the index size against a rebuild
// of the same keys.
//
// This drives the index alone (records are generated, no table file), so
// the figures are the index's own. Counters: us_at_10k, us_at_end, ratio
// (goal <= 1.3), appended_bytes, rebuilt_bytes, size_ratio (goal <= 1.5),
// peak_kb_at_10k, peak_kb_at_end.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/engine/index.h"

namespace {

// Records are made from their number, so the source holds no table in memory.
class GeneratedSource : public engine::RecordSource {
 public:
  const std::vector<engine::FieldLayout>& layout() override { return layout_; }
  unsigned recordWidth() override { return 13; }
  int readRecord(long recno, char* buf) override {
    make(recno, buf);
    return 0;
  }
  long recordCount() override { return count; }
  // A key from the record number by splitmix64: cheap, so that the timing
  // is the index's.
  static void make(long recno, char* buf) {
    uint64_t x = uint64_t(recno);
    buf[0] = ' ';
    for (int i = 1; i <= 12; i += 6) {
      x += 0x9E3779B97F4A7C15ull;
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      for (int j = 0; j < 6; ++j, z /= 94) buf[i + j] = char('!' + z % 94);
    }
  }
  long count = 0;

 private:
  std::vector<engine::FieldLayout> layout_{{"FILENAME", 'C', 1, 12, 0}};
};

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_CdxIndexAppend(benchmark::State& state) {
  const long total = long(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / "cdx_append_bench.cdx").string();
  const long early = std::min(10000L, total);
  for (auto _ : state) {
    GeneratedSource source;
    int error = 0;
    auto index =
        engine::Index::create(source, path, {{"FILENAME", "FILENAME", "", false, false}}, error);
    if (!index) {
      state.SkipWithError("create failed");
      return;
    }
    using Clock = std::chrono::steady_clock;
    double atEarly = 0, atEnd = 0;
    long memoryEarly = 0;
    char image[13];
    auto start = Clock::now();
    for (long recno = 1; recno <= total; ++recno) {
      if (recno == early - early / 10 + 1 || recno == total - total / 10 + 1) start = Clock::now();
      GeneratedSource::make(recno, image);
      source.count = recno;
      if (index->recordWritten(recno, nullptr, image) != 0) {
        state.SkipWithError("append failed");
        return;
      }
      if (recno == early) {
        atEarly = std::chrono::duration<double>(Clock::now() - start).count() / double(early / 10);
        memoryEarly = peakKb();
      }
    }
    atEnd = std::chrono::duration<double>(Clock::now() - start).count() / double(total / 10);
    index->flush();
    const double appended = double(std::filesystem::file_size(path));
    const long memoryEnd = peakKb();
    index->rebuild();
    const double rebuilt = double(std::filesystem::file_size(path));
    index.reset();
    std::filesystem::remove(path);
    state.counters["us_at_10k"] = atEarly * 1e6;
    state.counters["us_at_end"] = atEnd * 1e6;
    state.counters["ratio"] = atEnd / atEarly;
    state.counters["appended_bytes"] = appended;
    state.counters["rebuilt_bytes"] = rebuilt;
    state.counters["size_ratio"] = appended / rebuilt;
    state.counters["peak_kb_at_10k"] = double(memoryEarly);
    state.counters["peak_kb_at_end"] = double(memoryEnd);
  }
}
BENCHMARK(BM_CdxIndexAppend)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
