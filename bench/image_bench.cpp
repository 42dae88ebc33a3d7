// Walking a disc image directly against walking the same tree as a host
// directory, in the same run: a tree of N files in N/20 directories (20 per
// directory, a few levels deep), made once with xorriso into an ISO 9660
// image with Rock Ridge and Joliet, and kept in $BENCH_DATA (else the
// temporary directory) for later runs.
//
// Figures (counters): directory_seconds and image_seconds (the best of three
// whole walks, list and enter, each after one walk to warm the page cache),
// ratio (image over directory), image_bytes, bytes_read (what the image
// reader read: the volume descriptors and the directory records, not the
// file contents), read_share (bytes_read over image_bytes) and peak_mib.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "drives/drive_tree.h"
#include "drives/image_tree.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Files of 1 to 2047 bytes: each takes one sector of the image, so the
// image is mostly file contents, as a real disc is.
bool makeTree(const fs::path& root, long files) {
  long dirs = std::max(1L, files / 20);
  std::vector<fs::path> paths{root};
  fs::create_directories(root);
  for (long i = 1; i < dirs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DIR%05ld", i);
    paths.push_back(paths[static_cast<std::size_t>((i - 1) / 20)] / name);
    fs::create_directory(paths.back());
  }
  std::string bytes(2048, 'x');
  for (long n = 0; n < files; ++n) {
    static const char* const kinds[] = {"TXT", "DAT", "EXE", "DOC"};
    char name[32];
    std::snprintf(name, sizeof name, "F%06ld.%s", n, kinds[n % 4]);
    std::ofstream out(paths[static_cast<std::size_t>(n % dirs)] / name, std::ios::binary);
    out.write(bytes.data(), 1 + n * 13 % 2047);
    if (!out) return false;
  }
  return true;
}

long walk(drives::DriveTree& tree) {
  std::vector<drives::DriveEntry> entries;
  tree.list(entries);
  long files = 0;
  for (const drives::DriveEntry& e : entries) {
    if (!e.isDirectory) {
      ++files;
      continue;
    }
    if (!tree.enter(e)) continue;
    files += walk(tree);
    tree.leave();
  }
  return files;
}

void BM_ImageAgainstDirectoryWalk(benchmark::State& state) {
  long files = state.range(0);
  const char* data = std::getenv("BENCH_DATA");
  fs::path base = data != nullptr ? fs::path(data) : fs::temp_directory_path();
  fs::path tree = base / ("image-tree-" + std::to_string(files));
  fs::path image = base / ("image-tree-" + std::to_string(files) + ".iso");
  fs::path done = base / ("image-tree-" + std::to_string(files) + ".done");
  if (!fs::exists(done)) {
    std::error_code ignored;
    fs::remove_all(tree, ignored);
    fs::remove(image, ignored);
    std::string command = "xorriso -as mkisofs -R -J -quiet -o '" + image.string() + "' '" +
                          tree.string() + "' > /dev/null 2>&1";
    if (!makeTree(tree, files) || std::system(command.c_str()) != 0) {
      state.SkipWithError("cannot make the tree and its image (is xorriso installed?)");
      return;
    }
    std::ofstream(done) << "ok\n";
  }
  ::setenv("CDINDEX_DRIVE_Q", tree.c_str(), 1);

  double directoryBest = 1e9, imageBest = 1e9;
  drives::ImageReadFigures figures;
  long directoryFiles = 0, imageFiles = 0;
  for (auto _ : state) {
    for (int round = 0; round < 4; ++round) {
      Clock::time_point start = Clock::now();
      auto directory = drives::openDrive('Q', 0);
      if (!directory) {
        state.SkipWithError(directory.why().c_str());
        return;
      }
      directoryFiles = walk(**directory);
      double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (round > 0) directoryBest = std::min(directoryBest, seconds);

      start = Clock::now();
      auto disc = drives::openImageTree(image.string(), &figures);
      if (!disc) {
        state.SkipWithError(disc.why().c_str());
        return;
      }
      imageFiles = walk(**disc);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (round > 0) imageBest = std::min(imageBest, seconds);
    }
  }
  if (directoryFiles != files || imageFiles != files) {
    state.SkipWithError("the walks did not meet every file");
    return;
  }
  state.counters["directory_seconds"] = directoryBest;
  state.counters["image_seconds"] = imageBest;
  state.counters["ratio"] = imageBest / directoryBest;
  state.counters["image_bytes"] = static_cast<double>(figures.imageSize);
  state.counters["bytes_read"] = static_cast<double>(figures.bytesRead);
  state.counters["read_share"] =
      static_cast<double>(figures.bytesRead) / static_cast<double>(figures.imageSize);
  state.counters["peak_mib"] = bench::peakMemoryMib();
}

}  // namespace

BENCHMARK(BM_ImageAgainstDirectoryWalk)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
