#include "drives/drive_mapping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "drives/dos_path.h"
#include "drives/drive_tree.h"
#include "env_var.h"
#include "scratch_dir.h"

namespace {

using drives::DriveTarget;

// The one rule for what a drive letter's mapping names, and the three
// readers of it agreeing: the tree the batch check walks, the DOS paths of
// the program, and whether a changer's drive names each disc itself.
TEST(DriveMapping, WhatTheMappingNames) {
  ScratchDir scratch;
  std::string disc = scratch.dir("disc");
  scratch.dir("shelf/7");
  std::string image = scratch.file("shelf/7.iso", 10);
  std::string fifo = scratch / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string mountedHere = scratch.dir("mnt");
  // /dev/fakecd0 is on no host: the mount table lists it as a source all
  // the same, as it may a share.
  std::ofstream(scratch / "mounts") << "/dev/fakecd0 " << mountedHere << " iso9660 ro 0 0\n";
  EnvVar mounts("CDINDEX_MOUNTS", (scratch / "mounts").c_str());
  const char* device = nullptr;  // a block device, mounted nowhere in that table
  struct stat st;
  for (const char* candidate : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/sr0"})
    if (::stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) device = candidate;

  std::string missing = scratch / "missing";
  std::string discSlash = disc + "//";
  std::string shelfDir = scratch.path() + "/shelf/%DISKNUM%";
  std::string shelfImage = shelfDir + ".iso";
  using Kind = DriveTarget::Kind;
  struct Case {
    const char* value;  // CDINDEX_DRIVE_Q; none: unset
    Kind kind;
    std::string path;  // the target's path; "" when there is no target
    std::string root;  // the drive's root directory, if any
    std::string why;   // why the drive cannot be read, if it cannot
  };
  std::vector<Case> cases = {
      {nullptr, Kind::kDirectory, "", "", "no CDINDEX_DRIVE_Q is set"},
      {"", Kind::kDirectory, "", "", "CDINDEX_DRIVE_Q is empty"},
      {disc.c_str(), Kind::kDirectory, disc, disc, ""},
      {discSlash.c_str(), Kind::kDirectory, disc, disc, ""},
      {shelfDir.c_str(), Kind::kDirectory, scratch.path() + "/shelf/7", scratch.path() + "/shelf/7",
       ""},
      {shelfImage.c_str(), Kind::kImage, image, "", image + ": not an ISO 9660 or UDF disc image"},
      {"/dev/fakecd0", Kind::kDirectory, mountedHere, mountedHere, ""},
      {missing.c_str(), Kind::kDirectory, "", "", missing + " does not exist"},
      {fifo.c_str(), Kind::kDirectory, "", "", fifo + " is not a directory"},
  };
  if (device != nullptr)
    cases.push_back({device, Kind::kDevice, device, "", std::string(device) + " is not mounted"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvVar drive("CDINDEX_DRIVE_Q", c.value);
    for (char letter : {'Q', 'q'}) {
      auto target = drives::resolveDrive(letter, 7);
      if (c.path.empty()) {
        ASSERT_FALSE(target);
        EXPECT_EQ(target.why(), c.why);
        continue;
      }
      ASSERT_TRUE(target) << target.why();
      EXPECT_EQ(target->kind, c.kind);
      EXPECT_EQ(target->path, c.path);
      EXPECT_EQ(target->root, c.root);
    }
    auto tree = drives::openDrive('Q', 7);
    EXPECT_EQ(tree.ok(), c.why.empty());
    EXPECT_EQ(tree.why(), c.why);
    // The DOS paths reach a drive with a root that stands for every disc.
    bool eachDisc =
        c.value != nullptr && std::string(c.value).find("%DISKNUM%") != std::string::npos;
    EXPECT_EQ(drives::mappingNamesEachDisc('Q'), eachDisc);
    EXPECT_EQ(drives::hostPath("Q:\\"),
              c.root.empty() || eachDisc ? std::nullopt : std::optional<std::string>(c.root));
  }
}

TEST(DriveMapping, OnlyLettersAreDrives) {
  EnvVar digit("CDINDEX_DRIVE_1", "/");
  for (char notALetter : {'1', '@', '[', '\xC4', '\0'}) {
    EXPECT_FALSE(drives::driveMapping(notALetter).has_value()) << int(notALetter);
    auto target = drives::resolveDrive(notALetter, 0);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.why(), "no such drive letter");
    EXPECT_FALSE(drives::mappingNamesEachDisc(notALetter));
  }
}

TEST(DriveMapping, EveryDiskNumberIsReplaced) {
  EnvVar drive("CDINDEX_DRIVE_K", "/srv/%DISKNUM%/disc%DISKNUM%.iso");
  auto mapping = drives::driveMapping('k');
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->variable, "CDINDEX_DRIVE_K");
  EXPECT_TRUE(mapping->namesEachDisc());
  EXPECT_EQ(mapping->forDisc(12), "/srv/12/disc12.iso");
  EXPECT_EQ(mapping->forDisc(0), "/srv/0/disc0.iso");
}

}  // namespace
