/*
 * Checks the host's path requests. A refusal carries the host's errno and a lower-case reason
 * text, and a rename that succeeds leaves the file only at its new name.
 */
#include "platform/host_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "scratch_dir.h"

namespace {

// A refused request hands back the host's errno and its reason, as every
// caller reports them; one that succeeds has done what it says.
TEST(HostFiles, FailuresCarryTheErrnoAndItsReason) {
  ScratchDir s;
  // A three-byte file to serve as the source of the renames below.
  std::string file = s.file("A.DBF", 3);

  platform::Result<void> renamed = platform::renamePath(s / "none", s / "B.DBF");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), ENOENT);
  EXPECT_EQ(renamed.why(), "no such file or directory");
  // The target's directory does not exist, so the rename is refused with ENOENT and the source
  // stays where it was.
  renamed = platform::renamePath(file, s / "NODIR/B.DBF");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), ENOENT);
  EXPECT_TRUE(platform::pathExists(file));

  EXPECT_TRUE(platform::renamePath(file, s / "B.DBF"));
  EXPECT_FALSE(platform::pathExists(file));
  EXPECT_TRUE(platform::pathExists(s / "B.DBF"));

  EXPECT_TRUE(platform::createDirectory(s / "SUB"));
  platform::Result<void> again = platform::createDirectory(s / "SUB");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), EEXIST);
  EXPECT_EQ(again.why(), "file exists");
  // createDirectory makes no missing parents, so a path under an absent directory gives ENOENT.
  EXPECT_EQ(platform::createDirectory(s / "NODIR/SUB").error(), ENOENT);

  EXPECT_TRUE(platform::removePath(s / "B.DBF"));
  platform::Result<void> removed = platform::removePath(s / "B.DBF");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), ENOENT);
  // Here removePath refuses a directory with EISDIR instead of removing it.
  EXPECT_EQ(platform::removePath(s / "SUB").error(), EISDIR);
}

}  // namespace
