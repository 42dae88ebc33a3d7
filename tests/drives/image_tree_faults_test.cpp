// Disc images that are damaged, cut short or loop, and stops while one is
// read: each ends with a reason or the entries it holds, never a hang, and
// no file's contents are read.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "disc_images.h"
#include "drives/image_tree.h"
#include "image_walk.h"
#include "platform/stop_request.h"
#include "scratch_dir.h"

namespace {

using disc_images::authoringCommand;
using disc_images::haveTool;
using disc_images::make;
using disc_images::TinyIso;
using drives::openImageTree;
using image_walk::imageLines;
using image_walk::walk;

// Images that no authoring tool makes: each is refused or read, with a
// reason, and never crashes, hangs or takes memory beyond its size.
TEST(ImageTree, DamagedImagesGiveAReason) {
  ScratchDir s;
  struct Case {
    const char* label;
    std::string bytes;
    const char* why;  // part of the reason given
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", "", "not an ISO 9660 or UDF disc image"});
  cases.push_back({"zeros", std::string(1 << 20, '\0'), "not an ISO 9660 or UDF disc image"});
  {
    // The primary descriptor alone: its root directory lies past the end.
    TinyIso iso;
    std::string bytes = iso.image().substr(0, 17 * 2048);
    cases.push_back({"truncated", bytes, "damaged image"});
  }
  {
    // 10,000 nested directories, one sector each.
    TinyIso iso;
    const std::uint32_t levels = 10000;
    for (std::uint32_t i = 0; i < levels; ++i) {
      std::uint32_t at = TinyIso::kRoot + i;
      std::vector<TinyIso::Record> inner;
      if (i + 1 < levels) inner.push_back({"D", at + 1, 2048, true});
      iso.directory(at, i == 0 ? at : at - 1, inner);
    }
    cases.push_back({"10,000 levels", iso.image(), "damaged image"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    disc_images::writeFile(s / "bad.iso", c.bytes);
    auto tree = openImageTree(s / "bad.iso");
    EXPECT_FALSE(tree);
    EXPECT_NE(tree.why().find(c.why), std::string::npos) << tree.why();
  }
}

// Directory records that point back at a directory above: each directory
// is read once, and one that comes round again cannot be read.
TEST(ImageTree, LoopsInDirectoryRecordsEnd) {
  ScratchDir s;
  TinyIso iso;
  iso.directory(TinyIso::kRoot, TinyIso::kRoot,
                {{"SELF", TinyIso::kRoot, 2048, true}, {"SUB", 30, 2048, true}});
  iso.directory(30, TinyIso::kRoot,
                {{"BACK", TinyIso::kRoot, 2048, true}, {"X.TXT;1", 40, 7, false}});
  iso.reserve(41);
  disc_images::writeFile(s / "loop.iso", iso.image());
  EXPECT_EQ(
      imageLines(s / "loop.iso"),
      (std::vector<std::string>{
          "\\SELF\\ 961072200", "\\SELF\\: damaged directory: it contains itself",
          "\\SUB\\ 961072200", "\\SUB\\BACK\\ 961072200",
          "\\SUB\\BACK\\: damaged directory: it contains itself", "\\SUB\\X.TXT 7 961072200"}));
}

// A volume descriptor whose root directory claims 1.9 GB in an image of a
// few kilobytes: the reader is given no more than the image holds (it
// would reserve what the descriptor claims), and the root lists what the
// image holds of it, saying that the rest is missing.
TEST(ImageTree, RootSizeBeyondTheImageIsBoundedByIt) {
  ScratchDir s;
  TinyIso iso;
  iso.directory(TinyIso::kRoot, TinyIso::kRoot, {{"A.TXT;1", 30, 5, false}});
  iso.reserve(31);
  std::string bytes = iso.image();
  const std::uint32_t claimed = 1946159104;
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[16 * 2048 + 166 + i] = static_cast<char>(claimed >> (8 * i));
    bytes[16 * 2048 + 173 - i] = static_cast<char>(claimed >> (8 * i));
  }
  disc_images::writeFile(s / "big-root.iso", bytes);
  EXPECT_EQ(imageLines(s / "big-root.iso"),
            (std::vector<std::string>{"\\: damaged directory: it runs past the end of the image",
                                      "\\A.TXT 5 961072200"}));
}

// An image cut short anywhere (an incomplete copy or download) is never
// read as a whole disc: where entries are missing, the image cannot be
// opened or their directory (or one above) says that it cannot be read
// whole. Cuts fall at the start of each sector and inside it, where a
// directory's records or the padding after them stand.
TEST(ImageTree, ACutImageNeverLosesEntriesSilently) {
  if (!haveTool("xorriso") || !haveTool("genisoimage"))
    GTEST_SKIP() << "xorriso or genisoimage is not installed";
  ScratchDir s;
  // Directories of several sectors of records, and long Rock Ridge names
  // (continuation areas).
  for (std::size_t d = 0; d < 3; ++d)
    for (std::size_t f = 0; f < 60; ++f)
      s.file("tree/dir" + std::to_string(d) + "/" + std::string(30 + f % 3 * 30, 'n') +
                 std::to_string(f) + ".txt",
             1);
  const char* commands[] = {"xorriso -as mkisofs -R -J -o %I %T",
                            "genisoimage -J -joliet-long -o %I %T", "genisoimage -R -o %I %T"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(make(authoringCommand(command, s / "whole.iso", s / "tree")));
    std::string whole = disc_images::readFile(s / "whole.iso");
    std::vector<std::string> expected = imageLines(s / "whole.iso");
    ASSERT_EQ(expected.size(), 183u);
    int opened = 0;
    // The 180 files' contents, a sector each, come after the records.
    std::size_t records = whole.size() - 180 * 2048;
    for (std::size_t cut = 17 * 2048; cut < records;
         cut += cut % 2048 == 0 ? std::size_t{1500} : std::size_t{548}) {
      SCOPED_TRACE(cut);
      disc_images::writeFile(s / "cut.iso", whole.substr(0, cut));
      auto tree = openImageTree(s / "cut.iso");
      if (!tree) continue;
      ++opened;
      std::vector<std::string> lines;
      walk(**tree, "\\", lines);
      std::vector<std::string> warned;  // the directories that say they are not whole
      for (const std::string& line : lines)
        if (std::size_t at = line.find(": damaged"); at != std::string::npos)
          warned.push_back(line.substr(0, at));
      for (const std::string& line : expected) {
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
        EXPECT_TRUE(std::any_of(warned.begin(), warned.end(),
                                [&](const std::string& dir) { return line.rfind(dir, 0) == 0; }))
            << line << " is missing, and no directory of its path says so";
      }
    }
    EXPECT_GT(opened, 0);
  }
}

// The directory records are read, the file contents never: an image of a
// few megabytes of contents is opened by reading a small part of it.
TEST(ImageTree, FileContentsAreNeverRead) {
  if (!haveTool("xorriso") || !haveTool("genisoimage"))
    GTEST_SKIP() << "xorriso or genisoimage is not installed";
  ScratchDir s;
  for (int i = 0; i < 8; ++i) s.file("tree/d" + std::to_string(i) + "/big.bin", 1 << 20);
  ASSERT_TRUE(make("xorriso -as mkisofs -R -J -o '" + s / "iso.iso" + "' '" + s / "tree" + "'"));
  ASSERT_TRUE(make("genisoimage -udf -o '" + s / "udf.iso" + "' '" + s / "tree" + "'"));
  for (const char* image : {"iso.iso", "udf.iso"}) {
    SCOPED_TRACE(image);
    drives::ImageReadFigures figures;
    auto tree = openImageTree(s / image, &figures);
    ASSERT_TRUE(tree) << tree.why();
    EXPECT_GT(figures.imageSize, 8u << 20);
    EXPECT_GT(figures.bytesRead, 0u);
    EXPECT_LT(figures.bytesRead, 2u << 20);
    EXPECT_EQ(figures.entries, 17u);  // the root, 8 directories, 8 files
  }
}

// Continuation areas that lead back into their own block, two of them in
// turn, and one beyond the end of the image: each record lists with the
// names read from the entries before, the image opens, and its directory
// says that the entries cannot all be read.
TEST(ImageTree, RockRidgeContinuationLoopsEnd) {
  ScratchDir s;
  TinyIso iso;
  // The root's records at sector 20; two continuation areas in sector 30,
  // each pointing at the other.
  std::string area(2048, '\0');
  std::string first = TinyIso::nm("loop") + TinyIso::ce(30, 100, 100);
  std::string second = TinyIso::ce(30, 0, 100);
  area.replace(0, first.size(), first);
  area.replace(100, second.size(), second);
  iso.directory(TinyIso::kRoot, TinyIso::kRoot,
                {{"A.;1", 40, 3, false, TinyIso::px(0100644, 1) + TinyIso::ce(30, 0, 100)},
                 {"B.;1", 41, 4, false, TinyIso::px(0100644, 2) + TinyIso::nm("plain")},
                 {"SUB", 31, 2048, true, TinyIso::nm("sub")}},
                TinyIso::rockRidgeRoot());
  iso.directory(31, TinyIso::kRoot,
                {{"C.;1", 42, 5, false,
                  TinyIso::px(0100644, 3) + TinyIso::nm("c") + TinyIso::ce(9999, 0, 100)}});
  std::string bytes = iso.image();
  bytes.resize(43 * 2048, '\0');
  bytes.replace(30 * 2048, 2048, area);
  disc_images::writeFile(s / "ce.iso", bytes);
  const std::string why =
      ": damaged directory: the Rock Ridge entries of a record cannot all be read";
  EXPECT_EQ(
      imageLines(s / "ce.iso"),
      (std::vector<std::string>{"\\" + why, "\\loop 3 961072200", "\\plain 4 961072200",
                                "\\sub\\ 961072200", "\\sub\\" + why, "\\sub\\c 5 961072200"}));
}

// A stop request ends the reading of an image at once, with no tree.
TEST(ImageTree, AStopRequestEndsTheReading) {
  ScratchDir s;
  TinyIso iso;
  iso.directory(TinyIso::kRoot, TinyIso::kRoot, {{"A.TXT;1", 30, 5, false}});
  iso.reserve(31);
  disc_images::writeFile(s / "disc.iso", iso.image());
  platform::requestStop(SIGTERM);
  auto stopped = openImageTree(s / "disc.iso");
  platform::clearStopRequest();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(stopped.why(), "stopped");
  auto tree = openImageTree(s / "disc.iso");
  EXPECT_TRUE(tree) << tree.why();
}

}  // namespace
