// The list directory's stamp: taken only once the directory's last change
// is older than the clock, kept while no entry changes, and lost with any
// entry added, removed or renamed.

#include "search/directory_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "directory_settled.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct OpenDirectory {
  int fd;
  explicit OpenDirectory(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OpenDirectory() {
    if (fd >= 0) ::close(fd);
  }
};

std::int64_t changedNs(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

TEST(DirectoryStamp, TakenOnlyPastTheLastChangeAndLostWithAnyEntry) {
  ScratchDir scratch;
  std::string dir = scratch.dir("DISKINFO");
  std::ofstream(dir + "/CD000000.DBF") << "x";
  OpenDirectory open(dir);
  ASSERT_GE(open.fd, 0);
  std::int64_t changed = changedNs(dir);
  // A clock reading no later than the last change: a change in the same
  // tick could keep the time, so no stamp.
  EXPECT_FALSE(search::stampDirectory(open.fd, changed));
  auto stamp = search::stampDirectory(open.fd, changed + 1);
  if (!stamp) GTEST_SKIP() << "this file system's times are not trusted for a stamp";
  EXPECT_TRUE(search::carriesStamp(open.fd, *stamp));

  // A file rewritten in place leaves the directory as it was.
  std::ofstream(dir + "/CD000000.DBF", std::ios::trunc) << "longer";
  EXPECT_TRUE(search::carriesStamp(open.fd, *stamp));

  struct Change {
    const char* what;
    void (*make)(const std::string& dir);
  };
  const Change changes[] = {
      {"an entry added", [](const std::string& d) { std::ofstream(d + "/CD000001.DBF") << "y"; }},
      {"an entry renamed",
       [](const std::string& d) { fs::rename(d + "/CD000001.DBF", d + "/CD000002.DBF"); }},
      {"an entry removed", [](const std::string& d) { fs::remove(d + "/CD000002.DBF"); }},
      {"the directory's times set back",
       [](const std::string& d) {
         fs::last_write_time(d, fs::last_write_time(d) - std::chrono::hours(1));
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    waitUntilSettled(dir);
    stamp = search::stampDirectory(open.fd, search::coarseNow());
    ASSERT_TRUE(stamp);
    change.make(dir);
    EXPECT_FALSE(search::carriesStamp(open.fd, *stamp));
  }
}

}  // namespace
