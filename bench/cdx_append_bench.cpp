// Appends 1,000,000 records with random 12-character keys to a table's
// FILENAME tag, one recordWritten each, as the indexer does. Reports the
// time per append over the first 10,000 and over the last 10,000 records,
// the peak memory, and the index size against a rebuild of the same keys.
//
// Goals: last/first time per append <= 1.3; appended size <= 1.5 x rebuilt.
// Usage: cdx_append_bench [records] [directory]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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
  static void make(long recno, char* buf) {
    std::mt19937_64 rng(uint64_t(recno) * 0x9E3779B97F4A7C15ull);
    buf[0] = ' ';
    for (int i = 1; i <= 12; ++i) buf[i] = char('!' + rng() % 94);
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

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const std::string path = dir + "/cdx_append_bench.cdx";
  const long window = 10000;
  GeneratedSource source;
  int error = 0;
  auto index = engine::Index::create(source, path, {{"FILENAME", "FILENAME", "", false, false}},
                                     error);
  if (!index) {
    std::fprintf(stderr, "create failed: %d\n", error);
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  double firstWindow = 0, lastWindow = 0;
  long memoryAt10k = 0;
  char image[13];
  auto start = Clock::now();
  for (long recno = 1; recno <= total; ++recno) {
    if (recno == total - window + 1) start = Clock::now();
    GeneratedSource::make(recno, image);
    source.count = recno;
    if ((error = index->recordWritten(recno, nullptr, image)) != 0) {
      std::fprintf(stderr, "append %ld failed: %d\n", recno, error);
      return 1;
    }
    if (recno == window) {
      firstWindow = std::chrono::duration<double>(Clock::now() - start).count();
      memoryAt10k = peakKb();
    }
  }
  lastWindow = std::chrono::duration<double>(Clock::now() - start).count();
  index->flush();
  const auto appended = std::filesystem::file_size(path);
  const long memoryAtEnd = peakKb();
  index->rebuild();
  const auto rebuilt = std::filesystem::file_size(path);
  std::printf("records %ld\n", total);
  std::printf("per append, first %ld: %.3f us; last %ld: %.3f us; ratio %.2f (goal <= 1.3)\n",
              window, firstWindow / window * 1e6, window, lastWindow / window * 1e6,
              lastWindow / firstWindow);
  std::printf("peak memory after %ld: %ld KB; after appends: %ld KB\n", window, memoryAt10k,
              memoryAtEnd);
  std::printf("index size appended %llu, rebuilt %llu, ratio %.2f (goal <= 1.5)\n",
              (unsigned long long)appended, (unsigned long long)rebuilt,
              double(appended) / double(rebuilt));
  index.reset();
  std::filesystem::remove(path);
  return 0;
}
