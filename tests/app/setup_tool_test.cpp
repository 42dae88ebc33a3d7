// cdindex-setup: the control tables as the installer makes them, never a
// table overwritten, and the drive list and switch command of existing
// tables changed from the command line, read back by an independent reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/batch_test_support.h"
#include "tables/engine/engine.h"

namespace {

using namespace batchtest;

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string setupTool() {
  return quote(binary("cdindex-setup"));
}

// The live records of a table as python3-dbfread reads them: one line per
// record, the named fields separated by "|".
std::string readBack(const Workspace& ws, const std::string& table, const std::string& fields) {
  RunResult r =
      ws.run("/usr/bin/python3 -c " +
             quote("import dbfread, sys\n"
                   "for r in dbfread.DBF(sys.argv[1]):\n"
                   "    print('|'.join(str(r[f]).strip() for f in sys.argv[2].split(',')))\n") +
             " " + quote(table) + " " + quote(fields));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// A partial set is repaired: the missing tables are made, each existing
// one kept as it is; a whole set is never overwritten.
TEST(SetupTool, RepairsAPartialSetAndNeverOverwritesATable) {
  Workspace ws;
  ASSERT_EQ(ws.setup("changer %DRIVE% %DISKNUM%", {"E:1"}).exitCode, 0);
  std::string changers = bytesOf(ws.work() + "/CTL/_MDC.DBF");
  fs::remove(ws.work() + "/CTL/_GSET.DBF");  // only the changer and catalogue tables remain
  RunResult drives = ws.setup("other %DRIVE% %DISKNUM%", {"D"});
  EXPECT_EQ(drives.exitCode, 2);
  EXPECT_EQ(drives.output,
            "cdindex-setup: --drive names the drives of new tables and CTL/_MDC.DBF exists "
            "already; use --add-drive\n");
  EXPECT_FALSE(fs::exists(ws.work() + "/CTL/_GSET.DBF"));
  EXPECT_EQ(bytesOf(ws.work() + "/CTL/_MDC.DBF"), changers);

  RunResult repair =
      ws.run(setupTool() + " --switch-command 'other %DRIVE% %DISKNUM%' --add-drive F");
  EXPECT_EQ(repair.exitCode, 0) << repair.output;
  EXPECT_EQ(repair.output,
            "Created CTL/_GSET.DBF, which was missing; the other tables were kept.\n"
            "Added drive F.\n");
  EXPECT_EQ(readBack(ws, "CTL/_GSET.DBF", "XDISK_CMD,HIGHNDX"), "other %DRIVE% %DISKNUM%|0\n");
  EXPECT_EQ(readBack(ws, "CTL/_MDC.DBF", "DRIVELTR,DISKNUM"), "E|1\nF|0\n");

  std::string settings = bytesOf(ws.work() + "/CTL/_GSET.DBF");
  fs::remove(ws.work() + "/CTL/_MDC.DBF");
  fs::remove(ws.work() + "/CTL/_CDNDX.DBF");
  RunResult list = ws.run(setupTool() + " --list");
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output,
            "Created CTL/_MDC.DBF and CTL/_CDNDX.DBF, which were missing; the other tables were "
            "kept.\nSwitch command: other %DRIVE% %DISKNUM%\nDrive  Disc  NDXFILE\n");
  EXPECT_EQ(bytesOf(ws.work() + "/CTL/_GSET.DBF"), settings);
  EXPECT_TRUE(fs::exists(ws.work() + "/CTL/_CDNDX.DBF"));

  RunResult again = ws.setup("other %DRIVE% %DISKNUM%", {"D"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.output,
            "cdindex-setup: CTL/_GSET.DBF exists already; nothing was changed (--add-drive, "
            "--remove-drive, --switch-command and --list work on existing tables)\n");
  EXPECT_EQ(bytesOf(ws.work() + "/CTL/_GSET.DBF"), settings);
}

// The switch command is text of the tables: stored in code page 437 as the
// batch check stores names, counted in characters, and run as typed.
TEST(SetupTool, TheSwitchCommandIsStoredInCodePage437AndRunAsTyped) {
  Workspace ws;
  std::string script = ws.root() +
                       "/\xC3\xA9"
                       "change.sh";
  std::ofstream(script) << "#!/bin/sh\ntouch \"" << ws.root() << "/ran-$1-$2\"\n";
  ws.mapDrive('E', ws.root());
  RunResult made = ws.setup("sh " + script + " %DRIVE% %DISKNUM%", {"E:1"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string settings = bytesOf(ws.work() + "/CTL/_GSET.DBF");
  std::string stored =
      "/\x82"
      "change.sh %DRIVE% %DISKNUM%";
  EXPECT_NE(settings.find(stored), std::string::npos);
  EXPECT_EQ(settings.find("\xC3\xA9"), std::string::npos);
  EXPECT_EQ(readBack(ws, "CTL/_GSET.DBF", "XDISK_CMD").find("sh " + script), 0u);
  RunResult check = ws.check();
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(fs::exists(ws.root() + "/ran-E-1")) << check.output;
  RunResult list = ws.run(setupTool() + " --list");
  EXPECT_NE(list.output.find("Switch command: sh " + script + " %DRIVE% %DISKNUM%\n"),
            std::string::npos)
      << list.output;

  // 101 accented letters and the placeholders: 120 characters, 221 bytes.
  std::string accented;
  for (int i = 0; i < 101; ++i) accented += "\xC3\xA9";
  RunResult full = ws.run(setupTool() + " --switch-command '" + accented + " %DRIVE%%DISKNUM%'");
  EXPECT_EQ(full.exitCode, 0) << full.output;
}

TEST(SetupTool, EditsTheDrivesAndSwitchCommandOfExistingTables) {
  Workspace ws;
  ASSERT_EQ(ws.setup("load %DRIVE% %DISKNUM%", {"d", "E:1"}).exitCode, 0);
  RunResult edit = ws.run(setupTool() + " --add-drive e:2 --add-drive F --remove-drive D");
  EXPECT_EQ(edit.exitCode, 0) << edit.output;
  EXPECT_EQ(edit.output, "Removed drive D.\nAdded drive E disc 2.\nAdded drive F.\n");
  // Removed records are gone from the file, not only marked.
  EXPECT_EQ(readBack(ws, "CTL/_MDC.DBF", "DRIVELTR,DISKNUM"), "E|1\nE|2\nF|0\n");

  RunResult command = ws.run(setupTool() + " --switch-command 'mtx %DRIVE% %DISKNUM% >log'");
  EXPECT_EQ(command.exitCode, 0) << command.output;
  EXPECT_EQ(readBack(ws, "CTL/_GSET.DBF", "XDISK_CMD,HIGHNDX"), "mtx %DRIVE% %DISKNUM% >log|0\n");

  // A batch check fills NDXFILE; --list shows it.
  fs::create_directories(ws.root() + "/disc");
  makeFile(ws.root() + "/disc/A.TXT", 10, 2001, 2, 3);
  ws.mapDrive('F', ws.root() + "/disc");
  ws.check();
  RunResult list = ws.run(setupTool() + " --list");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.output,
            "Switch command: mtx %DRIVE% %DISKNUM% >log\n"
            "Drive  Disc  NDXFILE\n"
            "E         1  \n"
            "E         2  \n"
            "F         0  CD000000.DBF\n");

  // Whatever another program wrote there, the listing holds no raw control
  // character: an escape shows as its glyph.
  {
    std::unique_ptr<engine::Table> t;
    ASSERT_TRUE(engine::open(ws.work() + "/CTL/_MDC.DBF", {}, t).ok());
    ASSERT_TRUE(t->top().ok());
    std::string hostile = "\x1b[2J\x07";
    hostile.resize(12, ' ');
    std::copy(hostile.begin(), hostile.end(), t->field("NDXFILE")->ptr());
    t->changed();
    ASSERT_TRUE(t->close().ok());
  }
  list = ws.run(setupTool() + " --list");
  EXPECT_NE(list.output.find("E         1  \u2190[2J\u2022\n"), std::string::npos) << list.output;
}

struct Refusal {
  const char* what;
  std::string arguments;
  int exitCode;
  const char* message;  // the one line on standard error
};

TEST(SetupTool, RefusesBadValuesWithOneLineAndWritesNothing) {
  Workspace ws;
  ASSERT_EQ(ws.setup("load %DRIVE% %DISKNUM%", {"D", "E:1"}).exitCode, 0);
  std::string changers = bytesOf(ws.work() + "/CTL/_MDC.DBF");
  std::string settings = bytesOf(ws.work() + "/CTL/_GSET.DBF");
  const char* notADrive =
      "is not a drive: give a letter A-Z, or a letter, ':' and a disc number 0-999 (E:3)";
  const std::vector<Refusal> cases = {
      {"digit", "--add-drive 1", 2, "'1' is not a drive"},
      {"twoLetters", "--add-drive EE", 2, "'EE' is not a drive"},
      {"discTooLarge", "--add-drive E:1000", 2, "'E:1000' is not a drive"},
      {"discNotANumber", "--remove-drive E:x", 2, "'E:x' is not a drive"},
      {"emptyDisc", "--add-drive E:", 2, "'E:' is not a drive"},
      {"notALetter", "--add-drive '\xC3\xA9'", 2, "'\xC3\xA9' is not a drive"},
      {"alreadyThere", "--add-drive F --add-drive e:1", 2,
       "drive E disc 1 is in the changer table already; nothing was changed"},
      {"givenTwice", "--add-drive F --add-drive f:0", 2, "drive F is given twice to add"},
      {"notThere", "--add-drive F --remove-drive E:2", 2,
       "drive E disc 2 is not in the changer table; nothing was changed"},
      {"noDrivePlaceholder", "--switch-command 'load %DISKNUM%'", 2,
       "the switch command has no %DRIVE% placeholder"},
      {"noDiscPlaceholder", "--add-drive F --switch-command 'load %DRIVE%'", 2,
       "the switch command has no %DISKNUM% placeholder"},
      {"controlCharacter", "--switch-command \"$(printf 'a %%DRIVE%% %%DISKNUM%%\\033[2J')\"", 2,
       "the switch command holds a control character"},
      {"tooLong", "--switch-command " + quote(std::string(110, 'x') + " %DRIVE% %DISKNUM%"), 2,
       "the switch command is longer than 120 characters"},
      {"accentedTooLong",
       "--switch-command '" + std::string(110 * 2, 'x').replace(0, 220, 110, 'x') +
           "\xC3\xA9 %DRIVE% %DISKNUM%'",
       2, "the switch command is longer than 120 characters"},
      {"notInCodePage437", "--switch-command '\xC5\x9D %DRIVE% %DISKNUM%'", 2,
       "the switch command holds '\xC5\x9D', a character code page 437 lacks"},
      {"driveWithEdits", "--drive F --list", 2,
       "--drive names the drives of new tables; use --add-drive for existing ones"},
      {"unknownOption", "--frobnicate", 2,
       "The following argument was not expected: --frobnicate (see cdindex-setup --help)"},
      {"missingValue", "--add-drive", 2,
       "--add-drive: 1 required TEXT missing (see cdindex-setup --help)"},
      {"twoSwitchCommands", "--switch-command 'a %DRIVE% %DISKNUM%' --switch-command b", 2,
       "--switch-command: At Most 1 required but received 2 (see cdindex-setup --help)"},
      {"addAndRemove", "--add-drive E:1 --remove-drive e:1", 2,
       "drive E disc 1 is given both to add and to remove"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = ws.run(setupTool() + " " + c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    std::string line = "cdindex-setup: " + std::string(c.message);
    if (line.ends_with("not a drive")) line += notADrive + std::string("is not a drive").size();
    EXPECT_EQ(r.output, line + "\n");
    EXPECT_EQ(bytesOf(ws.work() + "/CTL/_MDC.DBF"), changers);
    EXPECT_EQ(bytesOf(ws.work() + "/CTL/_GSET.DBF"), settings);
  }
  RunResult help = ws.run(setupTool() + " --help 2>/dev/null");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--add-drive"), std::string::npos);
  EXPECT_EQ(ws.run(setupTool() + " --version").output.rfind("cdindex-setup ", 0), 0u);

  Workspace empty;
  RunResult none = empty.run(setupTool() + " --add-drive D");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output,
            "cdindex-setup: CTL/_GSET.DBF does not exist; create the tables first (cdindex-setup "
            "--switch-command TEXT --drive L[:N]...)\n");
  EXPECT_FALSE(fs::exists(empty.work() + "/CTL"));
  RunResult badCreate = empty.run(setupTool() + " --drive D --drive d");
  EXPECT_EQ(badCreate.exitCode, 2);
  EXPECT_EQ(badCreate.output, "cdindex-setup: drive D is given twice\n");
  EXPECT_FALSE(fs::exists(empty.work() + "/CTL"));
}

// A table the engine refuses: the one line names the table and gives the
// engine's words for what it met (a table it could not find says no more).
TEST(SetupTool, ATableTheEngineRefusesIsNamedWithTheEnginesWords) {
  Workspace ws;
  ASSERT_EQ(ws.setup("load %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  std::string changers = ws.work() + "/CTL/_MDC.DBF";
  std::string bytes = bytesOf(changers);
  bytes[0] = 'P';  // the version byte
  std::ofstream(changers, std::ios::binary | std::ios::trunc) << bytes;
  RunResult list = ws.run(setupTool() + " --list");
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(
      list.output.find("cdindex-setup: CTL/_MDC.DBF cannot be opened. (Table File is Damaged)\n"),
      std::string::npos)
      << list.output;
  bytes[0] = '\x03';
  std::ofstream(changers, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::remove(ws.work() + "/CTL/_CDNDX.FPT");
  RunResult note = ws.run(setupTool() + " --note CD000001 x");
  EXPECT_EQ(note.exitCode, 1);
  EXPECT_EQ(note.output,
            "cdindex-setup: CTL/_CDNDX.DBF cannot be opened. (Memo File is Damaged)\n");
}

// A table whose lock another program holds past the lock's wait (ten
// seconds) is named as in use, with nothing changed.
TEST(SetupTool, ATableLockedElsewhereIsInUse) {
  Workspace ws;
  ASSERT_EQ(ws.setup("load %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  std::string changers = bytesOf(ws.work() + "/CTL/_MDC.DBF");
  std::unique_ptr<engine::Table> t;
  ASSERT_TRUE(engine::open(ws.work() + "/CTL/_MDC.DBF", {}, t).ok());
  ASSERT_TRUE(t->lockAll().ok());
  RunResult edit = ws.run(setupTool() + " --add-drive E");
  EXPECT_EQ(edit.exitCode, 1);
  EXPECT_EQ(edit.output,
            "cdindex-setup: CTL/_MDC.DBF is in use (another program holds its lock; try again "
            "later)\n");
  ASSERT_TRUE(t->close().ok());
  EXPECT_EQ(bytesOf(ws.work() + "/CTL/_MDC.DBF"), changers);
}

// An edit while a batch check runs: the check holds the changer table's lock
// only for its own writes, so the edit goes through at once; the check's
// name for the removed record is dropped, the record after it keeps its own.
// Edits while a check is held in the switch command of its first disc.
TEST(SetupTool, AnEditDuringABatchCheckKeepsBothSidesChanges) {
  Workspace ws;
  SwitchGate gate(ws, 'E', 1);
  ASSERT_EQ(ws.setup(gate.command(), {"E:1", "E:2"}).exitCode, 0);
  fs::create_directories(ws.root() + "/disc");
  makeFile(ws.root() + "/disc/A.TXT", 10, 2001, 2, 3);
  ws.mapDrive('E', ws.root() + "/disc");
  RunResult check;
  std::thread batch([&] { check = ws.check(); });
  ASSERT_TRUE(gate.arrived());
  RunResult edit = ws.run(setupTool() + " --remove-drive E:1 --add-drive D");
  gate.release();
  batch.join();
  EXPECT_EQ(edit.exitCode, 0) << edit.output;
  EXPECT_EQ(check.exitCode, 0);
  // The removed disc is not indexed, and no disc number goes to it; the
  // drive added meanwhile is checked.
  EXPECT_EQ(readBack(ws, "CTL/_MDC.DBF", "DRIVELTR,DISKNUM,NDXFILE"), "E|2|CD000000.DBF\nD|0|\n");
  EXPECT_EQ(
      lines(check.output),
      (std::vector<std::string>{"", "Checking disk changers...",
                                "Checking drive E Disk 1 - no longer in the drive list.",
                                "Checking drive E Disk 2", "Indexing E:\\",
                                "Checking drive D WARNING: cannot verify - Cannot find D:\\*.* (no "
                                "CDINDEX_DRIVE_D is set)"}))
      << check.output;
}

// The sequence that lost a drive: a pack (remove) and then an append (add)
// while a check holds the table open, then the check writes.
TEST(SetupTool, AnAddDriveRightAfterAPackBesideARunningCheckKeepsTheDrive) {
  Workspace ws;
  SwitchGate gate(ws, 'E', 1);
  ASSERT_EQ(ws.setup(gate.command(), {"E:1", "E:2", "F"}).exitCode, 0);
  fs::create_directories(ws.root() + "/disc");
  makeFile(ws.root() + "/disc/A.TXT", 10, 2001, 2, 3);
  ws.mapDrive('E', ws.root() + "/disc");
  RunResult check;
  std::thread batch([&] { check = ws.check(); });
  ASSERT_TRUE(gate.arrived());
  RunResult remove = ws.run(setupTool() + " --remove-drive E:2");
  RunResult add = ws.run(setupTool() + " --add-drive G:1");
  gate.release();
  batch.join();
  EXPECT_EQ(remove.output, "Removed drive E disc 2.\n");
  EXPECT_EQ(add.output, "Added drive G disc 1.\n");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(readBack(ws, "CTL/_MDC.DBF", "DRIVELTR,DISKNUM,NDXFILE"),
            "E|1|CD000000.DBF\nF|0|\nG|1|\n");
  EXPECT_NE(check.output.find("Checking drive G Disk 1 WARNING"), std::string::npos)
      << check.output;
  EXPECT_EQ(check.output.find("Checking drive E Disk 2"), std::string::npos) << check.output;
}

}  // namespace
