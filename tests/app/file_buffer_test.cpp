/*
 * Tests FileBuffer, which scans host directories in the DOS find-first/find-next manner. findFirst
 * and findNext return true once nothing (more) is found, and the accessors read the entry found
 * last. Patterns take backslashes and drive letters, and a letter reaches a host directory through
 * its CDINDEX_DRIVE_ variable. The fixture tree mixes plain files, a UTF-8 name, dotted names,
 * symlinks, a FIFO and a read-only file, so the tests can check which of them a scan yields and
 * how it describes them.
 */
#include "app/file_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>

#include "errors/message_error.h"
#include "scratch_dir.h"

namespace {

using Names = std::set<std::string>;

// Every name a scan yields, in a set (the directory's order is the host's).
Names scan(FileBuffer& buffer, const std::string& pattern) {
  Names names;
  // The loop runs while the returned flag is false: true from findFirst means no match, and true
  // from findNext means the scan is over.
  for (bool done = buffer.findFirst(pattern); !done; done = buffer.findNext()) {
    names.insert(buffer.name());
  }
  return names;
}

Names scan(const std::string& pattern, bool directories) {
  FileBuffer buffer;
  buffer.includeDirectories(directories);
  return scan(buffer, pattern);
}

void setModified(const std::string& path, std::time_t when) {
  // Access and modification times are both set, and AT_SYMLINK_NOFOLLOW changes a link itself
  // rather than its target.
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::time_t localMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  // tm_isdst = -1 lets mktime decide daylight saving, so the wall-clock moment given is read as
  // local time in either season.
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second, t.tm_isdst = -1;
  return std::mktime(&t);
}

class FileBufferTree : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.file("README", 10);
    scratch.file("SETUP.EXE", 1234);
    scratch.file("data.txt", 77);
    scratch.file("Caf\xC3\xA9.txt", 3);
    scratch.file("DOCS/A.TXT", 1);
    scratch.dir("DOCS/SUB");
    scratch.file(".hidden");
    scratch.dir(".git");
    scratch.file("ro.txt");
    ::chmod((scratch / "ro.txt").c_str(), 0444);
    ::symlink("data.txt", (scratch / "link.txt").c_str());
    ::symlink(".", (scratch / "loop").c_str());
    ::symlink("DOCS", (scratch / "docslink").c_str());
    ::symlink("nowhere", (scratch / "broken").c_str());
    ::mkfifo((scratch / "fifo").c_str(), 0644);
    // Entering comes last, so the patterns in the tests, which have no directory, scan the fixture
    // tree.
    scratch.enter();
  }
  ScratchDir scratch;
  // The é of Café comes back as byte 0x82, its code page 437 form. The dotted entries, the FIFO,
  // the broken link and both links to directories are not listed.
  const Names files{"README", "SETUP.EXE", "data.txt", "Caf\x82.txt", "ro.txt", "link.txt"};
};

TEST_F(FileBufferTree, PlainFilesByDefaultDirectoriesWhenIncluded) {
  EXPECT_EQ(scan("*.*", false), files);
  Names withDirectories = files;
  withDirectories.insert("DOCS");
  EXPECT_EQ(scan("*.*", true), withDirectories);
  FileBuffer buffer;
  buffer.includeDirectories(true);
  // The last call wins, so switching directories back off restores the default of plain files
  // only.
  buffer.includeDirectories(false);
  EXPECT_EQ(scan(buffer, "*.*"), files);
}

TEST_F(FileBufferTree, EntryDetails) {
  struct Case {
    const char* name;
    std::uint32_t attribute;
    std::uint64_t size;
  };
  // 0x10 is the directory bit, as the isDirectory check below relies on, and ro.txt adds the
  // read-only bit to 0x20. Directories report size 0, and link.txt reports its target's 77 bytes.
  const Case cases[] = {
      {"SETUP.EXE", 0x20, 1234}, {"ro.txt", 0x21, 0}, {"link.txt", 0x20, 77}, {"DOCS", 0x10, 0}};
  for (const Case& c : cases) {
    FileBuffer buffer;
    buffer.includeDirectories(true);
    // An exact name used as the pattern finds that single entry, so the findNext that follows must
    // report the end.
    ASSERT_FALSE(buffer.findFirst(c.name)) << c.name;
    EXPECT_STREQ(buffer.name(), c.name);
    EXPECT_EQ(buffer.attribute(), c.attribute) << c.name;
    EXPECT_EQ(buffer.isDirectory(), (c.attribute & 0x10) != 0) << c.name;
    EXPECT_EQ(buffer.size(), c.size) << c.name;
    EXPECT_TRUE(buffer.findNext());
  }
}

TEST_F(FileBufferTree, Wildcards) {
  struct Case {
    const char* pattern;
    Names names;
  };
  const Case cases[] = {
      {"*", files},
      {"*.TXT", {"data.txt", "Caf\x82.txt", "ro.txt", "link.txt"}},
      {"????.*", {"data.txt", "Caf\x82.txt", "link.txt"}},  // é is one character
      {"s*.exe", {"SETUP.EXE"}},
      {"*.EX?", {"SETUP.EXE"}},
      {"setup.exe", {"SETUP.EXE"}},
      {"README.*", {"README"}},
      {"CAF\x82.TXT", {"Caf\x82.txt"}},
      {"*A*A*", {"data.txt"}},
      {"NOPE.*", {}},
      {"*.*\\", {}},
  };
  // Matching ignores case, an extension may be empty ("README.*" finds README), and a pattern
  // ending in a backslash matches nothing.
  for (const Case& c : cases) EXPECT_EQ(scan(c.pattern, false), c.names) << c.pattern;
}

TEST_F(FileBufferTree, DirectoriesAndDrives) {
  // Path parts also match without regard to case. SUB exists but is empty, so its scan yields no
  // names.
  EXPECT_EQ(scan("DOCS\\*.*", true), (Names{"A.TXT", "SUB"}));
  EXPECT_EQ(scan("docs\\sub\\*.*", true), Names{});
  EXPECT_EQ(scan("MISSING\\*.*", true), Names{});
  EXPECT_EQ(scan("README\\*.*", true), Names{});  // not a directory: cannot be opened
  ::setenv("CDINDEX_DRIVE_E", scratch.path().c_str(), 1);
  EXPECT_EQ(scan("E:\\DOCS\\*.*", true), (Names{"A.TXT", "SUB"}));
  EXPECT_EQ(scan("E:*.*", false), files);
  ::unsetenv("CDINDEX_DRIVE_E");
  FileBuffer buffer;
  // Once the variable is unset, the letter E names no directory, and findFirst reports nothing
  // found.
  EXPECT_TRUE(buffer.findFirst("E:\\*.*"));
}

TEST_F(FileBufferTree, NestedScansAreIndependent) {
  FileBuffer outer;
  outer.includeDirectories(true);
  Names outerNames, innerNames;
  for (bool done = outer.findFirst("*.*"); !done; done = outer.findNext()) {
    outerNames.insert(outer.name());
    // The inner scan starts part way through the outer one. The outer scan must still yield every
    // file and DOCS afterwards.
    if (outerNames.size() == 2) {
      FileBuffer inner;
      inner.includeDirectories(true);
      innerNames = scan(inner, "DOCS\\*.*");
    }
  }
  EXPECT_EQ(outerNames.size(), files.size() + 1);
  EXPECT_EQ(innerNames, (Names{"A.TXT", "SUB"}));
}

TEST_F(FileBufferTree, UnreadableDirectoryScansEmpty) {
  // Root reads directories whatever their mode, so the empty result cannot be produced there.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  ::chmod("DOCS", 0);
  EXPECT_EQ(scan("DOCS\\*.*", true), Names{});
  ::chmod("DOCS", 0755);
}

TEST(FileBufferInvalid, AccessorsRaiseTheirTexts) {
  struct Case {
    std::function<void(const FileBuffer&)> read;
    const char* text;
  };
  const Case cases[] = {
      {[](const FileBuffer& b) { b.name(); }, "Attempt to read name from invalid file buffer."},
      {[](const FileBuffer& b) { b.size(); }, "Attempt to read size from invalid file buffer."},
      {[](const FileBuffer& b) { b.attribute(); },
       "Attempt to read attribute from invalid file buffer."},
      {[](const FileBuffer& b) { b.isDirectory(); },
       "Attempt to read attribute from invalid file buffer."},
      {[](const FileBuffer& b) { b.time(); }, "Attempt to read time from invalid file buffer."},
      {[](const FileBuffer& b) { b.date(); }, "Attempt to read date from invalid file buffer."},
  };
  ScratchDir scratch;
  scratch.file("ONLY.TXT");
  FileBuffer fresh;
  FileBuffer exhausted;
  // ONLY.TXT is the single entry, so one findNext exhausts the buffer. This gives the case of a
  // buffer that found something and then ran out.
  ASSERT_FALSE(exhausted.findFirst(scratch / "*.*"));
  ASSERT_TRUE(exhausted.findNext());
  FileBuffer failed;
  ASSERT_TRUE(failed.findFirst(scratch / "NONE.*"));
  for (const FileBuffer* buffer : {&fresh, &exhausted, &failed}) {
    for (const Case& c : cases) {
      try {
        c.read(*buffer);
        ADD_FAILURE() << "no error for " << c.text;
      } catch (const FileBufferError& e) {
        EXPECT_STREQ(e.text(), c.text);
      }
    }
  }
}

TEST(FileBufferPacked, DecodesDatesAndTimes) {
  // The year (offset from 1980) sits from bit 9, the month from bit 5 and the day in the low five
  // bits. Time packs the hour from bit 11, the minute from bit 5 and the seconds halved, so 15
  // gives 30 seconds. Date takes day, month, year.
  std::uint16_t date = 21 << 9 | 9 << 5 | 1;
  std::uint16_t time = 13 << 11 | 41 << 5 | 15;
  EXPECT_EQ(FileBuffer::unpackDate(date), Date(1, 9, 2001));
  Timestamp t = FileBuffer::unpackTime(date, time);
  EXPECT_TRUE(t.isValid());
  EXPECT_EQ(t, Timestamp(Date(1, 9, 2001), 13, 41, 30));
  // Month 0 or day 0 makes the date invalid, and a time built on an invalid date is invalid too.
  EXPECT_FALSE(FileBuffer::unpackDate(21 << 9 | 0 << 5 | 1).isValid());
  EXPECT_FALSE(FileBuffer::unpackDate(21 << 9 | 9 << 5 | 0).isValid());
  EXPECT_FALSE(FileBuffer::unpackTime(21 << 9 | 9 << 5 | 0, time).isValid());
}

TEST(FileBufferDates, LocalTimeClampedAndRoundedDownToEvenSeconds) {
  struct Case {
    std::time_t modified;
    Timestamp expected;
  };
  // Odd seconds round down to even ones. Moments before 1980-01-01 00:00:00 clamp up to it, and
  // moments after 2107-12-31 23:59:58 clamp down to it (1980 + 127, the top of the seven-bit
  // year).
  const Case cases[] = {
      {localMoment(2001, 9, 1, 13, 41, 31), Timestamp(Date(1, 9, 2001), 13, 41, 30)},
      {localMoment(1995, 5, 12, 14, 3, 22), Timestamp(Date(12, 5, 1995), 14, 3, 22)},
      {localMoment(1980, 1, 1, 0, 0, 1), Timestamp(Date(1, 1, 1980), 0, 0, 0)},
      {localMoment(1979, 12, 31, 23, 59, 59), Timestamp(Date(1, 1, 1980), 0, 0, 0)},
      {-86400 * 365, Timestamp(Date(1, 1, 1980), 0, 0, 0)},
      {localMoment(2107, 12, 31, 23, 59, 59), Timestamp(Date(31, 12, 2107), 23, 59, 58)},
      {localMoment(2108, 1, 1, 0, 0, 0), Timestamp(Date(31, 12, 2107), 23, 59, 58)},
      {localMoment(2400, 6, 1, 12, 0, 0), Timestamp(Date(31, 12, 2107), 23, 59, 58)},
  };
  ScratchDir scratch;
  std::string path = scratch.file("F.TXT");
  for (const Case& c : cases) {
    setModified(path, c.modified);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Some file systems cannot store negative or very distant times. Such a case is reported and
    // skipped rather than read back wrongly.
    if (st.st_mtime != c.modified) {
      ADD_FAILURE() << "the file system cannot hold " << c.modified;
      continue;
    }
    FileBuffer buffer;
    ASSERT_FALSE(buffer.findFirst(scratch / "F.TXT"));
    EXPECT_EQ(buffer.time(), c.expected) << c.modified;
    EXPECT_EQ(buffer.date(), c.expected.date()) << c.modified;
  }
}

TEST(FileBufferDates, TakenInTheLocalTimeZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "UTC-3", 1);  // three hours east of Greenwich
  ::tzset();
  ScratchDir scratch;
  std::string path = scratch.file("F.TXT");
  setModified(path, 999348091);  // 2001-09-01 12:41:31 UTC
  FileBuffer buffer;
  // TZ is restored before the assertion, so a failure does not leave the zone changed for later
  // tests.
  bool nothing = buffer.findFirst(scratch / "*.*");
  old != nullptr ? (void)::setenv("TZ", saved.c_str(), 1) : (void)::unsetenv("TZ");
  ::tzset();
  ASSERT_FALSE(nothing);
  // 12:41:31 UTC three hours east is 15:41:31, rounded down to 15:41:30.
  EXPECT_EQ(buffer.time(), Timestamp(Date(1, 9, 2001), 15, 41, 30));
}

// Walks the tree below directory depth first, as the tree walker does,
// holding the parent's scan while it scans a child; returns the depth.
int walk(const std::string& directory, std::string& deepestFile) {
  // Each level keeps its buffer mid-scan while the deeper call runs, so 2000 scans are open at
  // once at the bottom.
  FileBuffer buffer;
  buffer.includeDirectories(true);
  int depth = 0;
  // The top call passes "", so patterns run "*.*", "d\\*.*", "d\\d\\*.*" and so on, relative to
  // the entered scratch directory.
  for (bool done = buffer.findFirst(directory + "*.*"); !done; done = buffer.findNext()) {
    if (buffer.isDirectory()) {
      depth = std::max(depth, 1 + walk(directory + buffer.name() + "\\", deepestFile));
    } else {
      deepestFile = buffer.name();
    }
  }
  return depth;
}

TEST(FileBufferDeepTree, WalksTwoThousandLevelsWithinTheDefaultFileLimit) {
  constexpr int kDepth = 2000;
  ScratchDir scratch;
  std::string path = scratch.path();
  for (int i = 0; i < kDepth; ++i) {
    path += "/d";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << "level " << i;
  }
  // The scratch prefix and its slash are cut off, because file() takes a path relative to the
  // scratch directory.
  scratch.file(path.substr(scratch.path().size() + 1) + "/BOTTOM.TXT");
  scratch.enter();

  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // With at most 1024 descriptors, a walk 2000 levels deep can only succeed if an open scan does
  // not hold a descriptor per level.
  if (lowered.rlim_cur > 1024) lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::string deepestFile;
  int depth = walk("", deepestFile);
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(deepestFile, "BOTTOM.TXT");
  // Taken down from the bottom: a recursive removal would hold a handle per level.
  ::unlink((path + "/BOTTOM.TXT").c_str());
  // Each pass removes the deepest directory and then drops its trailing "/d", two characters.
  for (int i = 0; i < kDepth; ++i, path.resize(path.size() - 2)) ::rmdir(path.c_str());
}

}  // namespace
