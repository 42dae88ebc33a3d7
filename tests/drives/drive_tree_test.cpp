/*
 * Checks how a drive letter mapped by a `CDINDEX_DRIVE_<letter>` variable opens as a tree, and how
 * that tree lists and moves through a host directory. `openDrive` turns the mapped value into a
 * tree or a reason. `list` reads the current directory, and `enter` and `leave` move down and back
 * up. The tests cover the reasons given for unusable values, name conversion, links kept inside
 * the disc's root, and a 600-level walk under a 64-descriptor limit.
 */
#include "drives/drive_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "env_var.h"
#include "scratch_dir.h"

namespace {

using drives::DriveEntry;
using drives::openDrive;

// Reads the current directory of the tree. A failure is a non-fatal expectation, so the caller
// still gets whatever entries were gathered.
std::vector<DriveEntry> listed(drives::DriveTree& tree) {
  std::vector<DriveEntry> entries;
  platform::Result<void> read = tree.list(entries);
  EXPECT_TRUE(read) << read.why();
  return entries;
}

// Returns the first entry with this name, or null. The pointer lives only as long as the vector it
// points into.
const DriveEntry* named(const std::vector<DriveEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(DriveTree, ADriveThatCannotBeReadSaysWhy) {
  ScratchDir scratch;
  std::string file = scratch.file("image.iso", 10);
  std::string fifo = scratch / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With an empty mount table, every block device reads as unmounted, which is the reason the
  // device case below expects.
  std::string mounts = scratch.file("mounts");  // an empty mount table
  EnvVar noMounts("CDINDEX_MOUNTS", mounts.c_str());
  const char* device = nullptr;
  struct stat st;
  // Keeps the last candidate that exists as a block device; the device case runs only if one is
  // found.
  for (const char* candidate : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/sr0"})
    if (::stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) device = candidate;

  struct Case {
    const char* value;  // CDINDEX_DRIVE_Q, none: unset
    std::string why;
  };
  std::string missing = scratch / "missing";
  // The trailing slash does not change the reason, and the reason names the file without the
  // slash.
  std::string fileWithSlash = file + "/";  // the file, not "does not exist"
  std::vector<Case> cases = {
      {nullptr, "no CDINDEX_DRIVE_Q is set"},
      {"", "CDINDEX_DRIVE_Q is empty"},
      {missing.c_str(), missing + " does not exist"},
      {file.c_str(), file + ": not an ISO 9660 or UDF disc image"},
      {fileWithSlash.c_str(), file + ": not an ISO 9660 or UDF disc image"},
      {fifo.c_str(), fifo + " is not a directory"},
  };
  if (device != nullptr) cases.push_back({device, std::string(device) + " is not mounted"});
  for (const Case& c : cases) {
    EnvVar drive("CDINDEX_DRIVE_Q", c.value);
    auto tree = openDrive('Q', 0);
    EXPECT_FALSE(tree) << c.why;
    EXPECT_EQ(tree.why(), c.why);
  }

  // Lower case names the same drive; an empty directory is a drive with an
  // empty root.
  EnvVar drive("CDINDEX_DRIVE_Q", scratch.dir("empty").c_str());
  auto tree = openDrive('q', 0);
  ASSERT_TRUE(tree) << tree.why();
  EXPECT_TRUE(listed(**tree).empty());
}

TEST(DriveTree, NamesAreConvertedOnceAndEachDirectoryReadWithItsOwnEntries) {
  ScratchDir scratch;
  std::string root = scratch.dir("disc");
  scratch.file("disc/x\\..\\..\\..\\..\\etc/inside.txt", 3);
  scratch.file("disc/a\\../a.txt");
  scratch.file("disc/\xE6\x97\xA5\xE6\x9C\xAC/nihon.txt");  // 日本
  scratch.file("disc/\xE4\xB8\xAD\xE5\x9B\xBD/china.txt");  // 中国
  scratch.file("disc/Caf\xC3\xA9.txt", 5);
  scratch.file("disc/.hidden");
  EnvVar drive("CDINDEX_DRIVE_Q", root.c_str());
  auto opened = openDrive('Q', 0);
  ASSERT_TRUE(opened) << opened.why();
  std::unique_ptr<drives::DriveTree> tree = opened.take();
  auto root_entries = listed(*tree);
  // Six entries: the backslash directory, "a\..", the two CJK directories, the `.txt` file and
  // ".hidden".
  ASSERT_EQ(root_entries.size(), 6u);  // ".hidden" among them
  // The UTF-8 é (bytes C3 A9) is expected to arrive as the single byte 0x82.
  const DriveEntry* cafe = named(root_entries, "Caf\x82.txt");
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->size, 5u);
  EXPECT_FALSE(cafe->isDirectory);

  // Each backslash becomes "_", so the whole host name is one entry rather than a path that climbs
  // out of the disc.
  const DriveEntry* hostile = named(root_entries, "x_.._.._.._.._etc");
  ASSERT_NE(hostile, nullptr);
  platform::Result<void> entered = tree->enter(*hostile);
  ASSERT_TRUE(entered) << entered.why();
  auto inside = listed(*tree);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, "inside.txt");
  tree->leave();

  // Both names read "??"; each is entered by its own host name.
  std::vector<std::string> found;
  for (const DriveEntry& e : root_entries) {
    if (e.name != "??") continue;
    entered = tree->enter(e);
    ASSERT_TRUE(entered) << entered.why();
    auto files = listed(*tree);
    ASSERT_EQ(files.size(), 1u);
    found.push_back(files[0].name);
    tree->leave();
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"china.txt", "nihon.txt"}));
  EXPECT_EQ(listed(*tree).size(), 6u);  // back in the root
}

// Links are followed as on the disc: inside its root, never to a host file.
TEST(DriveTree, LinksResolveInsideTheDisc) {
  ScratchDir scratch;
  std::string root = scratch.dir("disc");
  scratch.file("disc/etc/passwd", 7);
  scratch.file("disc/sub/real.txt", 4);
  scratch.file("outside.txt", 9);
  // Gives an absolute link, one that climbs above the root, a relative link to a file and a link
  // to a directory.
  ASSERT_EQ(::symlink("/etc/passwd", (root + "/sub/absolute").c_str()), 0);
  ASSERT_EQ(::symlink("../../outside.txt", (root + "/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("real.txt", (root + "/sub/near").c_str()), 0);
  ASSERT_EQ(::symlink("../sub", (root + "/sub/dirlink").c_str()), 0);
  EnvVar drive("CDINDEX_DRIVE_Q", root.c_str());
  auto opened = openDrive('Q', 0);
  ASSERT_TRUE(opened) << opened.why();
  std::unique_ptr<drives::DriveTree> tree = opened.take();
  const DriveEntry* sub = nullptr;
  auto top = listed(*tree);
  sub = named(top, "sub");
  ASSERT_NE(sub, nullptr);
  platform::Result<void> entered = tree->enter(*sub);
  ASSERT_TRUE(entered) << entered.why();
  std::map<std::string, std::uint64_t> sizes;
  for (const DriveEntry& e : listed(*tree)) sizes[e.name] = e.size;
  // "/etc/passwd" is the disc's own; "../../outside.txt" stops at the
  // disc's root and finds nothing; a link to a directory is not listed.
  std::map<std::string, std::uint64_t> expected = {{"real.txt", 4}, {"near", 4}, {"absolute", 7}};
  EXPECT_EQ(sizes, expected);
}

TEST(DriveTree, ADeepTreeWalksWithFewOpenFiles) {
  ScratchDir scratch;
  std::string root = scratch.dir("disc");
  // 600 levels against a 64-descriptor limit: a walk that held one descriptor per level would fail
  // long before the bottom.
  const int depth = 600;
  {
    std::string path = root;
    // Builds each level relative to the previous descriptor, so no more than two are open at once.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
      ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
      int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
    ::close(fd);
  }
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  EnvVar drive("CDINDEX_DRIVE_Q", root.c_str());
  auto opened = openDrive('Q', 0);
  // Taken before `take()`, while `opened` still holds its reason.
  std::string why = opened.why();
  std::unique_ptr<drives::DriveTree> tree = opened ? opened.take() : nullptr;
  bool reachedBottom = false;
  int levels = 0;
  if (tree) {
    for (;; ++levels) {
      auto entries = listed(*tree);
      // Stops at the first level that does not hold exactly one directory; only "bottom.txt" there
      // counts as reaching the bottom.
      if (entries.size() != 1 || !entries[0].isDirectory) {
        reachedBottom = entries.size() == 1 && entries[0].name == "bottom.txt";
        break;
      }
      if (platform::Result<void> entered = tree->enter(entries[0]); !entered) {
        why = entered.why();
        break;
      }
    }
    // One `leave` for each successful `enter`, so a complete walk ends back in the root.
    for (int i = 0; i < levels; ++i) tree->leave();
  }
  // Measured before the limit is restored, because a failing ASSERT returns at once and would
  // otherwise leave the limit at 64 for later tests.
  bool backInRoot = tree && listed(*tree).size() == 1;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_NE(tree, nullptr) << why;
  EXPECT_TRUE(reachedBottom) << why << " at level " << levels;
  EXPECT_EQ(levels, depth);
  EXPECT_TRUE(backInRoot);
}

}  // namespace
