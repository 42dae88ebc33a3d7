// The batch check's write of NDXFILE while the configuration menu changes
// and packs the same table. Both sides are played in this process with two
// table objects; the locks themselves are per process and are exercised by
// the end-to-end tests with two programs.

#include <gtest/gtest.h>

#include <memory>

#include "app/changer_table.h"
#include "app/config_test_support.h"
#include "scratch_dir.h"

namespace {

using configtest::ChangerRow;
using configtest::readChangerRows;

class ChangerSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    dir.dir("CTL");
    configtest::makeControlTables({{"D", 0}, {"E", 1}, {"E", 2}, {"E", 3}, {"F", 0}});
    menu.open();
    check = std::make_unique<ChangerTable>(kChangerTable);
    check->open();
  }
  void TearDown() override {
    check->close();
    menu.close();
  }
  // The menu marks records for deletion and packs, as on Esc.
  void menuPacks(const std::vector<long>& marked) {
    for (long r : marked) {
      menu.go(r);
      menu.deleteRecord();
    }
    menu.lock();
    menu.pack();
    menu.unlock();
  }
  // The check takes its next drive, as its walk does.
  std::string checkNext() {
    char letter = 0;
    long disk = 0;
    if (!check->nextDrive(letter, disk)) return "";
    return letter + std::to_string(disk);
  }
  // The check walks to the n-th drive of the table.
  void checkWalksTo(int n) {
    for (int i = 0; i < n; ++i) checkNext();
  }
  // The check stores a name for the drive it took last.
  bool checkStores(const std::string& drive, const std::string& name) {
    return check->storeFileListName(drive[0], std::stol(drive.substr(1)), name);
  }

  ScratchDir dir;
  Database menu{kChangerTable};
  std::unique_ptr<ChangerTable> check;
};

TEST_F(ChangerSharing, TheCheckKeepsWhatTheMenuWroteAndTheMenuWhatTheCheckWrote) {
  checkWalksTo(2);
  menu.go(2);  // the menu read the record before the check wrote it
  EXPECT_TRUE(checkStores("E1", "CD000007.DBF"));
  menu.lock();
  menu.go(2);
  menu.field("DISKNUM").assignInt(9);
  menu.unlock();
  menu.appendBlank();  // a record the check has not seen
  EXPECT_EQ(checkNext(), "E2");
  EXPECT_TRUE(checkStores("E2", "CD000008.DBF"));
  check->close();  // must not write a stale record count
  menu.close();
  std::vector<ChangerRow> rows = readChangerRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], (ChangerRow{"E", 9, "CD000007.DBF"}));
  EXPECT_EQ(rows[2], (ChangerRow{"E", 2, "CD000008.DBF"}));
  EXPECT_EQ(rows[5], (ChangerRow{"", 0, ""}));
}

TEST_F(ChangerSharing, ANameIsNotStoredOnARecordGivenAnotherDrive) {
  checkWalksTo(3);
  menu.go(3);
  menu.lock();
  menu.field("DRIVELTR").assign("G");
  menu.unlock();
  EXPECT_FALSE(checkStores("E2", "CD000001.DBF"));
  EXPECT_EQ(readChangerRows()[2], (ChangerRow{"G", 2, ""}));
}

// Drives removed, marked or added while the check runs: the check reads
// each next drive from the file under the lock, follows the table into a
// packed file and finds its record there by what it holds.
TEST_F(ChangerSharing, TheCheckFollowsTheDriveListAsOthersChangeIt) {
  struct Case {
    const char* name;
    std::vector<std::vector<long>> packs;  // each pack's marked records, in its numbering
    std::vector<long> marks;               // then marked (not packed)
    int checked;                           // the drive the check is on
    bool stored;
    std::vector<ChangerRow> expected;
    std::vector<std::string> rest;  // the drives checked after it
  };
  const Case cases[] = {
      {"records before it removed",
       {{1, 2}},
       {},
       4,
       true,
       {{"E", 2}, {"E", 3, "CD000005.DBF"}, {"F", 0}},
       {"F0"}},
      {"the record itself removed",
       {{4}},
       {},
       4,
       false,
       {{"D", 0}, {"E", 1}, {"E", 2}, {"F", 0}},
       {"F0"}},
      {"two packs in a row",
       {{1}, {2}},
       {},
       4,
       true,
       {{"E", 1}, {"E", 3, "CD000005.DBF"}, {"F", 0}},
       {"F0"}},
      {"the last record removed",
       {{5}},
       {},
       5,
       false,
       {{"D", 0}, {"E", 1}, {"E", 2}, {"E", 3}},
       {}},
      {"a later drive removed",
       {{5}},
       {},
       2,
       true,
       {{"D", 0}, {"E", 1, "CD000005.DBF"}, {"E", 2}, {"E", 3}},
       {"E2", "E3"}},
      {"a later drive marked for deletion",
       {},
       {3, 5},
       2,
       true,
       {{"D", 0}, {"E", 1, "CD000005.DBF"}, {"E", 2, "", true}, {"E", 3}, {"F", 0, "", true}},
       {"E3"}},
      {"its own record marked",
       {},
       {2},
       2,
       false,
       {{"D", 0}, {"E", 1, "", true}, {"E", 2}, {"E", 3}, {"F", 0}},
       {"E2", "E3", "F0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check->close();
    menu.close();
    configtest::makeChangerTable({{"D", 0}, {"E", 1}, {"E", 2}, {"E", 3}, {"F", 0}});
    menu.open();
    check = std::make_unique<ChangerTable>(kChangerTable);
    check->open();
    checkWalksTo(c.checked);
    const char* drives[] = {"D0", "E1", "E2", "E3", "F0"};
    for (const auto& marked : c.packs) menuPacks(marked);
    for (long r : c.marks) {
      menu.lock();
      menu.go(r);
      menu.deleteRecord();
      menu.unlock();
    }
    EXPECT_EQ(checkStores(drives[c.checked - 1], "CD000005.DBF"), c.stored);
    std::vector<std::string> rest;
    for (std::string next = checkNext(); !next.empty(); next = checkNext()) rest.push_back(next);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(readChangerRows(), c.expected);
  }
}

// A drive listed twice is checked in each of its records, in order, also
// when a pack moves them while the check is on one of them: each record
// gets its own name.
TEST_F(ChangerSharing, ADriveListedTwiceIsCheckedInEachRecord) {
  struct Case {
    const char* name;
    int packAt;  // the drive the check is on when the menu packs (0: no pack)
    bool afterStore;
    std::vector<long> marked;  // the pack's marked records
    std::vector<ChangerRow> expected;
  };
  const Case cases[] = {
      {"no pack", 0, false, {}, {{"D", 0, "N1"}, {"E", 1, "N2"}, {"E", 1, "N3"}, {"F", 0, "N4"}}},
      {"a drive before both removed, on the first",
       2,
       false,
       {1},
       {{"E", 1, "N2"}, {"E", 1, "N3"}, {"F", 0, "N4"}}},
      {"a drive before both removed, after the first",
       2,
       true,
       {1},
       {{"E", 1, "N2"}, {"E", 1, "N3"}, {"F", 0, "N4"}}},
      {"a drive before both removed, on the second",
       3,
       false,
       {1},
       {{"E", 1, "N2"}, {"E", 1, "N3"}, {"F", 0, "N4"}}},
      {"the first copy removed, on the second",
       3,
       false,
       {2},
       {{"D", 0, "N1"}, {"E", 1, "N3"}, {"F", 0, "N4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check->close();
    menu.close();
    configtest::makeChangerTable({{"D", 0}, {"E", 1}, {"E", 1}, {"F", 0}});
    menu.open();
    check = std::make_unique<ChangerTable>(kChangerTable);
    check->open();
    int n = 0;
    for (std::string next = checkNext(); !next.empty(); next = checkNext()) {
      ++n;
      if (n == c.packAt && !c.afterStore) menuPacks(c.marked);
      EXPECT_TRUE(checkStores(next, "N" + std::to_string(n)));
      if (n == c.packAt && c.afterStore) menuPacks(c.marked);
    }
    EXPECT_EQ(n, 4);
    EXPECT_EQ(readChangerRows(), c.expected);
  }
}

}  // namespace
