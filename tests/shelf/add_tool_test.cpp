// cdindex-add through the program: a shelf of images in one command, on a
// terminal and without one, again (all verified), a disc met twice in one
// run, the failures and wrong arguments, two runs at once, and a stop.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>

#include "shelf/shelf_test_support.h"
#include "tmux_session.h"

namespace {

using namespace shelftest;

std::string addTool() {
  return quote(binary("cdindex-add"));
}

std::string number(int n, int width) {
  std::string text = std::to_string(n);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// n images in <root>/shelf, disc000.iso on, each its own disc (its root
// file named after it).
void makeShelf(const Workspace& ws, int n) {
  for (int i = 0; i < n; ++i) {
    TinyDisc disc;
    disc.rootFile = "D" + number(i, 3) + ".TXT";
    makeTinyDisc(ws.root() + "/shelf/disc" + number(i, 3) + ".iso", disc);
  }
}

// 200 images in one command: on a terminal (through tmux) a progress line
// stays below the discs' lines while they are added and gives way to the
// summary at the end; run again without a terminal, plain lines say that
// every disc is verified.
TEST(AddTool, AShelfOfImagesIsAddedInOneCommandThenVerified) {
  Workspace ws;
  const int discs = 200;
  makeShelf(ws, discs);
  std::string lastLine = "../shelf/disc199.iso: new CD000199, 3 files, 21 B\n";
  if (TmuxSession::available()) {
    std::string script = ws.root() + "/add.sh";
    std::ofstream(script) << "cd " << quote(ws.work()) << " && " << addTool()
                          << " ../shelf/*.iso\n";
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(script, 100, 25));
    const std::regex bar(
        R"(\[[#.]{20}\] \d+/200 discs  \d+ files  \d+(\.\d)? (B|KiB)  \.\./shelf/disc\d{3}\.iso)");
    bool barSeen = false;
    bool done = tmux.waitFor(
        [&](const std::string& pane) {
          for (int row = 0; row < 25; ++row)
            barSeen = barSeen || std::regex_search(TmuxSession::line(pane, row), bar);
          return pane.find("200 new, 0 verified, 0 failed.") != std::string::npos;
        },
        300);
    std::string pane = tmux.pane();
    ASSERT_TRUE(done) << pane;
    EXPECT_TRUE(barSeen) << pane;
    EXPECT_FALSE(std::regex_search(pane, bar)) << pane;  // gone at the end
    EXPECT_NE(pane.find(lastLine + "200 new, 0 verified, 0 failed."), std::string::npos) << pane;
  } else {
    RunResult first = ws.run(addTool() + " ../shelf/*.iso");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find(lastLine + "200 new, 0 verified, 0 failed.\n"), std::string::npos);
  }

  RunResult again = ws.run(addTool() + " ../shelf/*.iso");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  std::string expected;
  for (int i = 0; i < discs; ++i)
    expected += "../shelf/disc" + number(i, 3) + ".iso: verified CD" + number(i, 6) + "\n";
  expected += "0 new, 200 verified, 0 failed.\n";
  EXPECT_EQ(again.output, expected);  // plain lines: no progress line, no escape

  EXPECT_EQ(inconsistency(ws), "");
  EXPECT_TRUE(tableRows(ws, "CTL/_MDC.DBF").empty());  // the drive table is not touched
  setenv("TZ", "UTC0", 1);                             // the time is shown in local time
  ToolRun found = tool(ws, "cdindex-find", "D123.TXT");
  EXPECT_EQ(found.out, "CD000123  TINY   -               1  2000-06-15 12:30  /D123.TXT\n")
      << found.err;
}

// A directory and its image are one disc: the second is verified. The
// owner's label and note go to each disc of the run, the one verified too.
TEST(AddTool, ADirectoryAndItsImageAreOneDisc) {
  if (!disc_images::haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  Workspace ws;
  std::string tree = ws.root() + "/tree";
  makeFile(tree + "/README.TXT", 10, 2001, 2, 3);
  makeFile(tree + "/Mixed Case/Notes.txt", 20, 2002, 3, 4);
  makeFile(tree + "/z-last.dat", 30, 2003, 4, 5);
  dateDirectory(tree + "/Mixed Case", 2004, 5, 6);
  std::string image = ws.root() + "/tree.iso";
  ASSERT_TRUE(disc_images::make("xorriso -as mkisofs -R -J -V TREE -o " + quote(image) + " " +
                                quote(tree)));
  ToolRun run = tool(ws, "cdindex-add", "--label 'Box 3' --note blue ../tree.iso ../tree");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "No catalogue here: created CTL/_GSET.DBF, CTL/_MDC.DBF and CTL/_CDNDX.DBF.\n"
            "../tree.iso: new CD000000, 3 files, 60 B\n"
            "../tree: verified CD000000\n"
            "1 new, 1 verified, 0 failed.\n");
  ToolRun discs = tool(ws, "cdindex-setup", "--discs");
  EXPECT_EQ(discs.out,
            "DISC      LABEL  OWNER LABEL     FILES    DIRS           BYTES  SLOTS     NOTE\n"
            "CD000000  TREE   Box 3               3       1              60  -         blue\n");
  // The batch check knows the disc too, whichever way it is mapped.
  ws.mapDrive('E', tree);
  ASSERT_EQ(tool(ws, "cdindex-setup", "--add-drive E").status, 0);
  EXPECT_NE(ws.check().output.find("Checking drive E - verified."), std::string::npos);
  EXPECT_EQ(inconsistency(ws), "");
}

TEST(AddTool, EachPathThatCannotBeAddedFailsWithItsReason) {
  Workspace ws;
  makeShelf(ws, 1);
  std::filesystem::create_directories(ws.root() + "/empty");
  disc_images::writeFile(ws.root() + "/notes.txt", "not a disc\n");
  ToolRun run = tool(ws, "cdindex-add", "../missing ../notes.txt ../empty . ../shelf/disc000.iso");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "No catalogue here: created CTL/_GSET.DBF, CTL/_MDC.DBF and CTL/_CDNDX.DBF.\n"
            "../missing: failed - ../missing does not exist\n"
            "../notes.txt: failed - ../notes.txt: not an ISO 9660 or UDF disc image\n"
            "../empty: failed - ../empty is empty\n"
            ".: failed - . holds this catalogue (the working directory)\n"
            "../shelf/disc000.iso: new CD000000, 3 files, 21 B\n"
            "1 new, 0 verified, 4 failed.\n"
            "Failed:\n"
            "  ../missing: ../missing does not exist\n"
            "  ../notes.txt: ../notes.txt: not an ISO 9660 or UDF disc image\n"
            "  ../empty: ../empty is empty\n"
            "  .: . holds this catalogue (the working directory)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(inconsistency(ws), "");

  struct Case {
    std::string arguments, err;
  };
  const Case wrong[] = {
      {"", "cdindex-add: no PATH given (see cdindex-add --help)\n"},
      {"--label " + quote("a\tb") + " x",
       "cdindex-add: the label holds a control character (see "
       "cdindex-add --help)\n"},
      {"--note " + quote("5 €") + " x",
       "cdindex-add: the note holds €, which code page 437 lacks (see cdindex-add --help)\n"},
      {"--label " + std::string(33, 'L') + " x",
       "cdindex-add: the label is longer than 32 characters (see cdindex-add --help)\n"},
      {"--frobnicate x",
       "cdindex-add: The following argument was not expected: --frobnicate (see cdindex-add "
       "--help)\n"},
  };
  for (const Case& c : wrong) {
    SCOPED_TRACE(c.arguments);
    ToolRun refused = tool(ws, "cdindex-add", c.arguments);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err);
  }
}

// Two runs over the same images at once: each disc gets one number and one
// list; every path is new in one run and verified in the other.
TEST(AddTool, TwoRunsAtOnceNumberEachDiscOnce) {
  Workspace ws;
  const int discs = 40;
  makeShelf(ws, discs);
  ASSERT_EQ(ws.run(addTool() + " ../shelf/disc000.iso").exitCode, 0);  // the catalogue
  std::string both = addTool() + " ../shelf/*.iso > ../one.out & " + addTool() +
                     " ../shelf/*.iso > ../two.out; wait";
  ASSERT_EQ(ws.run("sh -c " + quote(both)).exitCode, 0);
  std::string out =
      disc_images::readFile(ws.root() + "/one.out") + disc_images::readFile(ws.root() + "/two.out");
  for (int i = 1; i < discs; ++i) {
    std::string path = "../shelf/disc" + number(i, 3) + ".iso: ";
    std::regex fresh(path + "new CD0000\\d\\d, "), verified(path + "verified CD0000\\d\\d\n");
    auto count = [&out](const std::regex& line) {
      return std::distance(std::sregex_iterator(out.begin(), out.end(), line),
                           std::sregex_iterator());
    };
    EXPECT_EQ(count(fresh), 1) << path << "\n" << out;
    EXPECT_EQ(count(verified), 1) << path << "\n" << out;
  }
  EXPECT_EQ(catalogueNames(ws).size(), static_cast<std::size_t>(discs));
  EXPECT_EQ(fileLists(ws).size(), static_cast<std::size_t>(discs));
  EXPECT_EQ(inconsistency(ws), "");
}

// Ctrl+C while a disc is read: the run ends at once with 130, what was
// done stays, and no list is left in part.
TEST(AddTool, AStopLeavesNoPartialList) {
  Workspace ws;
  makeShelf(ws, 1);
  std::string big = ws.root() + "/big";
  const int files = 20000;
  for (int d = 0; d < 20; ++d) {
    std::filesystem::create_directories(big + "/D" + std::to_string(d));
    for (int f = 0; f < files / 20; ++f)
      std::ofstream(big + "/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT");
  }
  std::string line = "cd " + quote(ws.work()) + " && exec " + addTool() +
                     " ../shelf/disc000.iso ../big ../shelf/disc000.iso </dev/null";
  FILE* pipe = ::popen(("sh -c " + quote("echo $$; " + line)).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe), nullptr);
  int pid = std::atoi(buffer);
  std::string out;
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
    if (out.find("disc000.iso: new") != std::string::npos) break;
  }
  ::kill(pid, SIGINT);
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << out;
  EXPECT_NE(out.find("Stopped after "), std::string::npos) << out;
  EXPECT_TRUE(fileLists(ws, true).empty());
  // The big disc's list is whole, or not there at all.
  std::vector<std::string> lists = fileLists(ws);
  if (lists.size() > 1) {
    EXPECT_EQ(tableRows(ws, "DISKINFO/CD000001.DBF").size(), static_cast<std::size_t>(files));
  }
  EXPECT_EQ(inconsistency(ws), "");
}

}  // namespace
