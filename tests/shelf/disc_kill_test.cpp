// --forget and --rescan killed: at every step that changes a file (the k-th
// rename, unlink, fsync or pwrite, through strace's fault injection), and
// at random moments while batch checks run beside them. After every kill
// the catalogue is consistent (each list named once, the search index
// answering as reading every list does); once the next program has
// settled what the kill left, the disc is the old one or the new one,
// never a mix.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "app/file_list_reading.h"
#include "shelf/shelf_test_support.h"

namespace {

using namespace shelftest;
namespace fs = std::filesystem;

const std::string kList = "CD000000.DBF";

// Disc X in slot E:1 (discs/1) and disc Y in slot E:2, catalogued by a
// check. X's new reading has a file more below its root (xSame), or that
// and a file more in its root (xRoot).
class DiscKills : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& x : {disc(1), ws_.root() + "/xSame", ws_.root() + "/xRoot"}) {
      makeFile(x + "/README.TXT", 10, 2001, 1, 1);
      makeFile(x + "/DATA/A.TXT", 100, 2001, 1, 2);
      if (x != disc(1)) makeFile(x + "/DATA/NEW.TXT", 5, 2003, 3, 3);
      dateDirectory(x + "/DATA", 2001, 1, 3);
    }
    makeFile(ws_.root() + "/xRoot/ROOT2.TXT", 1, 2004, 4, 4);
    makeFile(disc(2) + "/OTHER.TXT", 20, 2002, 2, 2);
    ws_.mapDrive('E', ws_.root() + "/discs/%DISKNUM%");
    ASSERT_EQ(ws_.setup("true %DRIVE% %DISKNUM%", {"E:1", "E:2"}).exitCode, 0);
    ASSERT_EQ(ws_.check().output.find("WARNING"), std::string::npos);
    ASSERT_EQ(tool(ws_, "cdindex-setup", "--note 0 kept").status, 0);
  }
  std::string disc(int n) const { return ws_.root() + "/discs/" + std::to_string(n); }

  // What a kill left is settled by the next program that writes.
  void settle() { ASSERT_EQ(tool(ws_, "cdindex-add", "../discs/2").status, 0); }

  // "" when the disc is wholly one of the two readings (names of its list;
  // new: its root listing holds ROOT2.TXT when newRoot), else what is mixed.
  std::string oneReading(const std::vector<std::string>& old, const std::vector<std::string>& fresh,
                         bool newRoot) {
    std::vector<std::string> names = listedNames(ws_, kList);
    bool isNew = names == fresh;
    if (!isNew && names != old) return "the list is neither reading";
    if (!file_list_reading::readFileList(ws_.work() + "/DISKINFO/" + kList).foldersRead)
      return "the folders table is not the list's";
    std::string root = rootListingOf(ws_, kList);
    if (root.empty()) return "no catalogue record names the list";
    if (newRoot && isNew != (root.find("ROOT2.TXT") != std::string::npos))
      return "the root listing is of the other reading";
    auto details = liveDetails(ws_, kList);
    if (details.size() != 1) return "the disc has " + std::to_string(details.size()) + " details";
    if (details[0][3] != std::to_string(names.size())) return "the details' totals are the other's";
    if (details[0][8] != "kept") return "the note is lost";
    return "";
  }

  // "" when the disc is wholly there or wholly gone.
  std::string thereOrGone() {
    bool list = !listedNames(ws_, kList).empty();
    bool record = !rootListingOf(ws_, kList).empty();
    bool details = !liveDetails(ws_, kList).empty();
    auto slots = changerNames(ws_);
    bool slot = std::find(slots.begin(), slots.end(), kList) != slots.end();
    bool folders = fs::exists(ws_.work() + "/DISKINFO/_FOLDERS/" + kList);
    if (list == record && record == details && details == slot && slot == folders) return "";
    return std::string("list ") + (list ? "there" : "gone") + ", record " +
           (record ? "there" : "gone") + ", details " + (details ? "there" : "gone") + ", slot " +
           (slot ? "names it" : "cleared") + ", folders " + (folders ? "there" : "gone");
  }

  Workspace ws_;
};

const std::vector<std::string> kOld = {"A.TXT", "README.TXT"};
const std::vector<std::string> kNewBelow = {"A.TXT", "NEW.TXT", "README.TXT"};
const std::vector<std::string> kNewRoot = {"A.TXT", "NEW.TXT", "README.TXT", "ROOT2.TXT"};

bool straceWorks() {
  return std::system("strace -qq -o /dev/null true > /dev/null 2>&1") == 0;
}

TEST_F(DiscKills, KilledBeforeAnyStepTheDiscIsOldOrNew) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or cannot trace here";
  std::string snapshot = ws_.root() + "/snapshot";
  // Copies keep their times: the search index stays current for them.
  auto copy = [](const std::string& from, const std::string& to) {
    ASSERT_EQ(std::system(("cp -a " + quote(from) + " " + quote(to)).c_str()), 0);
  };
  copy(ws_.work(), snapshot);
  struct Operation {
    const char* arguments;
    bool forget;
  };
  const Operation operations[] = {{"--rescan 0 ../xRoot", false}, {"--forget 0", true}};
  int kills = 0;
  for (const Operation& operation : operations) {
    for (const char* call : {"rename", "unlink", "fsync", "pwrite64"}) {
      for (int k = 1; k < 200; ++k) {
        SCOPED_TRACE(std::string(operation.arguments) + ", killed before " + call + " " +
                     std::to_string(k));
        fs::remove_all(ws_.work());
        copy(snapshot, ws_.work());
        std::string inject = std::string(call) + ":signal=KILL:when=" + std::to_string(k);
        // LeakSanitizer cannot work under ptrace: the traced run leaves
        // leaks to the other tests (a sanitizer build sets ASAN_OPTIONS).
        RunResult run = ws_.run(
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
            "strace -qq -o /dev/null -e trace=" +
            std::string(call) + " -e inject=" + inject + " " + quote(binary("cdindex-setup")) +
            " " + operation.arguments);
        bool killed = run.exitCode == 128 + SIGKILL;
        if (!killed) {
          ASSERT_EQ(run.exitCode, 0) << run.output;
        }
        ASSERT_EQ(inconsistency(ws_), "");
        settle();
        ASSERT_TRUE(fileLists(ws_, true).empty());
        if (operation.forget) {
          ASSERT_EQ(thereOrGone(), "");
        } else {
          ASSERT_EQ(oneReading(kOld, kNewRoot, true), "");
        }
        if (!killed) {
          // Done whole: the new disc, or none.
          EXPECT_EQ(operation.forget ? listedNames(ws_, kList).empty()
                                     : listedNames(ws_, kList) == kNewRoot,
                    true);
          break;
        }
        ++kills;
      }
    }
  }
  EXPECT_GT(kills, 20);
}

// A batch check runs over and over beside --rescan and --forget of the disc
// it verifies; each of these is killed after a random time.
TEST_F(DiscKills, KilledAtRandomPointsBesideARunningCheck) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> delay(0, 150);
  std::string stop = ws_.root() + "/stop-checks";
  std::string loop = "while [ ! -e " + quote(stop) + " ]; do " + quote(binary("cdindex")) +
                     " /C > /dev/null 2>&1; done";
  for (int round = 0; round < 24; ++round) {
    bool forget = round % 3 == 2;
    std::string arguments = forget ? "--forget " + kList.substr(0, 8)
                                   : "--rescan " + kList.substr(0, 8) + " " +
                                         (round % 2 == 0 ? "../xSame" : "../discs/1");
    int wait = delay(random);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + arguments + ", killed after " +
                 std::to_string(wait) + " ms");
    fs::remove(stop);
    std::thread checks([&] { ws_.run("sh -c " + quote(loop)); });
    std::string line = "cd " + quote(ws_.work()) + " && exec env TZ=UTC " +
                       quote(binary("cdindex-setup")) + " " + arguments +
                       " >/dev/null 2>&1 </dev/null";
    FILE* pipe = ::popen(("sh -c " + quote("echo $$; " + line)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = "";
    int pid = std::fgets(buffer, sizeof buffer, pipe) != nullptr ? std::atoi(buffer) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (pid > 0) ::kill(pid, SIGKILL);
    ::pclose(pipe);
    disc_images::writeFile(stop, "");
    checks.join();

    ASSERT_EQ(inconsistency(ws_), "");
    settle();
    ASSERT_TRUE(fileLists(ws_, true).empty());
    if (!forget) {
      ASSERT_EQ(oneReading(kOld, kNewBelow, false), "");
      continue;
    }
    ASSERT_EQ(thereOrGone(), "");
    if (listedNames(ws_, kList).empty()) {
      // Gone: the disc comes back under a number of its own (the check
      // beside may have brought it back already), and the next rounds
      // work on a catalogue rebuilt as at the start.
      fs::remove_all(ws_.work());
      fs::create_directories(ws_.work());
      ASSERT_EQ(ws_.setup("true %DRIVE% %DISKNUM%", {"E:1", "E:2"}).exitCode, 0);
      ASSERT_EQ(ws_.check().output.find("WARNING"), std::string::npos);
      ASSERT_EQ(tool(ws_, "cdindex-setup", "--note 0 kept").status, 0);
    }
  }
}

}  // namespace
