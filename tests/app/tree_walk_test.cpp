// The walk over a disc image whose directories hold more entries than the
// walk takes at once: it lists them a part at a time and gives the same
// events as a walk that lists each directory whole.
#include "app/tree_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_images.h"
#include "drives/image_tree.h"
#include "scratch_dir.h"

namespace {

using disc_images::TinyIso;

// Every event of the walk, as a line.
std::vector<std::string> walkLines(drives::DriveTree& tree) {
  std::vector<std::string> lines;
  TreeWalk walk(tree, "E:\\");
  std::vector<WalkEvent> events;
  while (walk.next(events)) {
    for (const WalkEvent& e : events) {
      switch (e.kind) {
        case WalkEvent::Kind::Enter:
          lines.push_back("enter " + e.text);
          break;
        case WalkEvent::Kind::Resume:
          lines.push_back("resume " + e.text);
          break;
        case WalkEvent::Kind::CannotRead:
          lines.push_back("cannot read " + e.text + " " + e.why);
          break;
        case WalkEvent::Kind::File:
          lines.push_back(e.text + " " + std::to_string(e.size));
          break;
      }
    }
  }
  return lines;
}

// The same walk by hand, each directory listed whole.
void wholeLines(drives::DriveTree& tree, const std::string& path, std::vector<std::string>& lines) {
  lines.push_back("enter " + path);
  std::vector<drives::DriveEntry> entries;
  if (auto listed = tree.list(entries); !listed)
    lines.push_back("cannot read " + path + " " + listed.why());
  for (const drives::DriveEntry& e : entries) {
    if (!e.isDirectory) {
      lines.push_back(e.name + " " + std::to_string(e.size));
      continue;
    }
    ASSERT_TRUE(tree.enter(e));
    wholeLines(tree, path + e.name + "\\", lines);
    tree.leave();
    lines.push_back("resume " + path);
  }
}

TEST(TreeWalk, ADirectoryOfManyEntriesIsWalkedInParts) {
  ScratchDir s;
  TinyIso iso;
  // 2,500 files in the root, with directories among them on either side of
  // where a part of 1,024 entries ends.
  std::vector<TinyIso::Record> root;
  std::uint32_t sub = 2000;
  for (std::uint32_t i = 0; i < 2500; ++i) {
    if (i == 1022 || i == 1023 || i == 1024 || i == 2047) {
      root.push_back({"D" + std::to_string(i), sub, 2048, true});
      iso.directory(sub, TinyIso::kRoot, {{"IN" + std::to_string(i) + ".TXT;1", 10, i, false}});
      ++sub;
    }
    root.push_back({"F" + std::to_string(i) + ".TXT;1", 10, i, false});
  }
  iso.directory(TinyIso::kRoot, TinyIso::kRoot, root);
  iso.reserve(sub);
  disc_images::writeFile(s / "wide.iso", iso.image());
  auto walked = drives::openImageTree(s / "wide.iso");
  auto whole = drives::openImageTree(s / "wide.iso");
  ASSERT_TRUE(walked) << walked.why();
  ASSERT_TRUE(whole) << whole.why();
  std::vector<std::string> expected;
  wholeLines(**whole, "E:\\", expected);
  ASSERT_EQ(expected.size(), 1 + 2500 + 4 * 3u);
  EXPECT_EQ(walkLines(**walked), expected);
}

}  // namespace
