// Volume labels and file systems of disc images, devices and directories.

#include "drives/volume_label.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "disc_images.h"
#include "drives/image_tree.h"
#include "scratch_dir.h"

namespace {

using disc_images::haveTool;
using disc_images::make;

void makeTree(const ScratchDir& s) {
  std::filesystem::create_directories(s / "tree/SUB");
  std::ofstream(s / "tree/A.TXT") << "a";
  std::ofstream(s / "tree/SUB/B.TXT") << "bb";
}

struct Authoring {
  const char* name;
  const char* tool;
  const char* command;  // %I the image, %T the tree
  const char* fileSystem;
  const char* label;  // code page 437
};

class ImageLabel : public ::testing::TestWithParam<Authoring> {};

// The label read from the image's descriptors is the one blkid gives the
// same disc in a drive: libblkid probes the image file as it would the
// drive.
TEST_P(ImageLabel, IsReadFromTheDescriptorsAsBlkidReadsIt) {
  const Authoring& a = GetParam();
  if (!haveTool(a.tool)) GTEST_SKIP() << a.tool << " is not installed";
  ScratchDir s;
  makeTree(s);
  std::string command = a.command;
  command.replace(command.find("%I"), 2, "'" + s / "disc.img" + "'");
  if (auto at = command.find("%T"); at != std::string::npos)
    command.replace(at, 2, "'" + s / "tree" + "'");
  if (std::string(a.tool) == "mkudffs") {
    ASSERT_TRUE(make("truncate -s 8M '" + s / "disc.img" + "'"));
  }
  ASSERT_TRUE(make(command)) << command;
  auto volume = drives::readImageVolume(s / "disc.img");
  ASSERT_TRUE(volume) << volume.why();
  EXPECT_EQ(volume->fileSystem, a.fileSystem);
  EXPECT_EQ(volume->label, a.label);
  auto probed = drives::readDeviceVolume(s / "disc.img");
  ASSERT_TRUE(probed) << probed.why();
  EXPECT_EQ(probed->label, volume->label);
  EXPECT_EQ(probed->fileSystem, volume->fileSystem);
}

INSTANTIATE_TEST_SUITE_P(
    Authoring, ImageLabel,
    ::testing::Values(
        Authoring{"Iso9660", "genisoimage", "genisoimage -V PHOTOS_2003 -o %I %T", "ISO 9660",
                  "PHOTOS_2003"},
        // Joliet keeps the label's lower case and its accents (ö and ß in
        // code page 437).
        Authoring{"Joliet", "genisoimage",
                  "genisoimage -input-charset utf-8 -J -V 'Größe Fotos' -o %I %T", "Joliet",
                  "Gr\x94\xe1"
                  "e Fotos"},
        // Joliet's 16 characters are the start of the primary name's 32.
        Authoring{"JolietLong", "genisoimage", "genisoimage -J -V 'Debian 12.5.0 amd64 1' -o %I %T",
                  "Joliet", "Debian 12.5.0 amd64 1"},
        // genisoimage writes the primary name in UTF-8, which Joliet's
        // characters do not match: their 16 alone.
        Authoring{"JolietLongAccents", "genisoimage",
                  "genisoimage -input-charset utf-8 -J -V 'Größe Fotos vom Sommer 2003' -o %I %T",
                  "Joliet",
                  "Gr\x94\xe1"
                  "e Fotos vom"},
        Authoring{"RockRidge", "xorriso", "xorriso -as mkisofs -R -V WIN98SE -o %I %T",
                  "Rock Ridge", "WIN98SE"},
        Authoring{"RockRidgeAndJoliet", "xorriso",
                  "xorriso -as mkisofs -R -J -V 'Win 98 SE Second Edition CD' -o %I %T",
                  "Rock Ridge", "Win 98 SE Second Edition CD"},
        Authoring{"UdfBridge", "genisoimage",
                  "genisoimage -udf -J -V 'Home Movies of 2003 and 2004' -o %I %T", "UDF",
                  "Home Movies of 2003 and 2004"},
        Authoring{"UdfOnly", "mkudffs", "mkudffs -b 2048 --lvid='Home Videos' --vid=HV %I", "UDF",
                  "Home Videos"},
        Authoring{"Udf512", "mkudffs", "mkudffs -b 512 --lvid='Small Blocks' %I", "UDF",
                  "Small Blocks"},
        Authoring{"Udf1024", "mkudffs", "mkudffs -b 1024 --lvid='Kilo Blocks' %I", "UDF",
                  "Kilo Blocks"},
        Authoring{"Udf4096", "mkudffs", "mkudffs -b 4096 --lvid='Large Blocks' %I", "UDF",
                  "Large Blocks"},
        Authoring{"UdfUnicode", "mkudffs", "mkudffs -b 2048 --lvid='Fotos \xe2\x82\xac 5' %I",
                  "UDF", "Fotos ? 5"}),
    [](const auto& test) { return std::string(test.param.name); });

// Whether the names are Rock Ridge or Joliet ones is decided once, for the
// tree and the file system the details give, as Linux decides it: Rock
// Ridge where the root's first record declares it (ER), else Joliet where
// there is a Joliet descriptor.
TEST(ImageLabel, FileSystemIsTheOneTheNamesComeFrom) {
  using disc_images::TinyIso;
  struct Case {
    const char* label;
    std::string rootUse;  // the SUSP entries of the root's "." record
    bool joliet;
    const char* fileSystem;
    const char* name;  // the file's name in the tree
  };
  const std::string sp = TinyIso::entry("SP", std::string("\xBE\xEF\0", 3));
  const Case cases[] = {
      {"declared, with Joliet", TinyIso::rockRidgeRoot(), true, "Rock Ridge", "rock"},
      {"not declared, with Joliet", sp, true, "Joliet", "joliet"},
      {"not declared, no Joliet", sp, false, "Rock Ridge", "rock"},
      {"none", "", true, "Joliet", "joliet"},
  };
  ScratchDir s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TinyIso iso;
    iso.directory(TinyIso::kRoot, TinyIso::kRoot, {{"PLAIN.;1", 40, 1, false, TinyIso::nm("rock")}},
                  c.rootUse);
    if (c.joliet) {
      iso.joliet(22);
      iso.directory(22, 22, {{std::string("\0j\0o\0l\0i\0e\0t", 12), 40, 1, false}});
    }
    iso.reserve(41);
    disc_images::writeFile(s / "disc.iso", iso.image());
    auto volume = drives::readImageVolume(s / "disc.iso");
    ASSERT_TRUE(volume) << volume.why();
    EXPECT_EQ(volume->fileSystem, c.fileSystem);
    auto tree = drives::openImageTree(s / "disc.iso");
    ASSERT_TRUE(tree) << tree.why();
    std::vector<drives::DriveEntry> entries;
    ASSERT_TRUE((*tree)->list(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.name);
  }
}

// Whatever the bytes of the descriptors say, reading them ends with a label
// or none: every sector of the recognition area and the UDF sequence is
// overwritten in turn with a pattern that claims the largest lengths.
TEST(ImageLabel, DamagedDescriptorsGiveNoCrash) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ScratchDir s;
  makeTree(s);
  ASSERT_TRUE(
      make("genisoimage -udf -R -J -V MOVIES -o '" + s / "disc.img" + "' '" + s / "tree" + "'"));
  std::string original = disc_images::readFile(s / "disc.img");
  ASSERT_GT(original.size(), 300u * 2048);
  for (std::size_t sector : {16u, 17u, 18u, 19u, 20u, 256u, 257u, 258u, 259u, 260u, 261u, 262u}) {
    for (int fill : {0x00, 0xFF, 0x7F}) {
      std::string image = original;
      for (std::size_t i = 6; i < 2048; ++i) image[sector * 2048 + i] = static_cast<char>(fill);
      disc_images::writeFile(s / "bad.img", image);
      auto volume = drives::readImageVolume(s / "bad.img");
      EXPECT_LE(volume ? volume->label.size() : 0u, 128u);
    }
  }
  // Not an image at all, and an image cut short.
  disc_images::writeFile(s / "text.img", std::string(40000, 'x'));
  EXPECT_FALSE(drives::readImageVolume(s / "text.img"));
  disc_images::writeFile(s / "cut.img", original.substr(0, 16 * 2048 + 100));
  EXPECT_FALSE(drives::readImageVolume(s / "cut.img"));
  auto missing = drives::readImageVolume(s / "missing.img");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

class DriveVolume : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("CDINDEX_DRIVE_Q"); }
};

TEST_F(DriveVolume, FollowsTheDriveMapping) {
  ScratchDir s;
  makeTree(s);
  ::setenv("CDINDEX_DRIVE_Q", (s / "tree").c_str(), 1);
  drives::VolumeIdentity directory = drives::driveVolume('q', 0);
  EXPECT_EQ(directory.fileSystem, "Directory");
  EXPECT_EQ(directory.label, "");

  ::unsetenv("CDINDEX_DRIVE_Q");
  EXPECT_EQ(drives::driveVolume('Q', 0).fileSystem, "");

  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  ASSERT_TRUE(make("genisoimage -V DISC3 -o '" + s / "disc3.iso" + "' '" + s / "tree" + "'"));
  ::setenv("CDINDEX_DRIVE_Q", (s / "disc%DISKNUM%.iso").c_str(), 1);
  drives::VolumeIdentity image = drives::driveVolume('Q', 3);
  EXPECT_EQ(image.fileSystem, "ISO 9660");
  EXPECT_EQ(image.label, "DISC3");
  EXPECT_EQ(drives::driveVolume('Q', 4).fileSystem, "");
}

// A loop device over an image, read through libblkid. Needs the right to
// set up loop devices (root, and a machine that has them).
TEST_F(DriveVolume, LoopDeviceThroughBlkid) {
  if (!haveTool("xorriso") || !haveTool("losetup")) GTEST_SKIP() << "xorriso or losetup missing";
  ScratchDir s;
  makeTree(s);
  ASSERT_TRUE(make("xorriso -as mkisofs -R -J -V 'Holiday 2003' -o '" + s / "disc.iso" + "' '" +
                   s / "tree" + "'"));
  std::string device;
  if (FILE* p =
          ::popen(("losetup -f --show -r '" + s / "disc.iso" + "' 2>/dev/null").c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, p) != nullptr) device = line;
    ::pclose(p);
  }
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  if (device.empty()) GTEST_SKIP() << "no loop device can be set up here (not root, or none)";
  struct Detach {
    std::string device;
    ~Detach() { make("losetup -d '" + device + "'"); }
  } detach{device};

  auto volume = drives::readDeviceVolume(device);
  ASSERT_TRUE(volume) << volume.why();
  EXPECT_EQ(volume->label, "Holiday 2003");
  EXPECT_EQ(volume->fileSystem, "Rock Ridge");
  ::setenv("CDINDEX_DRIVE_Q", device.c_str(), 1);
  EXPECT_EQ(drives::driveVolume('Q', 0).label, "Holiday 2003");
}

}  // namespace
