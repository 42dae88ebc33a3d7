// The batch check against what goes wrong: hostile names, unreadable
// directories, stops at any moment, a full disk, a read-only directory, a
// failed disc switch, engine reports and a log that cannot be written.

#include "app/batch_check_fixture.h"

namespace {

using namespace batchtest;
using namespace batchcheck;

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
