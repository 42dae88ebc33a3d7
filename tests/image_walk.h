#pragma once
// Walks for the disc-image tests: every entry of an image's tree, or of a
// host directory as a directory drive lists it, as lines to compare.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drives/drive_tree.h"
#include "drives/image_tree.h"
#include "env_var.h"

namespace image_walk {

using drives::DriveEntry;
using drives::DriveTree;

// Every entry of a tree, depth first: path, name, size (files), time; a
// directory that cannot be read (whole) as "path: why", then what was read.
inline void walk(DriveTree& tree, const std::string& path, std::vector<std::string>& lines,
                 std::size_t limit = 100000) {
  std::vector<DriveEntry> entries;
  if (platform::Result<void> read = tree.list(entries); !read)
    lines.push_back(path + ": " + read.why());
  for (const DriveEntry& e : entries) {
    ASSERT_LT(lines.size(), limit) << "the walk does not end";
    lines.push_back(path + e.name + (e.isDirectory ? "\\" : " " + std::to_string(e.size)) + " " +
                    std::to_string(e.modified));
    if (!e.isDirectory) continue;
    platform::Result<void> entered = tree.enter(e);
    ASSERT_TRUE(entered) << entered.why();
    walk(tree, path + e.name + "\\", lines, limit);
    tree.leave();
  }
}

inline std::vector<std::string> imageLines(const std::string& image) {
  auto tree = drives::openImageTree(image);
  EXPECT_TRUE(tree) << tree.why();
  std::vector<std::string> lines;
  if (tree) walk(**tree, "\\", lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The same for a host directory, as a directory drive lists it.
inline std::vector<std::string> hostLines(const std::string& dir) {
  EnvVar drive("CDINDEX_DRIVE_Q", dir.c_str());
  auto tree = drives::openDrive('Q', 0);
  EXPECT_TRUE(tree) << tree.why();
  std::vector<std::string> lines;
  if (tree) walk(**tree, "\\", lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline void setTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace image_walk
