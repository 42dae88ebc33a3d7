// Disc images read as drives: ISO 9660 with Rock Ridge and Joliet, what
// every image shares (damage, stops, figures, listing in parts). UDF in
// image_udf_test.cpp.
#include "drives/image_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "disc_images.h"
#include "image_walk.h"
#include "platform/stop_request.h"
#include "scratch_dir.h"

namespace {

using disc_images::haveTool;
using disc_images::make;
using disc_images::TinyIso;
using drives::DriveEntry;
using drives::DriveTree;
using drives::openImageTree;
using image_walk::hostLines;
using image_walk::imageLines;
using image_walk::setTime;
using image_walk::walk;

// A small tree with what a disc usually holds: long, mixed-case and
// non-ASCII names, names beginning with "." (listed as any other), an
// empty file and directory, an old date. Directory times are set last.
void makeTree(const ScratchDir& s) {
  setTime(s.file("tree/README.TXT", 6), 981173107);
  setTime(s.file("tree/Mixed Case Name.text", 100), 1000000000);
  setTime(s.file("tree/caf\xC3\xA9 cr\xC3\xA8me.txt", 3), 1100000000);
  setTime(s.file("tree/euro\xE2\x82\xAC.txt", 4), 1200000000);
  setTime(s.file("tree/old.txt", 1), 157766400);  // 1975: before the DOS range
  s.file("tree/.hidden", 5);
  s.file("tree/.hiddendir/inside.txt", 5);
  setTime(s.file("tree/sub/a.txt", 12345), 1300000000);
  setTime(s.file("tree/sub/deeper/zero.bin", 0), 1400000000);
  for (const char* d : {"tree/sub/empty", "tree/sub/deeper", "tree/sub", "tree/.hiddendir"})
    setTime(s.dir(d), 1500000000);
}

struct Authoring {
  const char* label;
  const char* tool;
  const char* command;  // with %I for the image and %T for the tree
  bool udfOnly;
};

void PrintTo(const Authoring& a, std::ostream* os) {
  *os << a.label;
}

std::string fill(std::string command, const std::string& image, const std::string& tree) {
  command.replace(command.find("%I"), 2, "'" + image + "'");
  command.replace(command.find("%T"), 2, "'" + tree + "'");
  return command;
}

class ImageMatchesDirectory : public ::testing::TestWithParam<Authoring> {};

// Where the image format holds long names and whole seconds, the disc
// lists exactly what the directory drive lists.
TEST_P(ImageMatchesDirectory, SameNamesSizesAndTimes) {
  const Authoring& a = GetParam();
  if (!haveTool(a.tool)) GTEST_SKIP() << a.tool << " is not installed";
  ScratchDir s;
  makeTree(s);
  std::string image = s / "disc.iso";
  ASSERT_TRUE(make(fill(a.command, image, s / "tree"))) << a.command;
  if (a.udfOnly) {
    std::string bytes = disc_images::readFile(image);
    ASSERT_TRUE(disc_images::stripIsoSide(bytes));
    disc_images::writeFile(image, bytes);
  }
  std::vector<std::string> expected = hostLines(s / "tree");
  ASSERT_EQ(expected.size(), 13u);
  EXPECT_EQ(imageLines(image), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageMatchesDirectory,
    ::testing::Values(
        Authoring{"RockRidgeAndJoliet", "xorriso", "xorriso -as mkisofs -R -J -o %I %T", false},
        Authoring{"JolietOnly", "genisoimage", "genisoimage -J -joliet-long -o %I %T", false},
        Authoring{"UdfBridge", "genisoimage", "genisoimage -udf -R -J -o %I %T", false},
        Authoring{"UdfOnly", "genisoimage", "genisoimage -udf -R -J -o %I %T", true}),
    [](const auto& test) { return std::string(test.param.label); });

// Files dated 2028 and later: genisoimage records them with an offset
// from UTC of -96 quarter hours, which Linux ignores (its UDF side has a
// valid one, which Linux applies); the ISO 9660 and Rock Ridge times are
// those of the tree.
TEST(ImageTree, IsoTimesWithAnOffsetOutOfRange) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ScratchDir s;
  setTime(s.file("tree/later.txt", 7), 1900000000);  // 2030-03-17
  setTime(s.file("tree/now.txt", 8), 1700000000);    // 2023-11-14
  std::vector<std::string> expected = hostLines(s / "tree");
  for (const char* options : {"-R", "-J"}) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(make(std::string("genisoimage ") + options + " -o '" + s / "disc.iso" + "' '" +
                     s / "tree" + "'"));
    EXPECT_EQ(imageLines(s / "disc.iso"), expected);
  }
}

// Directories nested deeper than ISO 9660's eight levels: genisoimage
// moves them into rr_moved and leaves Rock Ridge links (CL) where they
// stood; the disc lists them where they stood, as a mounted disc does.
TEST(ImageTree, DeepRockRidgeDirectoriesListWhereTheyStood) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ScratchDir s;
  std::string path = "tree";
  for (std::size_t level = 0; level < 12; ++level) {
    path += "/level" + std::to_string(level);
    setTime(s.file(path + "/file" + std::to_string(level) + ".txt", level + 1), 1300000000);
  }
  std::string dir = path;
  for (int level = 11; level >= 0; --level, dir = dir.substr(0, dir.rfind('/')))
    setTime(s.dir(dir), 1500000000);
  ASSERT_TRUE(make("genisoimage -R -o '" + s / "deep.iso" + "' '" + s / "tree" + "'"));
  std::vector<std::string> expected = hostLines(s / "tree");
  ASSERT_EQ(expected.size(), 24u);
  EXPECT_EQ(imageLines(s / "deep.iso"), expected);
}

// Plain ISO 9660 holds upper-case names of limited length and d-characters
// only: the names differ from the directory's by the authoring tool's
// mapping (a hidden name becomes visible as "_HIDDEN"), sizes and times do
// not; ";1" is never shown.
TEST(ImageTree, PlainIsoNamesAreTheDiscsWithoutVersion) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ScratchDir s;
  setTime(s.file("tree/readme.txt", 6), 981173107);
  setTime(s.file("tree/Long File Name.text", 7), 981173107);
  setTime(s.file("tree/noext", 8), 981173107);
  setTime(s.file("tree/.hidden", 9), 981173107);
  setTime(s.file("tree/sub/a.txt", 10), 981173107);
  setTime(s.dir("tree/sub"), 1000000000);
  ASSERT_TRUE(make("genisoimage -iso-level 1 -o '" + s / "l1.iso" + "' '" + s / "tree" + "'"));
  ASSERT_TRUE(make("genisoimage -iso-level 3 -o '" + s / "l3.iso" + "' '" + s / "tree" + "'"));
  EXPECT_EQ(imageLines(s / "l1.iso"),
            (std::vector<std::string>{"\\LONG_FIL.TEX 7 981173107", "\\NOEXT 8 981173107",
                                      "\\README.TXT 6 981173107", "\\SUB\\ 1000000000",
                                      "\\SUB\\A.TXT 10 981173107", "\\_HIDDEN 9 981173107"}));
  EXPECT_EQ(imageLines(s / "l3.iso"),
            (std::vector<std::string>{"\\LONG_FILE_NAME.TEXT 7 981173107", "\\NOEXT 8 981173107",
                                      "\\README.TXT 6 981173107", "\\SUB\\ 1000000000",
                                      "\\SUB\\A.TXT 10 981173107", "\\_HIDDEN 9 981173107"}));
}

// A Rock Ridge disc's records are ordered by the ISO 9660 names the
// authoring tool made (AAA.TXT, DOCS, MAKEFILE, README), not by the Rock
// Ridge names: the root lists in the records' order, as a mounted disc (and
// isoinfo -R -l) shows it, so that its listing identifies the disc either
// way. Deeper directories list by name.
TEST(ImageTree, RockRidgeRootListsInTheRecordsOrder) {
  if (!haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  ScratchDir s;
  for (const char* name : {"README", "Makefile", "docs/Zeta", "docs/alpha", "aaa.txt"})
    s.file(std::string("tree/") + name, 1);
  ASSERT_TRUE(make("xorriso -as mkisofs -R -J -o '" + s / "disc.iso" + "' '" + s / "tree" + "'"));
  auto tree = openImageTree(s / "disc.iso");
  ASSERT_TRUE(tree) << tree.why();
  std::vector<DriveEntry> entries;
  ASSERT_TRUE((*tree)->list(entries));
  std::vector<std::string> names;
  for (const DriveEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"aaa.txt", "docs", "Makefile", "README"}));
}

// Rock Ridge keeps symbolic links: one to a file of the disc is listed as
// that file (its size and time), one to a directory, one that leaves the
// disc and a broken one are not; a hard link has its file's size.
TEST(ImageTree, LinksAreListedAsADirectoryDriveListsThem) {
  if (!haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  ScratchDir s;
  setTime(s.file("tree/target.txt", 40), 1000000000);
  s.dir("tree/dir");
  ASSERT_EQ(::symlink("../target.txt", (s / "tree/dir/up").c_str()), 0);
  ASSERT_EQ(::symlink("dir/up", (s / "tree/via").c_str()), 0);  // through another link
  ASSERT_EQ(::symlink("dir", (s / "tree/todir").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", (s / "tree/outside").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (s / "tree/broken").c_str()), 0);
  ASSERT_EQ(::symlink("chain2", (s / "tree/chain1").c_str()), 0);
  ASSERT_EQ(::symlink("chain1", (s / "tree/chain2").c_str()), 0);
  ASSERT_EQ(::link((s / "tree/target.txt").c_str(), (s / "tree/hard.txt").c_str()), 0);
  setTime(s / "tree/dir", 1100000000);
  ASSERT_TRUE(make("xorriso -as mkisofs -R -o '" + s / "disc.iso" + "' '" + s / "tree" + "'"));
  EXPECT_EQ(imageLines(s / "disc.iso"),
            (std::vector<std::string>{"\\dir\\ 1100000000", "\\dir\\up 40 1000000000",
                                      "\\hard.txt 40 1000000000", "\\target.txt 40 1000000000",
                                      "\\via 40 1000000000"}));
}

// A link whose Rock Ridge entry is longer than 255 bytes: genisoimage
// writes it whole into a continuation area with its length modulo 256.
// It is listed as the directory drive lists it.
TEST(ImageTree, LongRockRidgeLinksAreListed) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ScratchDir s;
  std::string far = std::string(250, 'd') + "/target.txt";
  setTime(s.file("tree/" + far, 40), 1000000000);
  setTime(s.file("tree/near.txt", 30), 1000000000);
  ASSERT_EQ(::symlink(far.c_str(), (s / "tree/" + std::string(200, 'l')).c_str()), 0);
  ASSERT_EQ(::symlink(("./" + std::string(130 * 2, '/') + "near.txt").c_str(),
                      (s / "tree/" + std::string(200, 'm')).c_str()),
            0);
  setTime(s / "tree" + "/" + std::string(250, 'd'), 1100000000);
  ASSERT_TRUE(make("genisoimage -R -o '" + s / "disc.iso" + "' '" + s / "tree" + "'"));
  std::vector<std::string> expected = hostLines(s / "tree");
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(imageLines(s / "disc.iso"), expected);
}

// ISO 9660 names as Linux shows them: ";1" and ".;1" go, other versions
// stay with "." for ";", a final "." of a name without a version stays.
// Joliet names lose ";1" and then every final ".".
TEST(ImageTree, IsoAndJolietNamesAsLinuxShowsThem) {
  ScratchDir s;
  auto utf16 = [](const std::string& text) {
    std::string b;
    for (char c : text) b += std::string(1, '\0') + c;
    return b;
  };
  TinyIso plain;
  plain.directory(TinyIso::kRoot, TinyIso::kRoot,
                  {{"TRAIL.", 30, 2048, true},
                   {"A.TXT;1", 40, 1, false},
                   {"B.;1", 41, 2, false},
                   {"C.TXT;2", 42, 3, false},
                   {"D", 43, 4, false}});
  plain.directory(30, TinyIso::kRoot, {});
  plain.reserve(44);
  disc_images::writeFile(s / "plain.iso", plain.image());
  EXPECT_EQ(
      imageLines(s / "plain.iso"),
      (std::vector<std::string>{"\\A.TXT 1 961072200", "\\B 2 961072200", "\\C.TXT.2 3 961072200",
                                "\\D 4 961072200", "\\TRAIL.\\ 961072200"}));
  TinyIso joliet;
  joliet.directory(TinyIso::kRoot, TinyIso::kRoot, {{"X;1", 40, 1, false}});
  joliet.joliet(22);
  joliet.directory(22, 22,
                   {{utf16("trail."), 23, 2048, true},
                    {utf16("a.txt;1"), 40, 1, false},
                    {utf16("b..;1"), 41, 2, false},
                    {utf16("c.txt;2"), 42, 3, false}});
  joliet.directory(23, 22, {});
  joliet.reserve(44);
  disc_images::writeFile(s / "joliet.iso", joliet.image());
  EXPECT_EQ(imageLines(s / "joliet.iso"),
            (std::vector<std::string>{"\\a.txt 1 961072200", "\\b 2 961072200",
                                      "\\c.txt;2 3 961072200", "\\trail\\ 961072200"}));
}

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

// A name holding "/" or "\" is one name, never a path.
TEST(ImageTree, SlashesInNamesDoNotMakePaths) {
  ScratchDir s;
  TinyIso iso;
  iso.directory(
      TinyIso::kRoot, TinyIso::kRoot,
      {{"A/B.TXT;1", 40, 5, false}, {"C\\D.TXT;1", 41, 6, false}, {"SUB", 30, 2048, true}});
  iso.directory(30, TinyIso::kRoot, {{"X/Y.TXT;1", 42, 7, false}});
  iso.reserve(43);
  disc_images::writeFile(s / "names.iso", iso.image());
  EXPECT_EQ(imageLines(s / "names.iso"),
            (std::vector<std::string>{"\\A_B.TXT 5 961072200", "\\C_D.TXT 6 961072200",
                                      "\\SUB\\ 961072200", "\\SUB\\X_Y.TXT 7 961072200"}));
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
    ASSERT_TRUE(make(fill(command, s / "whole.iso", s / "tree")));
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

// %DISKNUM% in a mapping names one image per disc of a changer.
TEST(ImageTree, DiscNumberInAMappingNamesTheImage) {
  ScratchDir s;
  TinyIso iso;
  iso.directory(TinyIso::kRoot, TinyIso::kRoot, {{"DISC.TXT;1", 30, 5, false}});
  iso.reserve(31);
  disc_images::writeFile(s / "disc7-7.iso", iso.image());
  ::setenv("CDINDEX_DRIVE_Q", (s / "disc%DISKNUM%-%DISKNUM%.iso").c_str(), 1);
  auto tree = drives::openDrive('Q', 7);
  ASSERT_TRUE(tree) << tree.why();
  std::vector<std::string> lines;
  walk(**tree, "\\", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"\\DISC.TXT 5 961072200"}));
  auto other = drives::openDrive('Q', 8);
  EXPECT_FALSE(other);
  EXPECT_EQ(other.why(), s / "disc8-8.iso" + " does not exist");
  ::unsetenv("CDINDEX_DRIVE_Q");
}

TEST(ImageTree, AMissingImageOrADirectoryIsNoImage) {
  ScratchDir s;
  auto missing = openImageTree(s / "none.iso");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.why(), "no such file or directory");
  EXPECT_EQ(missing.error(), ENOENT);
  auto directory = openImageTree(s.path());
  EXPECT_FALSE(directory);
  EXPECT_EQ(directory.why(), "not a disc image");
  EXPECT_EQ(directory.error(), 0);
}

// Rock Ridge entries: each file's size is its own record's, whatever
// serial numbers its PX entry gives (files sharing one are no hard links);
// a "/" in a name is part of the name.
TEST(ImageTree, RockRidgeSizesAndNamesAreEachRecordsOwn) {
  ScratchDir s;
  TinyIso iso;
  const std::uint32_t file = 0100644;
  iso.directory(TinyIso::kRoot, TinyIso::kRoot,
                {{"A.;1", 40, 11, false, TinyIso::px(file, 0) + TinyIso::nm("eleven")},
                 {"B.;1", 41, 22, false, TinyIso::px(file, 0) + TinyIso::nm("twenty-two")},
                 {"C.;1", 42, 5, false, TinyIso::px(file, 7) + TinyIso::nm("a/evil")},
                 {"D.;1", 43, 9, false, TinyIso::px(file, 7) + TinyIso::nm("five")}},
                TinyIso::rockRidgeRoot());
  iso.reserve(44);
  disc_images::writeFile(s / "rr.iso", iso.image());
  EXPECT_EQ(imageLines(s / "rr.iso"),
            (std::vector<std::string>{"\\a_evil 5 961072200", "\\eleven 11 961072200",
                                      "\\five 9 961072200", "\\twenty-two 22 961072200"}));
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

// Joliet names are UTF-16: an unpaired surrogate becomes a replacement
// character (which code page 437 shows as "?"), a pair one character, and
// a "/" is part of the name; the entries and what they hold are kept.
TEST(ImageTree, JolietNamesKeepEveryEntry) {
  ScratchDir s;
  TinyIso iso;
  iso.directory(TinyIso::kRoot, TinyIso::kRoot, {{"PLAIN.TXT;1", 40, 1, false}});
  auto utf16 = [](std::initializer_list<std::uint16_t> units) {
    std::string b;
    for (std::uint16_t u : units) {
      b.push_back(static_cast<char>(u >> 8));
      b.push_back(static_cast<char>(u));
    }
    return b;
  };
  iso.joliet(22);
  iso.directory(22, 22,
                {{utf16({'b', 0xD800, '.', 't', 'x', 't', ';', '1'}), 40, 5, false},
                 {utf16({'a', '/', 'b'}), 23, 2048, true},
                 {utf16({0xD83D, 0xDE00, ';', '1'}), 41, 6, false}});
  iso.directory(23, 22, {{utf16({'i', 'n', ';', '1'}), 42, 7, false}});
  iso.reserve(43);
  disc_images::writeFile(s / "joliet.iso", iso.image());
  EXPECT_EQ(imageLines(s / "joliet.iso"),
            (std::vector<std::string>{"\\? 6 961072200", "\\a_b\\ 961072200",
                                      "\\a_b\\in 7 961072200", "\\b?.txt 5 961072200"}));
}

// Logical blocks of 512 bytes, as some authoring tools write them.
TEST(ImageTree, IsoWithSmallLogicalBlocks) {
  ScratchDir s;
  TinyIso iso;
  iso.blockSize(512);
  iso.directory(TinyIso::kRoot, TinyIso::kRoot,
                {{"A.TXT;1", 40, 5, false}, {"SUB", 30, 2048, true}});
  iso.directory(30, TinyIso::kRoot, {{"B.TXT;1", 41, 6, false}});
  iso.reserve(42);
  disc_images::writeFile(s / "small.iso", iso.image());
  EXPECT_EQ(imageLines(s / "small.iso"),
            (std::vector<std::string>{"\\A.TXT 5 961072200", "\\SUB\\ 961072200",
                                      "\\SUB\\B.TXT 6 961072200"}));
}

// A directory listed a part at a time gives what it gives listed whole,
// names beginning with "." among them, and its failure with the first; a
// directory of a part may be entered.
TEST(ImageTree, ListingInPartsGivesTheWholeListing) {
  ScratchDir s;
  TinyIso iso;
  std::vector<TinyIso::Record> root;
  for (std::uint32_t i = 0; i < 40; ++i) {
    std::string name = i % 9 == 4 ? ".hidden" + std::to_string(i) : "f" + std::to_string(i);
    // One record's entries go on beyond the image: the root is not whole.
    std::string beyond = i == 20 ? TinyIso::ce(9999, 0, 100) : "";
    root.push_back({"F" + std::to_string(i) + ".;1", 40, i, false,
                    TinyIso::px(0100644, i) + TinyIso::nm(name) + beyond});
  }
  root.push_back({"SUB", 30, 2048, true, TinyIso::nm("sub")});
  iso.directory(TinyIso::kRoot, TinyIso::kRoot, root, TinyIso::rockRidgeRoot());
  iso.directory(30, TinyIso::kRoot, {{"IN.;1", 40, 1, false, TinyIso::nm("in")}});
  iso.reserve(41);
  disc_images::writeFile(s / "parts.iso", iso.image());
  auto tree = openImageTree(s / "parts.iso");
  ASSERT_TRUE(tree) << tree.why();
  std::vector<DriveEntry> whole, part;
  platform::Result<void> listed = (*tree)->list(whole);
  EXPECT_FALSE(listed);
  ASSERT_EQ(whole.size(), 41u);
  EXPECT_EQ(whole[4].hostName, ".hidden4");
  std::vector<std::string> expected, got;
  for (const DriveEntry& e : whole) expected.push_back(e.hostName);
  drives::ListingPlace place;
  int parts = 0;
  do {
    platform::Result<void> read = (*tree)->listPart(part, 7, place);
    EXPECT_EQ(read.ok(), parts > 0);
    EXPECT_LE(part.size(), 7u);
    for (const DriveEntry& e : part) got.push_back(e.hostName);
    ++parts;
  } while (!place.done);
  EXPECT_EQ(got, expected);
  EXPECT_GE(parts, 6);
  ASSERT_EQ(part.back().hostName, "sub");
  ASSERT_TRUE((*tree)->enter(part.back()));
  ASSERT_TRUE((*tree)->list(part));
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].hostName, "in");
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
