// The batch check end to end: the built program run in a scratch working
// directory over generated disc trees, its output read through a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "app/batch_test_support.h"
#include "tables/engine/engine.h"

namespace {

using namespace batchtest;

// Every record of a table as its fields' raw texts, read through the engine.
std::vector<std::map<std::string, std::string>> readTable(const std::string& hostPath) {
  std::vector<std::map<std::string, std::string>> rows;
  std::unique_ptr<engine::Table> t;
  if (!engine::open(hostPath, {}, t).ok()) return rows;
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    std::map<std::string, std::string> row;
    for (int i = 0; i < t->fieldCount(); ++i) {
      engine::Field* f = t->field(i);
      std::string* memo = nullptr;
      if (f->isMemo() && !f->memoText(memo).ok()) memo = nullptr;
      row[f->name()] = f->isMemo() ? (memo ? *memo : "") : std::string(f->ptr(), f->length());
    }
    rows.push_back(row);
  }
  (void)t->close();
  return rows;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The order in which a depth-first walk meets the files under root, as the
// host lists each directory: (path from the root with backslashes, name).
void walk(const std::string& root, const std::string& dosPath,
          std::vector<std::pair<std::string, std::string>>& files, std::vector<std::string>& dirs) {
  dirs.push_back(dosPath);
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;
    if (entry.is_directory())
      walk(entry.path().string(), dosPath + name + "\\", files, dirs);
    else
      files.emplace_back(dosPath, name);
  }
}

// The lines before the drive whose disc is missing (E Disk 3), then its
// warning (the cause follows; openDrive's own tests check it), then drive F
// verified.
void expectEndsWithMissingDiscThenF(std::vector<std::string> got,
                                    const std::vector<std::string>& before,
                                    const std::string& output) {
  while (!got.empty() && got.back().empty()) got.pop_back();
  ASSERT_GT(got.size(), before.size()) << output;
  EXPECT_EQ(std::vector<std::string>(got.begin(),
                                     got.begin() + static_cast<std::ptrdiff_t>(before.size())),
            before)
      << output;
  EXPECT_EQ(got[before.size()].rfind(
                "Checking drive E Disk 3 WARNING: cannot verify - Cannot find E:\\*.* (", 0),
            0u)
      << output;
  EXPECT_EQ(got.back().rfind("Checking drive F - verified.", 0), 0u) << output;
}

class BatchCheck : public ::testing::Test {
 protected:
  Workspace ws;

  std::string switchScript() {
    std::string script = ws.root() + "/switch.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "echo \"$1 $2\" >> " +
                                 ws.root() +
                                 "/switch.log\n"
                                 "ln -sfn " +
                                 ws.root() + "/changer-$2 " + ws.root() + "/drive-$1\n";
    return "sh " + script + " %DRIVE% %DISKNUM%";
  }

  std::string file(const std::string& name) const {
    std::ifstream in(ws.root() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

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

namespace {

using namespace batchtest;

// (PATH, FILENAME) of every record, blanks trimmed.
std::multiset<std::pair<std::string, std::string>> listedFiles(const std::string& table) {
  std::multiset<std::pair<std::string, std::string>> result;
  for (auto& row : readTable(table))
    result.emplace(trimRight(row["PATH"]), trimRight(row["FILENAME"]));
  return result;
}

TEST_F(BatchCheck, HostileNamesStayInsideTheDisc) {
  std::string d = ws.root() + "/disc-d";
  makeFile(d + "/x\\..\\..\\..\\..\\etc/INSIDE.TXT", 1, 2010, 1, 1);
  makeFile(d + "/a\\../A.TXT", 1, 2010, 1, 1);
  makeFile(d + "/b\\../B.TXT", 1, 2010, 1, 1);
  makeFile(d + "/\xE6\x97\xA5\xE6\x9C\xAC/NIHON.TXT", 1, 2010, 1, 1);  // 日本
  makeFile(d + "/\xE4\xB8\xAD\xE5\x9B\xBD/CHINA.TXT", 1, 2010, 1, 1);  // 中国
  makeFile(d + "/ROOT.TXT", 1, 2010, 1, 1);
  ws.mapDrive('D', d);
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);

  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::multiset<std::pair<std::string, std::string>> expected = {
      {"\\", "ROOT.TXT"},      {"\\x_.._.._.._.._etc\\", "INSIDE.TXT"},
      {"\\a_..\\", "A.TXT"},   {"\\b_..\\", "B.TXT"},
      {"\\??\\", "NIHON.TXT"}, {"\\??\\", "CHINA.TXT"}};
  EXPECT_EQ(listedFiles(ws.work() + "/DISKINFO/CD000000.DBF"), expected) << run.output;
  auto catalogue = readTable(ws.work() + "/CTL/_CDNDX.DBF");
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_NE(catalogue[0]["ROOTDIR"].find("x_.._.._.._.._etc"), std::string::npos);
}

// A directory the user cannot read: a "Cannot read" line with the reason,
// the rest of the disc indexed. Root reads everything, so as root the check
// runs as nobody.
TEST_F(BatchCheck, AnUnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  std::string d = ws.root() + "/disc-d";
  makeFile(d + "/A.TXT", 1, 2010, 1, 1);
  makeFile(d + "/LOCKED/SECRET.TXT", 1, 2010, 1, 1);
  makeFile(d + "/OPEN/B.TXT", 1, 2010, 1, 1);
  ws.mapDrive('D', d);
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  fs::permissions(d + "/LOCKED", fs::perms::none);
  std::string program = quote(binary("cdindex")) + " /C";
  if (::geteuid() == 0) {
    if (ws.run("setpriv --reuid=65534 --regid=65534 --clear-groups true").exitCode != 0)
      GTEST_SKIP() << "running as root and cannot run as another user (setpriv)";
    for (const auto& entry : fs::recursive_directory_iterator(ws.root()))
      if (entry.path().filename() != "LOCKED")
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(ws.root(), fs::perms::all, fs::perm_options::add);
    program = "setpriv --reuid=65534 --regid=65534 --clear-groups " + program;
  }
  RunResult run = ws.run(program);
  fs::permissions(d + "/LOCKED", fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\nCannot read D:\\LOCKED\\ (permission denied)\n"), std::string::npos)
      << run.output;
  std::multiset<std::pair<std::string, std::string>> expected = {{"\\", "A.TXT"},
                                                                 {"\\OPEN\\", "B.TXT"}};
  EXPECT_EQ(listedFiles(ws.work() + "/DISKINFO/CD000000.DBF"), expected) << run.output;
}

}  // namespace

namespace {

using namespace batchtest;

TEST_F(BatchCheck, StopsInOrderWhenInterruptedAtAnyMoment) {
  std::string d = ws.root() + "/disc-d";
  const int dirs = 40, perDir = 60;
  for (int dir = 0; dir < dirs; ++dir)
    for (int f = 0; f < perDir; ++f)
      makeFile(d + "/D" + std::to_string(dir) + "/F" + std::to_string(f) + ".TXT", 1, 2010, 1, 1);
  std::string e = ws.root() + "/disc-e";
  for (int f = 0; f < 5; ++f) makeFile(e + "/E" + std::to_string(f) + ".TXT", 1, 2011, 1, 1);
  std::string environment = "CDINDEX_DRIVE_D=" + quote(d) + " CDINDEX_DRIVE_E=" + quote(e);
  const std::map<std::string, size_t> complete = {{"CD000000.DBF", dirs * perDir},
                                                  {"CD000001.DBF", 5}};

  // Moments counted in lines of output: before the walk, during it, between
  // the two drives and at the end. SIGTERM and SIGHUP stop it the same way.
  for (int moment : {1, 2, 3, 4, 5, 9, 17, 30, 42, 44, 45, 46, 47, 60}) {
    int signal = moment == 17 ? SIGTERM : moment == 30 ? SIGHUP : SIGINT;
    SCOPED_TRACE("signal " + std::to_string(signal) + " after line " + std::to_string(moment));
    fs::remove_all(ws.work());
    fs::create_directories(ws.work());
    ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
    RunningCheck run(ws, environment);
    ASSERT_NE(run.pid, 0);
    std::string output, line;
    for (int seen = 0; seen < moment && run.readLine(line); ++seen) output += line;
    ::kill(run.pid, signal);
    int status = run.finish(output);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + signal || WEXITSTATUS(status) == 0) << output;
    if (WEXITSTATUS(status) != 0) {
      EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    }

    // Every control table reads back; a file list is there whole or not at
    // all, and nothing temporary is left.
    EXPECT_EQ(readTable(ws.work() + "/CTL/_MDC.DBF").size(), 2u);
    EXPECT_EQ(readTable(ws.work() + "/CTL/_GSET.DBF").size(), 1u);
    EXPECT_LE(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 2u);
    for (const auto& entry : fs::directory_iterator(ws.work() + "/DISKINFO")) {
      std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '~') << name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".DBF") {
        EXPECT_EQ(readTable(entry.path().string()).size(), complete.at(name)) << name;
      }
    }
  }

  // A later check finishes what was stopped.
  ws.mapDrive('D', d);
  ws.mapDrive('E', e);
  RunResult after = ws.check();
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_EQ(readTable(ws.work() + "/DISKINFO/CD000000.DBF").size(), complete.at("CD000000.DBF"));
  EXPECT_EQ(readTable(ws.work() + "/DISKINFO/CD000001.DBF").size(), 5u);
}

}  // namespace

namespace {

using namespace batchtest;

// A disc of n files in one directory.
std::string makeDisc(const Workspace& ws, const std::string& name, int n) {
  std::string disc = ws.root() + "/" + name;
  for (int f = 0; f < n; ++f)
    makeFile(disc + "/" + name.substr(name.size() - 1) + std::to_string(f) + ".TXT", 1, 2012, 1, 1);
  return disc;
}

// A drive that fails while its file list is written (the disk full) is
// reported; the next drive is still indexed and the changer table keeps
// every NDXFILE. The file-list directory is a small tmpfs in a private
// mount namespace where one can be made, else the file size limit makes the
// writes fail.
TEST_F(BatchCheck, AFullDiskFailsOnlyTheDriveBeingWritten) {
  ws.mapDrive('D', makeDisc(ws, "disc-d", 6000));
  ws.mapDrive('E', makeDisc(ws, "disc-e", 5));
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  fs::create_directories(ws.work() + "/DISKINFO");
  fs::create_directories(ws.root() + "/saved");
  std::string program = quote(binary("cdindex")) + " /C";
  std::string script;
  if (ws.run("unshare -m sh -c 'mount -t tmpfs -o size=256k cdx DISKINFO'").exitCode == 0) {
    script = "mount -t tmpfs -o size=256k cdx DISKINFO && " + program +
             "; s=$?; cp -a DISKINFO/. ../saved/; exit $s";
    script = "unshare -m sh -c " + quote(script);
  } else {
    script = "sh -c " + quote("trap '' XFSZ; ulimit -f 256; " + program +
                              "; s=$?; cp -a DISKINFO/. ../saved/; exit $s");
  }
  RunResult run = ws.run(script);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Checking drive D"), std::string::npos);
  EXPECT_NE(run.output.find("WARNING: cannot verify - "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("cannot be closed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nIndexing E:\\"), std::string::npos) << run.output;
  std::vector<std::string> saved;
  for (const auto& entry : fs::directory_iterator(ws.root() + "/saved"))
    if (entry.path().filename() != "_SEARCH")  // the search index, kept as it can be
      saved.push_back(entry.path().filename().string());
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved,
            (std::vector<std::string>{"CD000001.CDX", "CD000001.DBF", "CD000001.FPT", "_FOLDERS"}));
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(ws.root() + "/saved/_FOLDERS"))
    folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"CD000001.DBF", "CD000001.FPT"}));
  EXPECT_EQ(readTable(ws.root() + "/saved/CD000001.DBF").size(), 5u);
  auto changers = readTable(ws.work() + "/CTL/_MDC.DBF");
  ASSERT_EQ(changers.size(), 2u);
  EXPECT_EQ(changers[0]["NDXFILE"], "CD000000.DBF");
  EXPECT_EQ(changers[1]["NDXFILE"], "CD000001.DBF");
}

// A file-list directory that cannot be written fails the new disc; a known
// disc in a later drive is still verified, and the changer table is
// written and closed. Root writes anywhere, so as root the directory is
// mounted read-only in a private mount namespace.
TEST_F(BatchCheck, AReadOnlyFileListDirectoryFailsOnlyNewDiscs) {
  ws.mapDrive('F', makeDisc(ws, "disc-f", 3));
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "F"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);  // D is not mapped yet; F's disc is known now
  ws.mapDrive('D', makeDisc(ws, "disc-d", 3));
  std::string program = quote(binary("cdindex")) + " /C";
  if (::geteuid() == 0) {
    std::string script =
        "mount --bind DISKINFO DISKINFO && mount -o remount,bind,ro DISKINFO && " + program;
    if (ws.run("unshare -m true").exitCode != 0)
      GTEST_SKIP() << "running as root without a private mount namespace";
    program = "unshare -m sh -c " + quote(script);
  } else {
    fs::permissions(ws.work() + "/DISKINFO", fs::perms::owner_read | fs::perms::owner_exec);
  }
  RunResult run = ws.run(program);
  fs::permissions(ws.work() + "/DISKINFO", fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("WARNING: cannot verify - "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Checking drive F - verified."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("cannot be closed"), std::string::npos) << run.output;
  auto changers = readTable(ws.work() + "/CTL/_MDC.DBF");
  ASSERT_EQ(changers.size(), 2u);
  EXPECT_EQ(changers[0]["NDXFILE"], "CD000001.DBF");
  EXPECT_EQ(changers[1]["NDXFILE"], "CD000000.DBF");
}

}  // namespace

namespace {

using namespace batchtest;

// Writes raw text into a field of the first record (or, with none, deletes
// every record and packs) through the engine.
void editSettings(const std::string& hostPath, const char* highest) {
  std::unique_ptr<engine::Table> t;
  ASSERT_TRUE(engine::open(hostPath, {}, t).ok());
  ASSERT_TRUE(t->top().ok());
  if (highest == nullptr) {
    for (engine::Status s; s.ok() && !t->eof(); s = t->skip(1)) t->deleteRecord();
    ASSERT_TRUE(t->pack().ok());
  } else {
    engine::Field* f = t->field("HIGHNDX");
    ASSERT_NE(f, nullptr);
    std::string text(f->length(), ' ');
    text.replace(text.size() - std::strlen(highest), std::strlen(highest), highest);
    std::memcpy(f->ptr(), text.data(), text.size());
    t->changed();
  }
  ASSERT_TRUE(t->close().ok());
}

class Numbering : public BatchCheck {
 protected:
  void SetUp() override {
    for (char letter : std::string("DEFG")) {
      std::string disc = makeDisc(ws, std::string("disc-") + letter, 2);
      ws.mapDrive(letter, disc);
    }
  }
  std::string highest() { return readTable(ws.work() + "/CTL/_GSET.DBF")[0]["HIGHNDX"]; }
};

// Control tables made anew over a file-list directory that keeps its lists
// (and a list another run is writing): numbers in use are passed over.
TEST_F(Numbering, ANumberWhoseFileListExistsIsNeverIssued) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  fs::remove_all(ws.work() + "/CTL");
  std::ofstream(ws.work() + "/DISKINFO/~CD000001-" + std::to_string(::getpid()) + ".TMP");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  RunResult run = ws.check();
  EXPECT_NE(run.output.find("Indexing E:\\"), std::string::npos) << run.output;
  EXPECT_EQ(readTable(ws.work() + "/CTL/_MDC.DBF")[0]["NDXFILE"], "CD000002.DBF");
  EXPECT_EQ(
      listedFiles(ws.work() + "/DISKINFO/CD000002.DBF"),
      (std::multiset<std::pair<std::string, std::string>>{{"\\", "E0.TXT"}, {"\\", "E1.TXT"}}));
  EXPECT_EQ(highest(), "       3");
  EXPECT_EQ(readTable(ws.work() + "/DISKINFO/CD000000.DBF").size(), 2u);  // D's, untouched
}

TEST_F(Numbering, WithoutASettingsRecordNothingIsIssued) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  editSettings(ws.work() + "/CTL/_GSET.DBF", nullptr);
  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0);
  // (A plain line is cut at the page's 80 columns.)
  EXPECT_EQ(
      lines(run.output)[2].substr(0, 79),
      std::string("Checking drive D WARNING: cannot verify - CTL\\_GSET.DBF holds no settings "
                  "record.")
          .substr(0, 79));
  EXPECT_TRUE(readTable(ws.work() + "/CTL/_CDNDX.DBF").empty());
  EXPECT_TRUE(fs::is_empty(ws.work() + "/DISKINFO"));
}

// The last six-digit number is issued; after it, and for a value that
// cannot be a number, the catalogue is full and nothing is written.
TEST_F(Numbering, TheCatalogueIsFullAfterTheLastSixDigitNumber) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  editSettings(ws.work() + "/CTL/_GSET.DBF", "999999");
  RunResult run = ws.check();
  std::vector<std::string> got = lines(run.output);
  ASSERT_GE(got.size(), 5u) << run.output;
  EXPECT_EQ(got[4].substr(0, 79),
            std::string("Checking drive E WARNING: cannot verify - the catalogue is full: no disc "
                        "number left")
                .substr(0, 79));
  EXPECT_EQ(readTable(ws.work() + "/CTL/_MDC.DBF")[0]["NDXFILE"], "CD999999.DBF");
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 1u);
  EXPECT_EQ(highest(), " 1000000");

  for (const char* value : {"99999999", "********", "-1"}) {
    editSettings(ws.work() + "/CTL/_GSET.DBF", value);
    run = ws.check();
    EXPECT_NE(run.output.find("Checking drive E WARNING: cannot verify - the catalogue is full"),
              std::string::npos)
        << value << "\n"
        << run.output;
    EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 1u) << value;
    EXPECT_EQ(trimRight(highest()).substr(trimRight(highest()).find_first_not_of(' ')), value);
  }
}

// A catalogue whose memo file was cut short cannot be searched: the drive
// fails and nothing is issued or appended. The run, its output in a file
// and a terminal as its input with no key ever typed, never waits for one.
TEST_F(Numbering, ADamagedCatalogueIssuesNothingAndNeverWaitsForAKey) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  std::string memo = ws.work() + "/CTL/_CDNDX.FPT";
  ASSERT_GT(fs::file_size(memo), 600u);
  fs::resize_file(memo, 600);
  std::string settingsBefore = highest();
  fs::remove(ws.work() + "/DISKINFO/CD000001.DBF");

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string terminal = ::ptsname(master);
  auto start = std::chrono::steady_clock::now();
  RunResult run =
      ws.run("timeout 60 sh -c " + quote("exec " + quote(binary("cdindex")) + " /C < " + terminal));
  auto took = std::chrono::steady_clock::now() - start;
  ::close(master);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_LT(took, std::chrono::seconds(50));
  EXPECT_NE(run.output.find("Memo File is Damaged"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Press a key"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WARNING: cannot verify - CTL\\_CDNDX.DBF cannot b"), std::string::npos)
      << run.output;
  EXPECT_EQ(highest(), settingsBefore);
  EXPECT_EQ(fs::file_size(memo), 600u);
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 2u);
  EXPECT_FALSE(fs::exists(ws.work() + "/DISKINFO/CD000002.DBF"));
}

}  // namespace

namespace {

using namespace batchtest;

// A switch command that fails (a jammed changer) or is killed fails its
// slot: the disc still in the drive is not taken for that slot's disc, and
// its NDXFILE keeps what it held.
TEST_F(BatchCheck, AFailedDiscSwitchFailsThatSlot) {
  std::string script = ws.root() + "/switch.sh";
  std::ofstream(script) << "#!/bin/sh\n"
                           "case $2 in 2) exit 3;; 3) exit 4;; esac\n";
  ws.mapDrive('E', makeDisc(ws, "disc-e", 2));
  // For disc 3 the interpreter running the command is killed.
  std::string command =
      "sh " + script + " %DRIVE% %DISKNUM%; s=$?; [ $s = 4 ] && kill -9 $$; exit $s";
  ASSERT_EQ(ws.setup(command, {"E:1", "E:2", "E:3"}).exitCode, 0);
  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> got = lines(run.output);
  ASSERT_GE(got.size(), 6u) << run.output;
  EXPECT_EQ(got[2], "Checking drive E Disk 1");
  EXPECT_EQ(
      got[4].substr(0, 79),
      std::string("Checking drive E Disk 2 WARNING: cannot verify - the switch command failed "
                  "with exit status 3.")
          .substr(0, 79));
  EXPECT_EQ(got[5].substr(0, 79),
            std::string("Checking drive E Disk 3 WARNING: cannot verify - the switch command was "
                        "ended by signal 9.")
                .substr(0, 79));
  auto changers = readTable(ws.work() + "/CTL/_MDC.DBF");
  ASSERT_EQ(changers.size(), 3u);
  EXPECT_EQ(changers[0]["NDXFILE"], "CD000000.DBF");
  EXPECT_EQ(trimRight(changers[1]["NDXFILE"]), "");
  EXPECT_EQ(trimRight(changers[2]["NDXFILE"]), "");
}

}  // namespace

namespace {

using namespace batchtest;

// A flipped byte in the catalogue memo's header: a new disc cannot be
// added (nothing is written, the memo file does not grow), a known disc
// is still verified.
TEST_F(Numbering, AFlippedCatalogueMemoHeaderGrowsNothing) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  std::string memo = ws.work() + "/CTL/_CDNDX.FPT";
  {
    std::fstream fpt(memo, std::ios::in | std::ios::out | std::ios::binary);
    fpt.seekp(0);
    fpt.put('\x7F');
  }
  auto size = fs::file_size(memo);
  ws.mapDrive('E', makeDisc(ws, "disc-x", 3));  // a new disc in E
  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Checking drive D - verified."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Memo File is Damaged"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WARNING: cannot verify - "), std::string::npos) << run.output;
  EXPECT_EQ(fs::file_size(memo), size);
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 2u);
}

}  // namespace

namespace {

// The engine's reports during a check are lines of their own, and name the
// file list the user knows, never its temporary name.
TEST(BatchCheckReports, EngineReportsAreLinesOfTheirOwnBeforeTheWarning) {
  struct Case {
    const char* name;
    void (*spoil)(const Workspace&);
    std::vector<std::string> expected;  // from the drive's line on
  };
  const Case cases[] = {
      {"a file named DISKINFO in the way",
       [](const Workspace& ws) { std::ofstream(ws.work() + "/DISKINFO"); },
       {"Checking drive E", "Error Number   -60", "Creating File",
        "File Name:", "DISKINFO\\CD000000.DBF",
        "WARNING: cannot verify - DISKINFO\\CD000000.DBF cannot be created.",
        "Checking drive F WARNING: cannot verify - Cannot find F:\\*.* (no CDINDEX_DRIVE_F is "
        "set)"}},
      {"the catalogue's memo file missing",
       [](const Workspace& ws) { fs::remove(ws.work() + "/CTL/_CDNDX.FPT"); },
       {"Checking drive E", "Error Number   -90", "Memo File is Damaged",
        "File Name:", "CTL\\_CDNDX.FPT", "Memo file cannot be opened",
        "WARNING: cannot verify - CTL\\_CDNDX.DBF cannot be opened.",
        "Checking drive F WARNING: cannot verify - Cannot find F:\\*.* (no CDINDEX_DRIVE_F is "
        "set)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ASSERT_EQ(ws.setup("true %DRIVE% %DISKNUM%", {"E", "F"}).exitCode, 0);
    makeFile(ws.root() + "/disc/A.TXT", 10, 2001, 2, 3);
    ws.mapDrive('E', ws.root() + "/disc");
    c.spoil(ws);
    RunResult r = ws.check();
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> got = lines(r.output);
    ASSERT_GE(got.size(), 2u) << r.output;
    got.erase(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, c.expected) << r.output;
  }
}

// A log that cannot be written (a full disk) is no success.
TEST(BatchCheckReports, ALogThatCannotBeWrittenIsAFailure) {
  Workspace ws;
  ASSERT_EQ(ws.setup("true %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  RunResult r = ws.run("sh -c " + quote(quote(binary("cdindex")) + " /C >/dev/full"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "cdindex: the output could not be written (No space left on device).\n");
}

}  // namespace
