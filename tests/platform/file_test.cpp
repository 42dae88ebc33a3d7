#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "scratch_dir.h"

namespace {

using platform::File;

// A refused open gives the host's errno (EINVAL for what is no regular
// file); a read that meets the end of the file is told from a refused one
// by its errno 0, in the result as in errno.
TEST(File, FailuresTellTheHostsErrnoOrTheEndOfTheFile) {
  ScratchDir s;
  File file;
  platform::Result<void> opened = file.open(s / "none.dbf", File::Mode::kOpenExisting);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), ENOENT);
  EXPECT_EQ(opened.why(), "no such file or directory");
  opened = file.open(s.dir("sub"), File::Mode::kReadOnly);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), EINVAL);
  EXPECT_EQ(errno, EINVAL);

  ASSERT_TRUE(file.open(s.file("a.dbf", 10), File::Mode::kOpenExisting));
  ASSERT_TRUE(file.size());
  EXPECT_EQ(*file.size(), 10u);
  char bytes[16];
  EXPECT_TRUE(file.readAt(2, bytes, 8));
  platform::Result<void> read = file.readAt(4, bytes, 8);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(file.writeAt(10, bytes, 6));
  EXPECT_TRUE(file.sync());
  EXPECT_EQ(*file.size(), 16u);
}

}  // namespace
