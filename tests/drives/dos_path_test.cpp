/*
 * Tests for turning DOS paths into host paths. Relative names are matched against the current
 * directory without regard to case, and an exact name wins. Code page 437 names reach UTF-8 host
 * names. Drive letters map through CDINDEX_DRIVE_ variables to a directory, or to a device found
 * in the table CDINDEX_MOUNTS names. DosPath's extension and upper-casing are tested too. The
 * fixture builds a scratch tree and enters it before each test, so relative paths resolve inside
 * it.
 */
#include "drives/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "env_var.h"
#include "scratch_dir.h"

namespace {

using drives::hostPath;

class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.file("CTL/_MDC.DBF");
    scratch.dir("DISKINFO");
    // t.dbf and T.DBF stand side by side so the cases can show that an exact name is taken before
    // a case-insensitive match.
    scratch.file("both/t.dbf");
    scratch.file("both/T.DBF");
    scratch.file("Caf\xC3\xA9/menu.txt");  // a UTF-8 host name
    // The scratch directory becomes the current directory, which is what every relative DOS path
    // below resolves against.
    scratch.enter();
  }
  ScratchDir scratch;
};

TEST_F(DosPath, RelativePathsResolveCaseInsensitively) {
  struct Case {
    const char* dos;
    const char* host;
  };
  // Names that do not exist yet still map: the parts that exist take their host spelling, and the
  // rest keep the case given (CD000042.DBF, NEW/x.dbf). The empty path maps to ".".
  const Case cases[] = {
      {"CTL\\_MDC.DBF", "CTL/_MDC.DBF"},
      {"ctl\\_mdc.dbf", "CTL/_MDC.DBF"},
      {"DISKINFO\\", "DISKINFO"},
      {"diskinfo\\CD000042.DBF", "DISKINFO/CD000042.DBF"},  // a file still to be made
      {"DiskInfo\\NEW\\x.dbf", "DISKINFO/NEW/x.dbf"},
      {"both\\T.DBF", "both/T.DBF"},  // the exact name wins over a case match
      {"both\\t.dbf", "both/t.dbf"},
      {"Caf\x82\\MENU.TXT", "Caf\xC3\xA9/menu.txt"},  // code page 437 in, UTF-8 host name out
      {"CAF\x82", "Caf\xC3\xA9"},
      {"", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(hostPath(c.dos), c.host) << c.dos;
}

TEST_F(DosPath, AbsoluteHostPathsWrittenInUpperCase) {
  // The whole absolute path is upper-cased, scratch prefix included, so each of its parts must be
  // matched to its real host spelling.
  std::string upper = scratch.path() + "/CTL/_MDC.DBF";
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  EXPECT_EQ(hostPath(upper), scratch.path() + "/CTL/_MDC.DBF");
}

TEST_F(DosPath, DriveMappedToADirectory) {
  scratch.file("cd/DOCS/Readme.txt");
  EnvVar drive("CDINDEX_DRIVE_E", scratch.path() + "/cd");
  // Wildcards pass through untouched, and "E:DOCS" with no backslash still resolves under the
  // drive's mapped directory.
  EXPECT_EQ(hostPath("E:\\DOCS\\*.*"), scratch.path() + "/cd/DOCS/*.*");
  EXPECT_EQ(hostPath("e:\\docs\\README.TXT"), scratch.path() + "/cd/DOCS/Readme.txt");
  EXPECT_EQ(hostPath("E:\\"), scratch.path() + "/cd");
  EXPECT_EQ(hostPath("E:DOCS"), scratch.path() + "/cd/DOCS");
}

TEST_F(DosPath, UnmappedOrMissingDriveIsNothing) {
  ::unsetenv("CDINDEX_DRIVE_Q");
  EXPECT_EQ(hostPath("Q:\\*.*"), std::nullopt);
  EnvVar missing("CDINDEX_DRIVE_R", scratch.path() + "/no-such-dir");
  EXPECT_EQ(hostPath("R:\\*.*"), std::nullopt);
}

TEST_F(DosPath, DriveMappedToADeviceThroughTheMountTable) {
  scratch.dir("mnt point");
  scratch.dir("old");
  // The device is listed twice, and the later line is the one expected. The \040 escape must
  // decode to a space, and the "garbage" line must not stop the read.
  std::ofstream(scratch / "mounts")
      << "proc /proc proc rw 0 0\n"
      << "/dev/fakecd0 " << scratch.path() << "/old iso9660 ro 0 0\n"
      << "/dev/fakecd0 " << scratch.path() << "/mnt\\040point iso9660 ro 0 0\n"  // covers it
      << "garbage\n";
  EnvVar table("CDINDEX_MOUNTS", scratch / "mounts");
  {
    EnvVar drive("CDINDEX_DRIVE_F", "/dev/fakecd0");
    EXPECT_EQ(hostPath("F:\\"), scratch.path() + "/mnt point");
  }
  EnvVar unmounted("CDINDEX_DRIVE_G", "/dev/fakecd1");
  EXPECT_EQ(hostPath("G:\\*.*"), std::nullopt);
}

TEST_F(DosPath, DeviceFoundUnderAnotherNameOfTheSameDevice) {
  struct stat st;
  // The drive names a symlink while the mount line names /dev/loop0, so the match must go by the
  // device itself, not by its name. The test skips where no such block device exists.
  if (::stat("/dev/loop0", &st) != 0 || !S_ISBLK(st.st_mode)) GTEST_SKIP() << "no /dev/loop0";
  scratch.dir("media");
  ASSERT_EQ(::symlink("/dev/loop0", (scratch / "cdrom").c_str()), 0);
  std::ofstream(scratch / "mounts") << "/dev/loop0 " << scratch.path() << "/media udf ro 0 0\n";
  EnvVar table("CDINDEX_MOUNTS", scratch / "mounts");
  EnvVar drive("CDINDEX_DRIVE_H", scratch / "cdrom");
  EXPECT_EQ(hostPath("H:\\"), scratch.path() + "/media");
}

TEST(DosPathValue, ExtensionOfTheLastPartOnly) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"CTL\\_MDC.DBF", ".CDX", "CTL\\_MDC.CDX"},
      {"DISKINFO\\CD000042", ".CDX", "DISKINFO\\CD000042.CDX"},
      {"OLD.DIR\\NAME", ".FPT", "OLD.DIR\\NAME.FPT"},  // the dot of a directory stays
      {"/tmp/x.y/t", ".FPT", "/tmp/x.y/t.FPT"},
      {"E:NAME.TXT", "", "E:NAME"},
      {"A.B.C", ".D", "A.B.D"},
      {"", ".DBF", ".DBF"},
  };
  for (const Case& c : cases) {
    // An empty extension removes the old one, and hasExtension is checked on each expected result.
    EXPECT_EQ(drives::DosPath(c.path).withExtension(c.extension).text(), c.expected) << c.path;
    EXPECT_EQ(drives::DosPath(c.expected).hasExtension(), *c.extension != 0) << c.expected;
  }
  // Only a..z change: code page 437 letters and UTF-8 bytes stay as they are.
  EXPECT_EQ(drives::DosPath("ctl\\\x84z.dbf").upperCased().text(), "CTL\\\x84Z.DBF");
}

TEST_F(DosPath, ExistsAndCreateDirectoryByDosName) {
  EXPECT_TRUE(drives::dosPathExists("CTL\\_MDC.DBF"));
  EXPECT_TRUE(drives::dosPathExists("ctl\\_mdc.dbf"));
  EXPECT_TRUE(drives::dosPathExists("CTL"));
  EXPECT_FALSE(drives::dosPathExists("CTL\\_GSET.DBF"));
  EnvVar unmapped("CDINDEX_DRIVE_Q", nullptr);
  EXPECT_FALSE(drives::dosPathExists("Q:\\"));

  EXPECT_TRUE(drives::createDosDirectory("NEWDIR").ok());
  EXPECT_TRUE(drives::dosPathExists("NEWDIR"));
  // Creating the directory again fails with EEXIST, even under another case. A missing parent
  // fails, and an unmapped drive gives ENOENT.
  EXPECT_EQ(drives::createDosDirectory("NEWDIR").error(), EEXIST);
  EXPECT_EQ(drives::createDosDirectory("newdir").error(), EEXIST);  // the same directory to DOS
  EXPECT_FALSE(drives::createDosDirectory("NOPARENT\\SUB").ok());
  EXPECT_EQ(drives::createDosDirectory("Q:\\NEW").error(), ENOENT);
}

}  // namespace
