#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "scratch_dir.h"

namespace {

// The host's requests as File and host_files.h make them: what is not a
// regular file is refused without waiting on it, a listing leaves out "."
// and "..", and every refusal carries the host's errno.
TEST(HostFileSystem, RequestsAndTheirRefusals) {
  ScratchDir s;
  platform::FileSystem& files = platform::hostFileSystem();

  ASSERT_EQ(::mkfifo((s / "FIFO").c_str(), 0600), 0);
  EXPECT_EQ(files.open(s / "FIFO", platform::File::Mode::kReadOnly).error(), EINVAL);
  EXPECT_EQ(files.open(s / "none", platform::File::Mode::kReadOnly).error(), ENOENT);

  auto made = files.open(s / "A.TMP", platform::File::Mode::kCreateNew);
  ASSERT_TRUE(made) << made.why();
  std::unique_ptr<platform::OpenFile> file = made.take();
  ASSERT_TRUE(file->writeAt(0, "abcdef", 6));
  ASSERT_TRUE(file->sync());
  EXPECT_EQ(*file->size(), 6u);
  char read[3];
  ASSERT_TRUE(file->readAt(3, read, 3));
  EXPECT_EQ(std::string(read, 3), "def");
  EXPECT_FALSE(file->readAt(4, read, 3));
  EXPECT_TRUE(file->lockRange(0, 1, 0));
  EXPECT_EQ(files.open(s / "A.TMP", platform::File::Mode::kCreateNew).error(), EEXIST);

  ASSERT_TRUE(files.rename(s / "A.TMP", s / "A"));
  EXPECT_TRUE(files.syncDirectory(s.path()));
  EXPECT_EQ(files.rename(s / "A.TMP", s / "B").error(), ENOENT);
  ASSERT_TRUE(files.createDirectory(s / "SUB"));
  EXPECT_EQ(files.createDirectory(s / "SUB").error(), EEXIST);

  auto names = files.list(s.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"A", "FIFO", "SUB"}));
  EXPECT_EQ(files.list(s / "none").error(), ENOENT);

  ASSERT_TRUE(files.remove(s / "A"));
  EXPECT_EQ(files.remove(s / "A").error(), ENOENT);
}

}  // namespace
