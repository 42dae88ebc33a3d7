// The batch check end to end: new discs indexed then verified, its lines on
// a terminal and without one, the switch command, runs killed or at once.

#include "app/batch_check_fixture.h"

namespace {

using namespace batchtest;
using namespace batchcheck;

TEST_F(BatchCheck, WithoutChangerTableCreatesNothing) {
  RunResult r = ws.check();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.find("Checking"), std::string::npos);
  EXPECT_FALSE(fs::exists(ws.work() + "/DISKINFO"));
  EXPECT_FALSE(fs::exists(ws.work() + "/CTL"));
}

TEST_F(BatchCheck, EmptyChangerTableOnlyAnnouncesTheCheck) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {}).exitCode, 0);
  std::vector<std::string> got = lines(ws.check().output);
  while (!got.empty() && got.back().empty()) got.pop_back();
  EXPECT_EQ(got, (std::vector<std::string>{"", "Checking disk changers..."}));
  EXPECT_TRUE(fs::is_directory(ws.work() + "/DISKINFO"));
}

TEST_F(BatchCheck, WithoutSettingsTableShowsTheTablesMessage) {
  ASSERT_EQ(ws.setup("X %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  fs::remove(ws.work() + "/CTL/_GSET.DBF");
  RunResult r = ws.check();
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> out = lines(r.output);
  EXPECT_NE(std::find(out.begin(), out.end(), "CTL\\_GSET.DBF cannot be opened."), out.end())
      << r.output;
}

TEST_F(BatchCheck, IndexesNewDiscsThenVerifiesThem) {
  std::string d = ws.root() + "/disc-d";
  makeFile(d + "/README", 10, 2000, 1, 1, 8, 30, 0);
  dateDirectory(d + "/SUB", 1999, 12, 31, 23, 59, 58);
  makeFile(d + "/SUB/X.TXT", 123456789, 1995, 5, 12, 14, 3, 22);  // 9 digits: overflows SIZE
  makeFile(d + "/SUB/Y.DAT", 12345678, 1996, 2, 29);              // 8 digits: fits
  std::string deep = "/SUB/A_VERY_LONG_DIRECTORY_NAME/ANOTHER_LONG_DIRECTORY";
  makeFile(d + deep + "/DEEP.TXT", 1, 2024, 7, 4);
  dateDirectory(d + "/SUB", 1999, 12, 31, 23, 59, 58);
  std::string e1 = ws.root() + "/changer-1";
  makeFile(e1 + "/ONE.TXT", 1, 2001, 2, 3);
  std::string e2 = ws.root() + "/changer-2";
  makeFile(e2 + "/TWO.TXT", 2, 2002, 3, 4);
  ws.mapDrive('D', d);
  ws.mapDrive('E', ws.root() + "/drive-E");
  ws.mapDrive('F', d);  // the same disc in a second drive
  ASSERT_EQ(ws.setup(switchScript(), {"D", "E:1", "E:2", "E:3", "F"}).exitCode, 0);

  RunResult first = ws.check();
  EXPECT_EQ(first.exitCode, 0);

  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> dirs;
  walk(d, "D:\\", files, dirs);
  std::vector<std::string> expected = {"", "Checking disk changers...", "Checking drive D"};
  for (const auto& dir : dirs) expected.push_back("Indexing " + dir);
  expected.push_back("Checking drive E Disk 1");
  expected.push_back("Indexing E:\\");
  expected.push_back("Checking drive E Disk 2");
  expected.push_back("Indexing E:\\");
  std::vector<std::string> got = lines(first.output);
  expectEndsWithMissingDiscThenF(got, expected, first.output);
  EXPECT_EQ(file("switch.log"), "E 1\nE 2\nE 3\n");

  // The file list of drive D: walk order, names, paths, sizes, dates.
  auto rows = readTable(ws.work() + "/DISKINFO/CD000000.DBF");
  ASSERT_EQ(rows.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::string name = files[i].second;
    if (name.find('.') == std::string::npos) name += '.';
    EXPECT_EQ(trimRight(rows[i]["FILENAME"]), name);
    std::string path = files[i].first.substr(2);
    EXPECT_EQ(trimRight(rows[i]["PATH"]), path.substr(0, 45));
    if (name == "README.") {
      EXPECT_EQ(rows[i]["PATH"], std::string("\\") + std::string(44, ' '));
      EXPECT_EQ(rows[i]["SIZE"], "      10");
      EXPECT_EQ(rows[i]["DATE"], "20000101");
    }
    if (name == "X.TXT") {
      EXPECT_EQ(rows[i]["SIZE"], "********");
    }
    if (name == "Y.DAT") {
      EXPECT_EQ(rows[i]["SIZE"], "12345678");
      EXPECT_EQ(rows[i]["DATE"], "19960229");
    }
  }

  // The catalogue holds each disc's root listing byte for byte.
  auto catalogue = readTable(ws.work() + "/CTL/_CDNDX.DBF");
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(trimRight(catalogue[0]["NDXFILE"]), "CD000000.DBF");
  std::string listing = catalogue[0]["ROOTDIR"];
  EXPECT_NE(listing.find("README1001/01/200008:30:00\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("SUB12/31/9923:59:58\r\n"), std::string::npos) << listing;
  EXPECT_EQ(catalogue[1]["ROOTDIR"], "ONE.TXT102/03/200112:00:00\r\n");
  EXPECT_EQ(trimRight(catalogue[2]["NDXFILE"]), "CD000002.DBF");

  auto settings = readTable(ws.work() + "/CTL/_GSET.DBF");
  EXPECT_EQ(settings[0]["HIGHNDX"], "       3");
  auto changers = readTable(ws.work() + "/CTL/_MDC.DBF");
  ASSERT_EQ(changers.size(), 5u);
  EXPECT_EQ(changers[0]["NDXFILE"], "CD000000.DBF");
  EXPECT_EQ(changers[2]["NDXFILE"], "CD000002.DBF");
  EXPECT_EQ(changers[4]["NDXFILE"], "CD000000.DBF");

  // The second run verifies every disc that is there and adds nothing.
  RunResult second = ws.check();
  got = lines(second.output);
  expectEndsWithMissingDiscThenF(
      got,
      {"", "Checking disk changers...", "Checking drive D - verified.",
       "Checking drive E Disk 1 - verified.", "Checking drive E Disk 2 - verified."},
      second.output);
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 3u);
  EXPECT_EQ(readTable(ws.work() + "/CTL/_GSET.DBF")[0]["HIGHNDX"], "       3");
}

// In a log the 80-column page has no right edge: a deep directory's
// "Indexing" line is written whole.
TEST_F(BatchCheck, LogLinesLongerThanThePageAreWrittenWhole) {
  std::string deep = "/A_DIRECTORY_WITH_A_LONG_NAME/ANOTHER_DIRECTORY_NAME/AND_A_THIRD_ONE/LAST";
  makeFile(ws.root() + "/disc-d" + deep + "/F.TXT", 1, 2003, 1, 1);
  ws.mapDrive('D', ws.root() + "/disc-d");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  std::string dos = deep;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  std::vector<std::string> got = lines(ws.check().output);
  std::string want = "Indexing D:" + dos + "\\";
  ASSERT_GT(want.size(), 80u);
  EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
}

// A terminal that cannot address the cursor gets the plain lines, not blank
// lines and a bell; the configuration screens say they cannot work there.
TEST_F(BatchCheck, DumbTerminalGetsPlainLines) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script (util-linux) is not installed";
  makeFile(ws.root() + "/disc-d/A.TXT", 1, 2003, 1, 1);
  ws.mapDrive('D', ws.root() + "/disc-d");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  auto onDumbTerminal = [&](const std::string& argument) {
    std::string inner = quote(binary("cdindex")) + " " + argument;
    RunResult r = ws.run("env TERM=dumb script -qec " + quote(inner) + " /dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The terminal's line ends, and its echo of the end of input that
    // script passes on ("^D"), are not the program's.
    std::string out;
    for (size_t i = 0; i < r.output.size(); ++i) {
      if (r.output.compare(i, 2, "^D") == 0)
        ++i;
      else if (r.output[i] != '\r' && r.output[i] != '\b')
        out += r.output[i];
    }
    return out;
  };
  std::string check = onDumbTerminal("/C");
  EXPECT_EQ(check, "\nChecking disk changers...\nChecking drive D\nIndexing D:\\\n");
  EXPECT_EQ(onDumbTerminal(""),
            "The configuration screens need a terminal that can move the cursor.\n");
}

// Puts a value that cdindex-setup refuses into the first record of a control
// table, as another program may have written it.
void overwriteField(const std::string& hostPath, const char* field, const std::string& value) {
  std::unique_ptr<engine::Table> t;
  ASSERT_TRUE(engine::open(hostPath, {}, t).ok());
  ASSERT_TRUE(t->top().ok());
  std::string padded = value;
  padded.resize(t->field(field)->length(), ' ');
  std::copy(padded.begin(), padded.end(), t->field(field)->ptr());
  t->changed();
  ASSERT_TRUE(t->close().ok());
}

TEST_F(BatchCheck, SwitchCommandWithoutAPlaceholderFailsOnlyChangerDiscs) {
  makeFile(ws.root() + "/disc-d/A.TXT", 1, 2003, 1, 1);
  ws.mapDrive('D', ws.root() + "/disc-d");
  struct Case {
    const char* command;
    const char* warning;
  };
  for (const Case& c : {Case{"changer %DISKNUM%", "No %DRIVE% in xdisk command."},
                        Case{"changer %DRIVE%", "No %DISKNUM% in xdisk command."},
                        Case{"changer", "No %DRIVE% in xdisk command."}}) {
    fs::remove_all(ws.work());
    fs::create_directories(ws.work());
    ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"E:1", "D"}).exitCode, 0);
    overwriteField(ws.work() + "/CTL/_GSET.DBF", "XDISK_CMD", c.command);
    std::vector<std::string> got = lines(ws.check().output);
    ASSERT_GE(got.size(), 5u) << c.command;
    EXPECT_EQ(got[2], std::string("Checking drive E Disk 1 WARNING: cannot verify - ") + c.warning);
    EXPECT_EQ(got[3], "Checking drive D");
    EXPECT_EQ(got[4], "Indexing D:\\");
  }
}

TEST_F(BatchCheck, DriveLetterCannotChangeWhatTheShellRuns) {
  ASSERT_EQ(ws.setup("echo %DRIVE% %DISKNUM% > " + ws.root() + "/said", {"E:1"}).exitCode, 0);
  overwriteField(ws.work() + "/CTL/_MDC.DBF", "DRIVELTR", ";");
  ws.check();
  EXPECT_EQ(file("said"), "; 1\n");
}

// The search index is derived: one written by another version of the
// program is rebuilt by the check that adds the next disc, which says so.
TEST_F(BatchCheck, AnIndexOfAnotherVersionIsRebuiltWithANotice) {
  makeFile(ws.root() + "/disc-d/A.TXT", 1, 2003, 1, 1);
  makeFile(ws.root() + "/disc-e/B.TXT", 1, 2003, 1, 1);
  ws.mapDrive('D', ws.root() + "/disc-d");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  ws.check();
  {
    std::fstream manifest(ws.work() + "/DISKINFO/_SEARCH/INDEX",
                          std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(manifest.is_open());
    manifest.write("CDXSMAN2", 8);  // the magic of an earlier form
  }
  ws.mapDrive('D', ws.root() + "/disc-e");
  std::string output = ws.check().output;
  std::vector<std::string> got = lines(output);
  std::string notice =
      "Search index: written by another version of cdindex; rebuilt from the file lists.";
  EXPECT_NE(std::find(got.begin(), got.end(), notice), got.end()) << output;
}

TEST_F(BatchCheck, EveryPlaceholderOfTheSwitchCommandIsReplaced) {
  ASSERT_EQ(ws.setup("echo %DISKNUM% %DISKNUM% %DRIVE% %DRIVE% > " + ws.root() + "/said", {"E:2"})
                .exitCode,
            0);
  ws.check();
  EXPECT_EQ(file("said"), "2 2 E E\n");
}

TEST_F(BatchCheck, CatalogueNameOutsideTheFileListDirectoryFailsThatDrive) {
  makeFile(ws.root() + "/disc-d/A.TXT", 1, 2003, 1, 1);
  ws.mapDrive('D', ws.root() + "/disc-d");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  ws.check();
  // Point the catalogue record at a path outside DISKINFO.
  {
    std::unique_ptr<engine::Table> t;
    ASSERT_TRUE(engine::open(ws.work() + "/CTL/_CDNDX.DBF", {}, t).ok());
    ASSERT_TRUE(t->top().ok());
    std::string bad = "..\\..\\X.DBF";
    bad.resize(12, ' ');
    std::copy(bad.begin(), bad.end(), t->field("NDXFILE")->ptr());
    t->changed();
    ASSERT_TRUE(t->close().ok());
  }
  std::vector<std::string> got = lines(ws.check().output);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[2].rfind("Checking drive D WARNING: cannot verify - ", 0), 0u) << got[2];
}

TEST_F(BatchCheck, ARunKilledWhileIndexingLeavesTheDiscToBeIndexedAgain) {
  std::string d = ws.root() + "/disc-d";
  for (int dir = 0; dir < 40; ++dir)
    for (int f = 0; f < 250; ++f)
      makeFile(d + "/D" + std::to_string(dir) + "/F" + std::to_string(f) + ".TXT", 1, 2010, 1, 1);
  ws.mapDrive('D', d);
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);

  // Start a check and kill it as soon as it reports indexing the root.
  std::string line = "cd " + quote(ws.work()) + " && exec env CDINDEX_DRIVE_D=" + quote(d) + " " +
                     quote(binary("cdindex")) + " /C </dev/null";
  FILE* pipe = ::popen(("sh -c " + quote("echo $$; " + line)).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe), nullptr);
  int pid = std::atoi(buffer);
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    if (std::string(buffer).rfind("Indexing D:\\D", 0) == 0) break;
  ::kill(pid, SIGKILL);
  ::pclose(pipe);

  EXPECT_FALSE(fs::exists(ws.work() + "/DISKINFO/CD000000.DBF"));
  std::vector<std::string> got = lines(ws.check().output);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[2], "Checking drive D");
  EXPECT_EQ(got[3], "Indexing D:\\");
  EXPECT_EQ(readTable(ws.work() + "/DISKINFO/CD000000.DBF").size(), 40u * 250u);
  // The killed run's temporary files are gone.
  for (const auto& entry : fs::directory_iterator(ws.work() + "/DISKINFO"))
    EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path();
}

TEST_F(BatchCheck, ChecksRunningAtOnceNeverShareACatalogueNumber) {
  const std::string letters = "DFGHIJKL";
  std::vector<std::string> drives;
  for (char letter : letters) {
    std::string disc = ws.root() + "/disc-" + letter;
    for (int i = 0; i < 20; ++i)
      makeFile(disc + "/" + letter + std::to_string(i) + ".TXT", static_cast<size_t>(i), 2005, 1,
               1);
    ws.mapDrive(letter, disc);
    drives.push_back(std::string(1, letter));
  }
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", drives).exitCode, 0);

  std::vector<std::thread> runs;
  std::vector<std::string> outputs(3);
  for (size_t i = 0; i < 3; ++i)
    runs.emplace_back([this, &outputs, i] { outputs[i] = ws.check().output; });
  for (auto& run : runs) run.join();

  auto catalogue = readTable(ws.work() + "/CTL/_CDNDX.DBF");
  ASSERT_EQ(catalogue.size(), letters.size()) << outputs[0] << outputs[1] << outputs[2];
  std::set<std::string> names, listings;
  for (auto& row : catalogue) {
    names.insert(row["NDXFILE"]);
    listings.insert(row["ROOTDIR"]);
  }
  EXPECT_EQ(names.size(), letters.size());
  EXPECT_EQ(listings.size(), letters.size());
  EXPECT_EQ(readTable(ws.work() + "/CTL/_GSET.DBF")[0]["HIGHNDX"], "       8");
  for (const auto& name : names)
    EXPECT_EQ(readTable(ws.work() + "/DISKINFO/" + trimRight(name)).size(), 20u) << name;
}

}  // namespace
