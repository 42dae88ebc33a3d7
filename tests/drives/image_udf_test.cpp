// UDF images read as drives: the images genisoimage and mkudffs make, as
// they are and damaged, and those TinyUdf writes (block sizes, metadata and
// sparable partitions, the reserve descriptor sequence).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disc_images.h"
#include "drives/image_tree.h"
#include "image_walk.h"
#include "scratch_dir.h"

namespace {

using disc_images::haveTool;
using disc_images::make;
using drives::DriveEntry;
using drives::openImageTree;
using image_walk::imageLines;

// UDF descriptors: the tag identifier of the descriptor at d, and whether
// its tag's checksum is right.
unsigned tagOf(const unsigned char* d) {
  return d[0] | unsigned{d[1]} << 8;
}
bool checksumRight(const unsigned char* d) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 16; ++i)
    if (i != 4) sum += d[i];
  return (sum & 0xFF) == d[4];
}
using disc_images::fixUdfTag;

// The offsets of the UDF file entries (tag 261) of directories (file type
// 4), root first.
std::vector<std::size_t> directoryEntries(const std::string& bytes) {
  std::vector<std::size_t> found;
  for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    auto* d = reinterpret_cast<const unsigned char*>(&bytes[at]);
    if (tagOf(d) == 261 && d[27] == 4) found.push_back(at);
  }
  return found;
}

// A directory's file entry whose extended attributes claim more than its
// block.
bool overlongAttributes(std::string& bytes, std::size_t which) {
  std::vector<std::size_t> directories = directoryEntries(bytes);
  if (directories.size() != 2) return false;
  auto* d = reinterpret_cast<unsigned char*>(&bytes[directories[which]]);
  const std::uint32_t length = 0x7FFFFFF0;
  std::memcpy(d + 168, &length, 4);
  fixUdfTag(d);
  return true;
}

// The directory "sub" led back to the root: its file identifier
// descriptor (tag 257) given the place (ICB) of the parent entry, which in
// a tree of one directory is the root's.
bool subLeadsToTheRoot(std::string& bytes) {
  auto* d = reinterpret_cast<unsigned char*>(bytes.data());
  std::size_t sub = 0, parent = 0;
  for (std::size_t at = 0; at + 64 <= bytes.size(); at += 4) {
    if (tagOf(d + at) != 257 || !checksumRight(d + at)) continue;
    unsigned characteristics = d[at + 18], nameLength = d[at + 19];
    std::size_t name = at + 38 + (d[at + 36] | unsigned{d[at + 37]} << 8);
    if (characteristics & 8) parent = at;
    if (nameLength == 4 && bytes.compare(name, 4, "\x08sub") == 0) sub = at;
  }
  if (sub == 0 || parent == 0) return false;
  std::memcpy(d + sub + 24, d + parent + 24, 6);  // logical block and partition
  fixUdfTag(d + sub);
  return true;
}

// Changes the file entry (tag 261) whose information length is 12345.
// Its tag is made right again where asked; else its CRC no longer matches
// what it holds, as after a stray write.
template <bool kFixTag>
bool changeFileEntry(std::string& bytes, void (*change)(unsigned char* d)) {
  bool patched = false;
  for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    auto* d = reinterpret_cast<unsigned char*>(&bytes[at]);
    std::uint64_t length = 0;
    std::memcpy(&length, d + 56, 8);
    if (tagOf(d) != 261 || length != 12345) continue;
    change(d);
    if (kFixTag) fixUdfTag(d);
    patched = true;
  }
  return patched;
}
void sizeOfTwoToTheSixtyThird(unsigned char* d) {
  std::uint64_t length = std::uint64_t{1} << 63;
  std::memcpy(d + 56, &length, 8);
}
void fortyYearsLater(unsigned char* d) {
  d[84 + 2] = static_cast<unsigned char>(d[84 + 2] + 40);
}
void thousandTimesTheSize(unsigned char* d) {
  std::uint64_t length = 12345000;
  std::memcpy(d + 56, &length, 8);
}
void noFileType(unsigned char* d) {
  d[27] = 0;
}

// Damaged UDF images, made by genisoimage and patched: each damage has its
// reason. A damaged subdirectory or entry is a line of the walk ("path:
// why") and the rest of the disc is read; a damaged root fails the image.
TEST(ImageTree, UdfDamageGivesItsReason) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  struct Damage {
    const char* label;
    std::vector<std::pair<const char*, std::size_t>> files;  // the tree: path, size
    bool (*patch)(std::string& bytes);
    std::string reason;  // the walk's line, or the failure of the whole image
    bool imageFails;     // the image cannot be opened at all
    std::string kept;    // the start of a line the walk still lists ("" none)
  };
  const Damage damages[] = {
      {"a subdirectory's file entry beyond its block",
       {{"sub/x.txt", 5}, {"y.txt", 6}},
       [](std::string& b) { return overlongAttributes(b, 1); },
       "\\: damaged entry: sub",
       false,
       "\\y.txt 6 "},
      {"the root's file entry beyond its block",
       {{"sub/x.txt", 5}, {"y.txt", 6}},
       [](std::string& b) { return overlongAttributes(b, 0); },
       "damaged image: the UDF root directory's file entry cannot be read",
       true,
       ""},
      {"a directory that leads back to the root",
       {{"sub/x.txt", 5}},
       subLeadsToTheRoot,
       "\\sub\\: damaged directory: it contains itself",
       false,
       "\\sub\\ "},
      {"a size of 2^63",
       {{"big.bin", 12345}},
       [](std::string& b) { return changeFileEntry<true>(b, sizeOfTwoToTheSixtyThird); },
       "\\: damaged entry: big.bin",
       false,
       ""},
      // A file entry changed after it was written: its tag is still
      // right, its CRC no longer is.
      {"a time 40 years later, the CRC not",
       {{"big.bin", 12345}, {"y.txt", 6}},
       [](std::string& b) { return changeFileEntry<false>(b, fortyYearsLater); },
       "\\: damaged entry: big.bin",
       false,
       "\\y.txt 6 "},
      {"a size 1,000 times larger, the CRC not",
       {{"big.bin", 12345}, {"y.txt", 6}},
       [](std::string& b) { return changeFileEntry<false>(b, thousandTimesTheSize); },
       "\\: damaged entry: big.bin",
       false,
       "\\y.txt 6 "},
      {"no file type, the CRC not",
       {{"big.bin", 12345}, {"y.txt", 6}},
       [](std::string& b) { return changeFileEntry<false>(b, noFileType); },
       "\\: damaged entry: big.bin",
       false,
       "\\y.txt 6 "},
      // No directory holds an entry of no type, whatever its CRC.
      {"no file type",
       {{"big.bin", 12345}, {"y.txt", 6}},
       [](std::string& b) { return changeFileEntry<true>(b, noFileType); },
       "\\: damaged entry: big.bin",
       false,
       "\\y.txt 6 "},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    ScratchDir s;
    for (const auto& [path, size] : damage.files) s.file(std::string("tree/") + path, size);
    ASSERT_TRUE(make("genisoimage -udf -o '" + s / "disc.iso" + "' '" + s / "tree" + "'"));
    std::string bytes = disc_images::readFile(s / "disc.iso");
    ASSERT_TRUE(disc_images::stripIsoSide(bytes));
    ASSERT_TRUE(damage.patch(bytes)) << "the descriptor to damage is not found";
    disc_images::writeFile(s / "disc.iso", bytes);
    if (damage.imageFails) {
      auto tree = openImageTree(s / "disc.iso");
      EXPECT_FALSE(tree);
      EXPECT_EQ(tree.why(), damage.reason);
      continue;
    }
    std::vector<std::string> lines = imageLines(s / "disc.iso");
    std::size_t expectedLines = damage.kept.empty() ? 1 : 2;
    ASSERT_EQ(lines.size(), expectedLines) << testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), damage.reason), lines.end())
        << testing::PrintToString(lines);
    if (!damage.kept.empty()) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(damage.kept, 0) == 0;
      })) << testing::PrintToString(lines);
    }
  }
}

// UDF times are 16-bit years: times after 2038 are kept whole (the file
// list's date field later holds them up to 2107-12-31).
TEST(ImageTree, UdfTimesAfter2038AreKept) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ScratchDir s;
  s.file("tree/a.bin", 1111);
  s.file("tree/b.bin", 2222);
  ASSERT_TRUE(make("genisoimage -udf -o '" + s / "disc.iso" + "' '" + s / "tree" + "'"));
  std::string bytes = disc_images::readFile(s / "disc.iso");
  ASSERT_TRUE(disc_images::stripIsoSide(bytes));
  // The file entries (tag 261) by their information length: a modification
  // time (at 84) of 2050-01-02 03:04:05 UTC and of 2200-01-02 03:04:05 UTC.
  int patched = 0;
  for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    auto* d = reinterpret_cast<unsigned char*>(&bytes[at]);
    std::uint64_t length = 0;
    std::memcpy(&length, d + 56, 8);
    if ((d[0] | d[1] << 8) != 261 || (length != 1111 && length != 2222)) continue;
    unsigned year = length == 1111 ? 2050 : 2200;
    const unsigned char time[12] = {0x00,
                                    0x10,
                                    static_cast<unsigned char>(year),
                                    static_cast<unsigned char>(year >> 8),
                                    1,
                                    2,
                                    3,
                                    4,
                                    5,
                                    0,
                                    0,
                                    0};
    std::memcpy(d + 84, time, sizeof time);
    fixUdfTag(d);
    ++patched;
  }
  ASSERT_EQ(patched, 2);
  disc_images::writeFile(s / "disc.iso", bytes);
  EXPECT_EQ(imageLines(s / "disc.iso"),
            (std::vector<std::string>{"\\a.bin 1111 2524705445", "\\b.bin 2222 7258215845"}));
}

// UDF images as no tool here writes them with files: blocks of 512 to 4096
// bytes, each with and without a metadata partition (as Blu-ray discs hold
// their directories) and a sparable partition whose first packet was moved
// (as on a rewritable disc); one file entry whose tag is wrong is that
// entry's warning, the rest of the disc is read. The main descriptor
// sequence damaged after its logical volume descriptor, the reserve one is
// read.
TEST(ImageTree, UdfBlockSizesAndPartitions) {
  using Entry = disc_images::TinyUdf::Entry;
  std::vector<Entry> root = {
      {"readme.txt", false, 10},
      {"docs", true, 0, {{"a.txt", false, 1}, {"deeper", true, 0, {{"b.txt", false, 5000000000}}}}},
      {"bad.txt", false, 3, {}, true},
      {"z.txt", false, 7}};
  const std::vector<std::string> expected = {"\\: damaged entry: bad.txt",
                                             "\\docs\\ 961072200",
                                             "\\docs\\a.txt 1 961072200",
                                             "\\docs\\deeper\\ 961072200",
                                             "\\docs\\deeper\\b.txt 5000000000 961072200",
                                             "\\readme.txt 10 961072200",
                                             "\\z.txt 7 961072200"};
  ScratchDir s;
  for (std::uint32_t block : {512u, 1024u, 2048u, 4096u}) {
    for (bool metadata : {false, true}) {
      for (bool sparable : {false, true}) {
        // Two maps of 64 bytes do not fit a logical volume descriptor of
        // 512 bytes (Linux refuses such a disc too).
        if (block == 512 && metadata && sparable) continue;
        SCOPED_TRACE(std::to_string(block) + (metadata ? " with metadata" : "") +
                     (sparable ? " sparable" : ""));
        disc_images::TinyUdf udf(block, metadata, sparable);
        std::string bytes = udf.image(root);
        disc_images::writeFile(s / "udf.img", bytes);
        EXPECT_EQ(imageLines(s / "udf.img"), expected);
        if (metadata || sparable) continue;
        bytes[disc_images::TinyUdf::kMainSequence + block] ^= 1;
        disc_images::writeFile(s / "udf.img", bytes);
        EXPECT_EQ(imageLines(s / "udf.img"), expected) << "through the reserve sequence";
      }
    }
  }
}

// Empty UDF images as mkudffs makes them, for each revision and block size
// it writes (UDF 2.50 and 2.60 only for write-once media, with a virtual
// allocation table; rewritable media with a sparable partition): each
// opens with an empty root.
TEST(ImageTree, MkudffsImagesOfEveryRevisionOpen) {
  if (!haveTool("mkudffs")) GTEST_SKIP() << "mkudffs (udftools) is not installed";
  ScratchDir s;
  const char* kinds[] = {"hd 1.02 2048",   "hd 1.50 2048",   "hd 2.01 2048",  "hd 2.01 512",
                         "hd 2.01 1024",   "hd 2.01 4096",   "dvd 2.01 2048", "cdr 1.50 2048",
                         "dvdr 2.50 2048", "bdr 2.50 2048",  "bdr 2.60 2048", "cdr 2.60 2048",
                         "cdrw 2.01 2048", "dvdrw 2.01 2048"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    std::string media, revision, block;
    std::istringstream(kind) >> media >> revision >> block;
    std::string image = s / ("udf-" + media + "-" + revision + "-" + block + ".img");
    ASSERT_EQ(::truncate(image.c_str(), 0), -1);
    disc_images::writeFile(image, "");
    ASSERT_EQ(::truncate(image.c_str(), 8 << 20), 0);
    ASSERT_TRUE(make("mkudffs --media-type=" + media + " --udfrev=" + revision +
                     " --blocksize=" + block + " '" + image + "'"));
    auto tree = openImageTree(image);
    ASSERT_TRUE(tree) << tree.why();
    std::vector<DriveEntry> entries;
    platform::Result<void> read = (*tree)->list(entries);
    EXPECT_TRUE(read) << read.why();
    EXPECT_TRUE(entries.empty());
  }
}

}  // namespace
