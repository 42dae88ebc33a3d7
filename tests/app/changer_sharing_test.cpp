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
  // The check stores a name on the record it stands on, then goes on.
  void checkStores(const std::string& name) {
    char letter = check->field("DRIVELTR").firstChar();
    long disk = check->field("DISKNUM").toInt();
    check->storeFileListName(letter, disk, name);
  }

  ScratchDir dir;
  Database menu{kChangerTable};
  std::unique_ptr<ChangerTable> check;
};

TEST_F(ChangerSharing, TheCheckKeepsWhatTheMenuWroteAndTheMenuWhatTheCheckWrote) {
  check->go(2);
  menu.go(2);  // the menu read the record before the check wrote it
  checkStores("CD000007.DBF");
  menu.lock();
  menu.go(2);
  menu.field("DISKNUM").assignInt(9);
  menu.unlock();
  menu.appendBlank();  // a record the check has not seen
  check->nextRecord();
  checkStores("CD000008.DBF");
  check->close();  // must not write a stale record count
  menu.close();
  std::vector<ChangerRow> rows = readChangerRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], (ChangerRow{"E", 9, "CD000007.DBF"}));
  EXPECT_EQ(rows[2], (ChangerRow{"E", 2, "CD000008.DBF"}));
  EXPECT_EQ(rows[5], (ChangerRow{"", 0, ""}));
}

TEST_F(ChangerSharing, ANameIsNotStoredOnARecordGivenAnotherDrive) {
  check->go(3);
  menu.go(3);
  menu.lock();
  menu.field("DRIVELTR").assign("G");
  menu.unlock();
  checkStores("CD000001.DBF");
  EXPECT_EQ(readChangerRows()[2], (ChangerRow{"G", 2, ""}));
}

// After a pack the check's record has another number in a new file; the
// check's write follows it there, and its walk goes on with the record that
// came next.
TEST_F(ChangerSharing, TheCheckFollowsTheTableIntoItsPackedFile) {
  struct Case {
    const char* name;
    std::vector<std::vector<long>> packs;  // each pack's marked records, in its numbering
    long checked;                          // the record the check stands on
    std::vector<ChangerRow> expected;
    std::string nextDrive;  // DRIVELTR, DISKNUM of the record checked next
  };
  const Case cases[] = {
      {"records before it removed",
       {{1, 2}},
       4,
       {{"E", 2}, {"E", 3, "CD000005.DBF"}, {"F", 0}},
       "F0"},
      {"the record itself removed", {{4}}, 4, {{"D", 0}, {"E", 1}, {"E", 2}, {"F", 0}}, "F0"},
      {"two packs in a row", {{1}, {2}}, 4, {{"E", 1}, {"E", 3, "CD000005.DBF"}, {"F", 0}}, "F0"},
      {"the last record removed", {{5}}, 5, {{"D", 0}, {"E", 1}, {"E", 2}, {"E", 3}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check->close();
    menu.close();
    configtest::makeChangerTable({{"D", 0}, {"E", 1}, {"E", 2}, {"E", 3}, {"F", 0}});
    menu.open();
    check->open();
    check->go(c.checked);
    for (const auto& marked : c.packs) menuPacks(marked);
    checkStores("CD000005.DBF");
    check->nextRecord();
    std::string next;
    if (!check->endOfTable())
      next = check->field("DRIVELTR").firstChar() + std::to_string(check->field("DISKNUM").toInt());
    EXPECT_EQ(next, c.nextDrive);
    EXPECT_EQ(readChangerRows(), c.expected);
  }
}

}  // namespace
