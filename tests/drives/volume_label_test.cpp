// Volume labels and file systems of disc images, devices and directories.

#include "drives/volume_label.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "disc_images.h"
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

TEST_P(ImageLabel, IsReadFromTheDescriptors) {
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
        Authoring{"RockRidge", "xorriso", "xorriso -as mkisofs -R -V WIN98SE -o %I %T",
                  "Rock Ridge", "WIN98SE"},
        Authoring{"RockRidgeAndJoliet", "xorriso",
                  "xorriso -as mkisofs -R -J -V 'Win 98 SE' -o %I %T", "Rock Ridge", "Win 98 SE"},
        Authoring{"UdfBridge", "genisoimage", "genisoimage -udf -V MOVIES -o %I %T", "UDF",
                  "MOVIES"},
        Authoring{"UdfOnly", "mkudffs", "mkudffs -b 2048 --lvid='Home Videos' --vid=HV %I", "UDF",
                  "Home Videos"}),
    [](const auto& test) { return std::string(test.param.name); });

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
