// The catalogue reader keeps its state while nothing changed (what was
// worked out for it stays: the browser view's duplicates), and sees a
// change at the next request, CTL made after it started included.

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/batch_test_support.h"
#include "find/catalogue_reader.h"

namespace {

using namespace batchtest;

TEST(CatalogueReaderWatch, KeepsItsStateUntilTheCatalogueChanges) {
  Workspace ws;
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  makeFile(ws.root() + "/disc/ONE.TXT", 10, 2001, 1, 1);
  RunResult check = ws.check();
  ASSERT_EQ(check.exitCode, 0) << check.output;
  // A catalogue of its lists alone: CTL comes later.
  const std::string lists = ws.root() + "/lists";
  fs::create_directories(lists);
  fs::copy(ws.work() + "/DISKINFO", lists + "/DISKINFO", fs::copy_options::recursive);

  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(lists.c_str()), 0);
  {
    find::prepareTableContext();
    find::CatalogueReader reader;
    reader.recheck = std::chrono::milliseconds(0);  // without inotify: looked at every time
    bool trusted = false;
    auto first = reader.current(&trusted);
    ASSERT_EQ(first->discs.size(), 1u);
    EXPECT_TRUE(first->discs[0].slots.empty());
    EXPECT_EQ(reader.current(&trusted), first);
    EXPECT_EQ(trusted, reader.watching());

    fs::copy(ws.work() + "/CTL", lists + "/CTL", fs::copy_options::recursive);
    auto withSlots = reader.current();
    EXPECT_NE(withSlots, first);
    ASSERT_EQ(withSlots->discs.size(), 1u);
    EXPECT_EQ(withSlots->discs[0].slots, std::vector<std::string>{"E:"});
    EXPECT_EQ(reader.current(), withSlots);

    // A list rewritten is a new state at once.
    fs::copy_file(lists + "/DISKINFO/" + withSlots->discs[0].table,
                  lists + "/DISKINFO/CD999999.DBF");
    auto added = reader.current();
    EXPECT_EQ(added->discs.size(), 2u);
  }
  ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
