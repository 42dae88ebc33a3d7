// Appending file-list records: the engine against writing the same bytes
// through one buffer, and the cost of keeping a FILENAME tag current.
//
// Figures (counters): seconds, peak_mib (the process's peak resident memory
// after the appends; run one size per process to compare sizes), and for
// the index us_first_10k / us_last_10k (microseconds per append over the
// first and the last 10,000 appends), cdx_bytes and reindexed_bytes.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/file.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Appends count file-list records, with random names when `random` is
// given. Per-append times of the first and last 10,000 go to the counters.
bool appendFileList(benchmark::State& state, engine::Table& table, long count,
                    std::mt19937* random) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  char name[12];
  bench::FileListRecord layout(table);
  long window = std::min<long>(10000, count);
  Clock::time_point start = Clock::now(), lastStart = start;
  double first = 0;
  for (long i = 0; i < count; ++i) {
    if (i == window) first = secondsSince(start);
    if (i == count - window) lastStart = Clock::now();
    if (random) {
      for (char& c : name) c = letters[(*random)() % (sizeof letters - 1)];
    }
    if (!table.appendStart().ok()) {
      state.SkipWithError("appendStart failed");
      return false;
    }
    layout.fill(table.record(), i, random ? name : nullptr);
    if (!table.append().ok()) {
      state.SkipWithError("append failed");
      return false;
    }
  }
  if (count == window) first = secondsSince(start);
  state.counters["us_first_10k"] = first * 1e6 / static_cast<double>(window);
  state.counters["us_last_10k"] = secondsSince(lastStart) * 1e6 / static_cast<double>(window);
  return true;
}

void BM_FileListAppend(benchmark::State& state) {
  long count = state.range(0);
  bench::ScratchDirectory dir;
  for (auto _ : state) {
    auto fields = bench::fileListFields();
    Clock::time_point start = Clock::now();
    auto table = bench::createTable("LIST.DBF", fields);
    if (!table) {
      state.SkipWithError("create failed");
      return;
    }
    if (!appendFileList(state, *table, count, nullptr)) return;
    if (!table->close().ok()) state.SkipWithError("close failed");
    state.counters["seconds"] = secondsSince(start);
  }
  state.counters["peak_mib"] = bench::peakMemoryMib();
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size("LIST.DBF"));
}

// The same bytes as the engine writes, made in memory and written through
// one 1 MiB buffer, then synced as the engine's close does.
void BM_FileListBufferedWrite(benchmark::State& state) {
  long count = state.range(0);
  bench::ScratchDirectory dir;
  std::string header;
  unsigned width;
  bench::FileListRecord* layout = nullptr;
  {
    auto fields = bench::fileListFields();
    auto table = bench::createTable("SHAPE.DBF", fields);
    if (!table) {
      state.SkipWithError("create failed");
      return;
    }
    layout = new bench::FileListRecord(*table);
    width = table->recWidth();
    (void)table->close();
    std::ifstream in("SHAPE.DBF", std::ios::binary);
    header.assign(std::istreambuf_iterator<char>(in), {});
    if (!header.empty() && header.back() == 0x1A) header.pop_back();
  }
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    platform::File out;
    if (!out.open("LIST.DBF", platform::File::Mode::kCreateTruncate)) {
      state.SkipWithError("open failed");
      break;
    }
    std::vector<char> buffer;
    buffer.reserve(1u << 20);
    uint64_t offset = 0;
    auto flush = [&] {
      bool ok = out.writeAt(offset, buffer.data(), buffer.size()).ok();
      offset += buffer.size();
      buffer.clear();
      return ok;
    };
    std::string count32(4, '\0');
    for (size_t b = 0; b < 4; ++b) count32[b] = static_cast<char>((count >> (8 * b)) & 0xFF);
    header.replace(4, 4, count32);
    buffer.insert(buffer.end(), header.begin(), header.end());
    std::vector<char> record(width, ' ');
    bool ok = true;
    for (long i = 0; i < count && ok; ++i) {
      layout->fill(record.data(), i);
      if (buffer.size() + width > buffer.capacity()) ok = flush();
      buffer.insert(buffer.end(), record.begin(), record.end());
    }
    buffer.push_back(0x1A);
    if (!ok || !flush() || !out.sync()) state.SkipWithError("write failed");
    out.close();
    state.counters["seconds"] = secondsSince(start);
  }
  delete layout;
  state.counters["peak_mib"] = bench::peakMemoryMib();
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size("LIST.DBF"));
}

// Random 12-character names, appended to a table with a FILENAME tag; then
// the index is rebuilt to compare its size with the appended one.
void BM_CdxAppend(benchmark::State& state) {
  long count = state.range(0);
  bench::ScratchDirectory dir;
  std::mt19937 random(12);
  for (auto _ : state) {
    auto fields = bench::fileListFields();
    std::vector<engine::TagSpec> tags = {{"FILENAME", "FILENAME", "", false, false}};
    Clock::time_point start = Clock::now();
    auto table = bench::createTable("LIST.DBF", fields, &tags);
    if (!table) {
      state.SkipWithError("create failed");
      return;
    }
    if (!appendFileList(state, *table, count, &random)) return;
    if (!table->close().ok()) state.SkipWithError("close failed");
    state.counters["seconds"] = secondsSince(start);
    state.counters["peak_mib"] = bench::peakMemoryMib();
  }
  state.counters["cdx_bytes"] = static_cast<double>(std::filesystem::file_size("LIST.CDX"));
  std::unique_ptr<engine::Table> table;
  if (!engine::open("LIST.DBF", {}, table).ok() || !table->reindex().ok() || !table->close().ok()) {
    state.SkipWithError("reindex failed");
    return;
  }
  state.counters["reindexed_bytes"] = static_cast<double>(std::filesystem::file_size("LIST.CDX"));
}

}  // namespace

BENCHMARK(BM_FileListAppend)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FileListBufferedWrite)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_CdxAppend)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
