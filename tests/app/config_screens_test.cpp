// The configuration screens end to end: the program in a real terminal
// (tmux, 80 x 25), keys as the terminal sends them, the tables read back
// afterwards by an independent reader.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/config_test_support.h"
#include "app/terminal_session.h"
#include "scratch_dir.h"

namespace {

using configtest::ChangerRow;
using configtest::columns;
using configtest::paneRow;
using configtest::TerminalSession;

// Control tables in the session's working directory.
void makeTables(const TerminalSession& session, const std::vector<ChangerRow>& rows,
                const std::string& switchCommand = "true %DRIVE% %DISKNUM%") {
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::create_directories(session.work() + "/CTL");
  ASSERT_EQ(::chdir(session.work().c_str()), 0);
  configtest::makeControlTables(rows, switchCommand);
  ASSERT_EQ(::chdir(previous.c_str()), 0);
}

std::vector<ChangerRow> readBack(const TerminalSession& session) {
  std::string previous = std::filesystem::current_path().string();
  EXPECT_EQ(::chdir(session.work().c_str()), 0);
  std::vector<ChangerRow> rows = configtest::readChangerRows();
  EXPECT_EQ(::chdir(previous.c_str()), 0);
  return rows;
}

// The records left in the file, as python3-dbfread reads them.
void expectRecords(const TerminalSession& session, const std::vector<std::string>& expected) {
  std::string reason;
  std::vector<std::string> records = configtest::readWithDbfread(session.work(), reason);
  if (!reason.empty()) {
    std::cout << "not read independently: " << reason << "\n";
    return;
  }
  EXPECT_EQ(records, expected);
}

class ConfigurationScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!configtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // The menu's row for the record on screen row n: drive letter and disc
  // number as shown from column 8.
  bool waitForMenuRow(int n, const std::string& text) {
    return session.waitFor(
        [&](const std::string& p) { return columns(paneRow(p, n), 8, 5) == text; });
  }

  ScratchDir dir;
  TerminalSession session{dir.path()};
};

TEST_F(ConfigurationScreens, InstallMessageInAnEmptyDirectory) {
  ASSERT_TRUE(session.start());
  EXPECT_EQ(session.exitCode(), 0);
  ASSERT_TRUE(session.waitForText("Please run")) << session.pane();
  std::string pane = session.pane();
  EXPECT_EQ(paneRow(pane, 1), "Please run QX4_DOS.EXE to install Quillet.") << pane;
  for (int row : {0, 2, 12, 24}) EXPECT_EQ(paneRow(pane, row), "") << row;
}

TEST_F(ConfigurationScreens, ATerminalSmallerThanTheScreenIsToldSo) {
  makeTables(session, {{"E", 1}});
  ASSERT_TRUE(session.start("", 79, 25));
  EXPECT_EQ(session.exitCode(), 0);
  EXPECT_TRUE(session.waitForText("need a terminal of at least 80 columns and 25 rows"))
      << session.pane();
  EXPECT_EQ(readBack(session), (std::vector<ChangerRow>{{"E", 1}}));
}

TEST_F(ConfigurationScreens, FirstDriveDialogAddsTheFirstRecord) {
  makeTables(session, {});
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(session.waitForText("Add disk now")) << session.pane();
  std::string pane = session.pane();
  EXPECT_EQ(columns(paneRow(pane, 5), 14, 38), "╔═╡ Multi-Disk Changer Configuration ╞");
  const char* notice[] = {" If you do not wish to index CDROMs at this",
                          " time, you should abort now.",
                          " If you have multi-disk changers, you",
                          " should define each disk using this program",
                          " before using Quillet.",
                          " Add disk now (Y/N)? "};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(columns(paneRow(pane, 7 + i), 15, std::string(notice[i]).size()), notice[i]) << i;
  EXPECT_EQ(paneRow(pane, 24).substr(0, 14), " CDROM Indexer");

  session.keys("x Enter Escape y");  // only Y and N answer
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return paneRow(p, 7).find(" Enter the drive letter of the first CDROM: ") !=
               std::string::npos &&
           columns(paneRow(p, 9), 17, 14) == "Drive Letter: ";
  })) << session.pane();
  // Enter on the empty drive letter stays in the field: the e that follows
  // goes into it, and nothing below is asked yet.
  session.keys("Enter");
  session.keys("e");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 9), 17, 15) == "Drive Letter: E";
  })) << session.pane();
  EXPECT_EQ(columns(session.row(10), 15, 10), "          ");
  session.keys("Enter");
  ASSERT_TRUE(session.waitForRow(14, "Disk Number: 0")) << session.pane();
  pane = session.pane();
  EXPECT_EQ(columns(paneRow(pane, 10), 15, 41), " If this drive letter corresponds to more");
  EXPECT_EQ(columns(paneRow(pane, 11), 15, 38), " than one disk, enter the disk number;");
  EXPECT_EQ(columns(paneRow(pane, 12), 15, 23), " otherwise, enter zero.");
  EXPECT_EQ(columns(paneRow(pane, 14), 17, 15), " Disk Number: 0");

  session.keys("2 Enter");
  ASSERT_TRUE(session.waitForText("Disk Changer Config")) << session.pane();
  // The screen is drawn row by row: wait for the whole of it, not its first row.
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 6), 8, 5) == "E   2" && columns(paneRow(p, 7), 8, 5) == "     ";
  })) << session.pane();
  session.keys("Escape");
  EXPECT_EQ(session.exitCode(), 0);
  EXPECT_TRUE(session.waitFor([](const std::string& p) {
    return p.find_first_not_of(" \n") == std::string::npos;
  })) << session.pane();
  expectRecords(session, {"E 2"});
}

TEST_F(ConfigurationScreens, AnsweringNoEndsBelowTheDialog) {
  makeTables(session, {});
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(session.waitForText("Add disk now")) << session.pane();
  session.keys("n");
  EXPECT_EQ(session.exitCode(), 0);
  ASSERT_TRUE(session.waitForText("No drives present.")) << session.pane();
  std::string pane = session.pane();
  int dialogBottom = -1, message = -1;
  for (int row = 0; row < 25; ++row) {
    std::string text = paneRow(pane, row);
    if (text.find("╚═") != std::string::npos) dialogBottom = row;
    if (text.rfind("No drives present.", 0) == 0) message = row;
  }
  EXPECT_GT(dialogBottom, 0) << pane;
  EXPECT_GT(message, dialogBottom + 1) << pane;  // under the dialog's shadow
  EXPECT_NE(pane.find(" Add disk now (Y/N)? n "), std::string::npos) << pane;
  expectRecords(session, {});
  EXPECT_TRUE(readBack(session).empty());
}

TEST_F(ConfigurationScreens, MenuAddsMarksAndPacks) {
  std::vector<ChangerRow> rows;
  for (int i = 1; i <= 12; ++i) rows.emplace_back("E", i);
  makeTables(session, rows);
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(waitForMenuRow(17, "E  12")) << session.pane();
  session.keys("x q F1 Left Right 1 Insert");  // nothing: the file shows it at the end
  session.keys("a Escape");                    // an add without a drive letter adds nothing
  session.keys("a");
  // The page scrolls by one and the new blank row is edited on the bottom row.
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 6), 8, 5) == "E   2" &&
           paneRow(p, 16).find("E  12") != std::string::npos;
  })) << session.pane();
  session.keys("-l g");
  session.keys("Enter 7 Enter");
  ASSERT_TRUE(waitForMenuRow(17, "G   7")) << session.pane();

  // D marks with a red D, D again unmarks; three rows marked, then Esc.
  session.keys("Home d");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 6), 6, 7) == "D»E   1";
  })) << session.pane();
  std::string coloured = paneRow(session.pane(true), 6);
  EXPECT_NE(coloured.find("31"), std::string::npos) << coloured;  // red
  session.keys("d");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 6), 6, 7) == " »E   1";
  })) << session.pane();
  session.keys("d Down Down D End D");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 17), 6, 3) == "D»G" && columns(paneRow(p, 7), 6, 7) == "D E   3";
  })) << session.pane();
  session.keys("Escape");
  EXPECT_EQ(session.exitCode(), 0);
  expectRecords(session, {"E 2", "E 4", "E 5", "E 6", "E 7", "E 8", "E 9", "E 10", "E 11", "E 12"});
  EXPECT_EQ(readBack(session).size(), 10u);
}

TEST_F(ConfigurationScreens, TerminationSignalInTheMenuKeepsCompletedEdits) {
  makeTables(session, {{"E", 1}, {"E", 2}, {"E", 3}});
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(waitForMenuRow(8, "E   3")) << session.pane();
  EXPECT_EQ(session.display("#{alternate_on}"), "1");
  session.keys("Down e h Enter 9 Enter Down d");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 8), 6, 7) == "D»E   3";
  })) << session.pane();
  // An edit the signal cuts short is not one the user finished.
  session.keys("Home e z");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 6), 8, 1) == "Z";
  })) << session.pane();
  ASSERT_TRUE(session.signal(SIGTERM));
  EXPECT_EQ(session.exitCode(), 128 + SIGTERM);
  EXPECT_EQ(session.display("#{alternate_on}"), "0");  // the terminal given back
  // Ended as the user's Esc ends it: nothing of the menu left, cursor home.
  EXPECT_TRUE(session.waitFor([](const std::string& p) {
    return p.find_first_not_of(" \n") == std::string::npos;
  })) << session.pane();
  EXPECT_EQ(session.display("#{cursor_x},#{cursor_y}"), "0,0");
  // The finished edit is in the file, the mark stays a mark.
  EXPECT_EQ(readBack(session), (std::vector<ChangerRow>{{"E", 1}, {"H", 9}, {"E", 3, "", true}}));
  expectRecords(session, {"E 1", "H 9"});
}

TEST_F(ConfigurationScreens, HangupInTheDialogEndsTheRunWithNothingAdded) {
  makeTables(session, {});
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(session.waitForText("Add disk now")) << session.pane();
  session.keys("y e");
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 9), 17, 15) == "Drive Letter: E";
  })) << session.pane();
  ASSERT_TRUE(session.signal(SIGHUP));
  EXPECT_EQ(session.exitCode(), 128 + SIGHUP);  // no wait for a key that will not come
  EXPECT_EQ(session.display("#{alternate_on}"), "0");
  EXPECT_TRUE(readBack(session).empty());
  expectRecords(session, {});
}

// A batch check and the menu on one working directory: the check runs to
// its end while the menu stays open, and neither loses what the other wrote.
class MenuAndCheck : public ConfigurationScreens {
 protected:
  void SetUp() override {
    ConfigurationScreens::SetUp();
    for (const char* drive : {"E", "F"}) {
      std::filesystem::create_directories(dir.path() + "/disc-" + drive);
      std::ofstream(dir.path() + "/disc-" + drive + "/" + drive + ".TXT") << drive;
    }
  }
  // Starts cdindex /C in the background; its output and exit code go to
  // files beside the work directory.
  void startCheck() {
    std::string line = "(cd '" + session.work() + "' && env CDINDEX_DRIVE_E='" + dir.path() +
                       "/disc-E' CDINDEX_DRIVE_F='" + dir.path() + "/disc-F' timeout 30 '" +
                       CDINDEX_BINARY_DIR
                       "/cdindex' /C </dev/null >../check.out 2>&1; echo $? "
                       ">../check.rc.tmp; mv ../check.rc.tmp ../check.rc) &";
    ASSERT_EQ(std::system(line.c_str()), 0);
  }
  // The check's exit code once it has ended, or -1.
  int checkExitCode(int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream rc(dir.path() + "/check.rc");
      int code = -1;
      if (rc >> code) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }
  std::string checkOutput() {
    std::ifstream in(dir.path() + "/check.out");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(MenuAndCheck, ACheckWhileTheMenuIsOpenThenEsc) {
  makeTables(session, {{"E", 0}, {"F", 0}});
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(waitForMenuRow(7, "F   0")) << session.pane();
  session.keys("d End a g Enter 0 Enter");  // E marked, G added
  ASSERT_TRUE(waitForMenuRow(8, "G   0")) << session.pane();
  startCheck();
  EXPECT_EQ(checkExitCode(), 0) << checkOutput();  // the menu is still open
  EXPECT_NE(checkOutput().find("Checking drive G"), std::string::npos) << checkOutput();
  // A drive marked for deletion is not checked.
  EXPECT_EQ(checkOutput().find("Checking drive E"), std::string::npos) << checkOutput();
  session.keys("Escape");
  EXPECT_EQ(session.exitCode(), 0);
  expectRecords(session, {"F 0 CD000000.DBF", "G 0"});
}

// The menu packs while the check is in the middle of a drive (its switch
// command waits): the check's name goes to the record's new place, and the
// check goes on with the records of the packed table, the menu's new one
// included.
TEST_F(MenuAndCheck, APackInTheMiddleOfACheck) {
  std::string wait = "until [ -e ../go ]; do touch ../waiting; sleep 0.05; done; true";
  makeTables(session, {{"D", 0}, {"E", 1}, {"F", 0}}, "sh -c '" + wait + "' %DRIVE% %DISKNUM%");
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(waitForMenuRow(8, "F   0")) << session.pane();
  startCheck();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(dir.path() + "/waiting") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(std::filesystem::exists(dir.path() + "/waiting")) << checkOutput();
  // The check stands on E disc 1; the menu removes D before it and adds G.
  session.keys("d End a g Enter 0 Enter");
  ASSERT_TRUE(waitForMenuRow(9, "G   0")) << session.pane();
  session.keys("Escape");
  EXPECT_EQ(session.exitCode(), 0);
  std::ofstream(dir.path() + "/go");
  EXPECT_EQ(checkExitCode(), 0) << checkOutput();
  std::string out = checkOutput();
  EXPECT_NE(out.find("Checking drive F"), std::string::npos) << out;
  EXPECT_NE(out.find("Checking drive G"), std::string::npos) << out;
  expectRecords(session, {"E 1 CD000000.DBF", "F 0 CD000001.DBF", "G 0"});
}

// A batch check on a terminal of 80 x 25 whose warnings are longer than a
// row and more than a page: each warning stays whole on the screen, the
// switch command's own error output never reaches the terminal (its last
// line is the warning's reason), and after the end every line of the run is
// in the terminal's scrollback.
TEST_F(ConfigurationScreens, ABatchCheckOnATerminalKeepsItsLines) {
  std::vector<ChangerRow> rows;
  for (int i = 1; i <= 20; ++i) rows.emplace_back("E", i);
  makeTables(session, rows, "ls /nowhere-%DRIVE%-%DISKNUM%");
  ASSERT_TRUE(session.start("/C"));
  EXPECT_EQ(session.exitCode(), 0);
  ASSERT_TRUE(session.waitForText("Checking drive E Disk 20")) << session.pane();
  std::vector<std::string> lines;
  std::string history = session.history();
  for (size_t at = 0; at < history.size();) {
    size_t end = history.find('\n', at);
    if (end == std::string::npos) end = history.size();
    lines.push_back(history.substr(at, end - at));
    at = end + 1;
  }
  // A warning's rows, joined, give it whole (the blank at a row's end is
  // not kept by the terminal: blanks are compared as one).
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_NE(line.rfind("ls:", 0), 0u) << "the command's own output: " << line;
    for (char c : line + " ")
      if (c != ' ' || (!all.empty() && all.back() != ' ')) all += c;
  }
  for (int i = 1; i <= 20; ++i) {
    std::string disc = std::to_string(i);
    std::string warning = "Checking drive E Disk " + disc +
                          " WARNING: cannot verify - the switch command failed with exit status 2 "
                          "(ls: cannot access '/nowhere-E-" +
                          disc + "': No such file or directory). ";
    EXPECT_NE(all.find(warning), std::string::npos) << disc << "\n" << history;
  }
}

// cdindex-setup edits the drive list while the menu is open (with no edits
// of its own): the menu shows the changes at the next key, and its pack on
// Esc works on the file as it is then, so nothing setup wrote is lost.
TEST_F(ConfigurationScreens, SetupToolEditsWhileTheMenuIsOpenAreKept) {
  makeTables(session, {{"E", 1}, {"E", 2}, {"F", 0}});
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(waitForMenuRow(8, "F   0")) << session.pane();
  std::string setup = "cd '" + session.work() + "' && '" CDINDEX_BINARY_DIR "/cdindex-setup' ";
  EXPECT_EQ(TmuxSession::run(setup + "--remove-drive E:2"), "Removed drive E disc 2.\n");
  EXPECT_EQ(TmuxSession::run(setup + "--add-drive G:1"), "Added drive G disc 1.\n");
  session.keys("x");  // no command: the rows are painted from the file
  ASSERT_TRUE(session.waitFor([](const std::string& p) {
    return columns(paneRow(p, 6), 8, 5) == "E   1" && columns(paneRow(p, 7), 8, 5) == "F   0" &&
           columns(paneRow(p, 8), 8, 5) == "G   1";
  })) << session.pane();
  // The menu's own mark and edit land on the records as they are now.
  session.keys("Down d Down e h Enter 3 Enter");
  ASSERT_TRUE(waitForMenuRow(8, "H   3")) << session.pane();
  session.keys("Escape");
  EXPECT_EQ(session.exitCode(), 0);
  expectRecords(session, {"E 1", "H 3"});
}

// Two menus on one table: one packs, then the other's edit and cdindex-setup's
// add-drive in between both reach the file.
TEST_F(ConfigurationScreens, TwoMenusAndAnAddDriveBetweenThem) {
  makeTables(session, {{"E", 1}, {"E", 2}, {"F", 0}});
  ScratchDir otherDir;
  // The second session works in the same directory.
  std::filesystem::create_directory_symlink(session.work(), otherDir.path() + "/work");
  TerminalSession other{otherDir.path()};
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(other.start());
  ASSERT_TRUE(waitForMenuRow(8, "F   0")) << session.pane();
  ASSERT_TRUE(other.waitFor([](const std::string& p) {
    return columns(paneRow(p, 8), 8, 5) == "F   0";
  })) << other.pane();
  session.keys("d Escape");  // the first menu removes E 1
  EXPECT_EQ(session.exitCode(), 0);
  std::string setup = "cd '" + session.work() + "' && '" CDINDEX_BINARY_DIR "/cdindex-setup' ";
  EXPECT_EQ(TmuxSession::run(setup + "--add-drive G:1"), "Added drive G disc 1.\n");
  // The second menu still showed E 1 first; its edit of F goes to F.
  other.keys("End");
  ASSERT_TRUE(other.waitFor([](const std::string& p) {
    return columns(paneRow(p, 8), 8, 5) == "G   1";
  })) << other.pane();
  other.keys("Up e k Enter 0 Enter");
  ASSERT_TRUE(other.waitFor([](const std::string& p) {
    return columns(paneRow(p, 7), 8, 5) == "K   0";
  })) << other.pane();
  other.keys("Escape");
  // Its exit code goes beside the shared directory, where the first one's
  // went: the ended run shows as the cleared screen.
  EXPECT_TRUE(other.waitFor([](const std::string& p) {
    return p.find_first_not_of(" \n") == std::string::npos;
  })) << other.pane();
  expectRecords(session, {"E 2", "K 0", "G 1"});
}

}  // namespace
