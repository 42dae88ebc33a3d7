// Disc images read as drives: ISO 9660 with Rock Ridge and Joliet, names,
// sizes and times as Linux shows the mounted disc, listing in parts.
// Damaged images and stops in image_tree_faults_test.cpp, UDF in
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

using disc_images::authoringCommand;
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

class ImageMatchesDirectory : public ::testing::TestWithParam<Authoring> {};

// Where the image format holds long names and whole seconds, the disc
// lists exactly what the directory drive lists.
TEST_P(ImageMatchesDirectory, SameNamesSizesAndTimes) {
  const Authoring& a = GetParam();
  if (!haveTool(a.tool)) GTEST_SKIP() << a.tool << " is not installed";
  ScratchDir s;
  makeTree(s);
  std::string image = s / "disc.iso";
  ASSERT_TRUE(make(authoringCommand(a.command, image, s / "tree"))) << a.command;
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

}  // namespace
