// Reads a disc image made of fuzzed bytes with both readers and reads its
// label (from the same reading of its descriptors), in this process
// (openImageTree runs the readers in a child, where the sanitizers could
// not report a fault to the fuzzer), then opens it as the program does and
// walks its whole tree. The input is the image after its first 32 KiB (the
// system area, which no reader looks at; zeros here), so that short inputs
// reach the volume descriptors. Any outcome but a crash, a hang, a walk
// that does not end or an unbounded allocation is acceptable.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drives/image_parts.h"
#include "drives/image_tree.h"
#include "drives/volume_label.h"

namespace {

constexpr std::size_t kSystemArea = 32 * 1024;
std::string imagePath;

std::size_t walk(drives::DriveTree& tree, std::size_t steps, std::size_t limit, int depth) {
  std::vector<drives::DriveEntry> entries;
  tree.list(entries);
  for (const drives::DriveEntry& e : entries) {
    if (++steps > limit || depth > drives::kMaxImageDepth + 1) std::abort();
    if (!e.isDirectory || !tree.enter(e)) continue;
    steps = walk(tree, steps, limit, depth + 1);
    tree.leave();
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In the temporary directory: a run that ends in a crash leaves its file
  // there, not in the checkout.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "image_read_fuzz_XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) std::abort();
  ::close(fd);
  imagePath = pattern;
  std::atexit([] { ::unlink(imagePath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::open(imagePath.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  std::string zeros(kSystemArea, '\0');
  if (::write(fd, zeros.data(), zeros.size()) != static_cast<ssize_t>(zeros.size()) ||
      ::write(fd, data, size) != static_cast<ssize_t>(size))
    std::abort();
  ::close(fd);
  std::string why;
  int image = ::open(imagePath.c_str(), O_RDONLY);
  if (image < 0) std::abort();
  std::uint64_t imageSize = kSystemArea + size;
  for (auto read : {drives::image::readIso, drives::image::readUdf}) {
    drives::image::TreeBuilder inProcess(imageSize);
    if (read(imagePath, image, imageSize, inProcess, why)) inProcess.finish();
  }
  ::close(image);
  if (auto volume = drives::readImageVolume(imagePath); volume && volume->label.size() > 512)
    std::abort();  // no descriptor holds a label that long
  // The child process costs a fork per input: one input in sixteen (by its
  // size, so that a finding replays) goes the program's whole way.
  if (size % 16 != 0) return 0;
  auto tree = drives::openImageTree(imagePath);
  // Every entry takes a directory record of at least 33 bytes.
  if (tree) walk(**tree, 0, (kSystemArea + size) / 33 + 16, 0);
  return 0;
}
