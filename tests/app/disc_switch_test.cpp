// The disc switch and the drive list as the batch check meets them, end to
// end: the built program over generated discs, its output read through a
// pipe, or its screen through a real terminal (tmux).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_test_support.h"
#include "app/terminal_session.h"
#include "disc_images.h"
#include "scratch_dir.h"
#include "tables/engine/engine.h"

namespace {

using namespace batchtest;

// Puts a value into a field of record n (1-based) of a table, as the
// configuration screens may have written it.
void setField(const std::string& hostPath, long record, const char* field,
              const std::string& value) {
  std::unique_ptr<engine::Table> t;
  ASSERT_TRUE(engine::open(hostPath, {}, t).ok());
  ASSERT_TRUE(t->go(record).ok());
  std::string padded = value;
  padded.resize(t->field(field)->length(), ' ');
  std::copy(padded.begin(), padded.end(), t->field(field)->ptr());
  t->changed();
  ASSERT_TRUE(t->close().ok());
}

// A field of every record, trailing blanks removed.
std::vector<std::string> column(const std::string& hostPath, const char* field) {
  std::vector<std::string> values;
  std::unique_ptr<engine::Table> t;
  if (!engine::open(hostPath, {}, t).ok()) return values;
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    std::string value(t->field(field)->ptr(), t->field(field)->length());
    value.erase(value.find_last_not_of(' ') + 1);
    values.push_back(value);
  }
  (void)t->close();
  return values;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A drive listed twice (the configuration screens allow it) is checked in
// each of its records, and each record gets the disc's file list.
TEST(DriveList, ADriveListedTwiceIsCheckedTwice) {
  Workspace ws;
  makeFile(ws.root() + "/disc-d/A.TXT", 1, 2003, 1, 1);
  makeFile(ws.root() + "/disc-e/B.TXT", 1, 2003, 1, 1);
  ws.mapDrive('D', ws.root() + "/disc-d");
  ws.mapDrive('E', ws.root() + "/disc-e");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E", "F"}).exitCode, 0);
  setField(ws.work() + "/CTL/_MDC.DBF", 2, "DRIVELTR", "D");
  setField(ws.work() + "/CTL/_MDC.DBF", 2, "NDXFILE", "STALE.DBF");
  setField(ws.work() + "/CTL/_MDC.DBF", 3, "DRIVELTR", "E");
  RunResult run = ws.check();
  std::vector<std::string> got = lines(run.output);
  EXPECT_EQ(got, (std::vector<std::string>{"", "Checking disk changers...", "Checking drive D",
                                           "Indexing D:\\", "Checking drive D - verified.",
                                           "Checking drive E", "Indexing E:\\"}))
      << run.output;
  EXPECT_EQ(column(ws.work() + "/CTL/_MDC.DBF", "NDXFILE"),
            (std::vector<std::string>{"CD000000.DBF", "CD000000.DBF", "CD000001.DBF"}));
}

// The switch command's output stays off the check's output, also from the
// first of several commands; a ">" of the user's own still writes where it
// says.
TEST(DiscSwitch, ItsOutputStaysOffTheCheck) {
  Workspace ws;
  makeFile(ws.root() + "/disc-e/A.TXT", 1, 2003, 1, 1);
  ws.mapDrive('E', ws.root() + "/disc-e");
  std::string said = ws.root() + "/said";
  ASSERT_EQ(ws.setup("echo first; echo kept > " + said + "; echo last %DRIVE% %DISKNUM%", {"E:2"})
                .exitCode,
            0);
  RunResult run = ws.check();
  EXPECT_EQ(lines(run.output),
            (std::vector<std::string>{"", "Checking disk changers...", "Checking drive E Disk 2",
                                      "Indexing E:\\"}))
      << run.output;
  EXPECT_EQ(readFile(said), "kept\n");
}

// On a terminal the check keeps its screen while the switch command runs
// and says on the drive's line what it waits for, with the seconds passed;
// the line reads as before once the disc is in.
TEST(DiscSwitch, TheScreenSaysWhichDiscIsLoading) {
  if (!configtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  configtest::TerminalSession session{dir.path()};
  Workspace ws;
  makeFile(ws.root() + "/disc-e/A.TXT", 1, 2003, 1, 1);
  std::string setup = "cd " + quote(session.work()) + " && " + quote(binary("cdindex-setup")) +
                      " --switch-command " +
                      quote("sleep 2; echo on-the-screen; true %DRIVE% %DISKNUM%") +
                      " --drive D --drive E:3 > /dev/null";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  session.setEnvironment("CDINDEX_DRIVE_D", ws.root() + "/disc-e");
  session.setEnvironment("CDINDEX_DRIVE_E", ws.root() + "/disc-e");
  ASSERT_TRUE(session.start("/C"));
  ASSERT_TRUE(session.waitForText("Checking drive E Disk 3 loading disc 3 into E..."))
      << session.pane();
  std::string pane = session.pane();
  EXPECT_EQ(configtest::paneRow(pane, 2), "Checking drive D") << pane;
  ASSERT_TRUE(session.waitForText("Checking drive E Disk 3 loading disc 3 into E... 1 s"))
      << session.pane();
  EXPECT_EQ(session.exitCode(), 0);
  std::string history = session.history();
  EXPECT_NE(history.find("Checking drive E Disk 3 - verified."), std::string::npos) << history;
  EXPECT_EQ(history.find("loading"), std::string::npos) << history;
  EXPECT_EQ(history.find("on-the-screen"), std::string::npos) << history;
}

// A warning says what to do: a changer's disc with nothing to load it
// names what to set, and an empty disc says it is empty (a directory, and a
// blank UDF image as mkudffs makes it).
TEST(DiscSwitch, WarningsSayWhatIsWrong) {
  Workspace ws;
  fs::create_directories(ws.root() + "/empty");
  ws.mapDrive('D', ws.root() + "/empty");
  makeFile(ws.root() + "/disc-e/A.TXT", 1, 2003, 1, 1);
  ws.mapDrive('E', ws.root() + "/disc-e");
  std::vector<std::string> drives = {"D", "E:2"};
  std::string image = ws.root() + "/blank.udf";
  bool haveMkudffs = disc_images::haveTool("mkudffs");
  if (haveMkudffs) {
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, 8 << 20);
    ASSERT_TRUE(disc_images::make("mkudffs " + quote(image)));
    ws.mapDrive('U', image);
    drives.push_back("U");
  }
  ASSERT_EQ(ws.setup("", drives).exitCode, 0);
  std::vector<std::string> expected = {
      "", "Checking disk changers...",
      "Checking drive D WARNING: cannot verify - Cannot find D:\\*.* (" + ws.root() +
          "/empty is empty)",
      "Checking drive E Disk 2 WARNING: cannot verify - no switch command is set to load a "
      "changer's disc: set one with cdindex-setup --switch-command, or put %DISKNUM% in "
      "CDINDEX_DRIVE_E to name each disc's image."};
  if (haveMkudffs)
    expected.push_back(
        "Checking drive U WARNING: cannot verify - Cannot find U:\\*.* (the disc in " + image +
        " is empty)");
  EXPECT_EQ(lines(ws.check().output), expected);
  if (!haveMkudffs) GTEST_SKIP() << "mkudffs (udftools) is not installed: no blank image read";
}

}  // namespace
