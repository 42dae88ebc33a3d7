// The search index against the lists themselves: after additions,
// removals and rewrites, with lists prepared by a running check.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "search/search_index_fixture.h"

namespace {

using namespace searchtest;
namespace fs = std::filesystem;

TEST_F(SearchIndex, AnswersAsTheListsDoAfterAddingRemovingAndRewriting) {
  addList("CD000000.DBF", 1, 500);
  addList("CD000001.DBF", 2, 70);
  ASSERT_TRUE(update());
  size_t covered = 0;
  search({}, true, &covered);
  EXPECT_EQ(covered, 2u);
  expectAgrees("built");

  // Behind the index's back: a list added, one rewritten, one removed.
  addList("CD000002.DBF", 3, 100);
  addList("cd000003.dbf", 4, 10);
  addList("CD000001.DBF", 5, 90);
  expectAgrees("changed behind its back");
  search({}, true, &covered);
  EXPECT_EQ(covered, 1u);

  search::UpdateReport report;
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(report.added, 3u);
  EXPECT_EQ(report.dropped, 1u);
  search({}, true, &covered);
  EXPECT_EQ(covered, 4u);
  expectAgrees("updated");

  fs::remove(list("CD000000.DBF"));
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(report.dropped, 1u);
  expectAgrees("a list removed");
  // Nothing changed: nothing written.
  auto before = fs::last_write_time(lists_ + "/_SEARCH/INDEX");
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(fs::last_write_time(lists_ + "/_SEARCH/INDEX"), before);
}

TEST_F(SearchIndex, NamesItsListsWhileTheDirectoryIsAsItSawThem) {
  addList("CD000000.DBF", 1, 50);
  addList("CD000001.DBF", 2, 50);
  // The first update makes _SEARCH, a change of the directory; the next
  // one, past it, stamps the directory.
  ASSERT_TRUE(update());
  waitUntilSettled(lists_);
  ASSERT_TRUE(update());
  auto listed = [this] {
    search::Index index;
    std::string why;
    EXPECT_TRUE(index.open(lists_, why)) << why;
    std::optional<std::vector<std::string>> names;
    if (auto held = index.unchangedListing()) {
      names.emplace();
      for (const std::string* name : *held) names->push_back(*name);
    }
    return names;
  };
  auto names = listed();
  if (!names) GTEST_SKIP() << "this file system's times are not trusted for a stamp";
  EXPECT_EQ(*names, (std::vector<std::string>{"CD000000.DBF", "CD000001.DBF"}));
  // Rewritten in place: still named (each list's own stamp tells the change).
  addList("CD000001.DBF", 3, 60);
  EXPECT_TRUE(listed());
  expectAgrees("rewritten in place");
  // Any entry added: the directory must be read again.
  std::ofstream(list("NOTES.TXT")) << "x";
  EXPECT_FALSE(listed());
  waitUntilSettled(lists_);
  ASSERT_TRUE(update());
  EXPECT_TRUE(listed());
  // An entry named as a list that is not one: never stamped over.
  fs::create_directory(list("CD000009.DBF"));
  waitUntilSettled(lists_);
  ASSERT_TRUE(update());
  EXPECT_FALSE(listed());
}

TEST_F(SearchIndex, DiscsAddedOneByOneAreMergedAndKeepEveryRecord) {
  search::UpdateReport report;
  for (unsigned disc = 0; disc < 40; ++disc) {
    char name[32];
    std::snprintf(name, sizeof name, "CD%06u.DBF", disc);
    addList(name, 100 + disc, 200 + disc);
    ASSERT_TRUE(update(&report));
    EXPECT_EQ(report.added, 1u);
    EXPECT_LE(report.segments, 16u);
  }
  size_t covered = 0;
  search({}, true, &covered);
  EXPECT_EQ(covered, 40u);
  expectAgrees("after merges");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, report.segments + 2);  // the segments, INDEX and LOCK: nothing left over
}

// A prepared list is taken by the update only while the list is as sealed.
TEST_F(SearchIndex, PreparedListsAreTakenOnlyWhileTheirListIsAsSealed) {
  addList("CD000000.DBF", 1, 300);
  ASSERT_TRUE(update());
  search::UpdateReport report;
  for (int disc = 1; disc <= 12; ++disc) {
    char name[32];
    std::snprintf(name, sizeof name, "CD%06d.DBF", disc);
    auto prepared = prepare(
        name, randomRows(200u + static_cast<unsigned>(disc), 150u + static_cast<size_t>(disc)));
    ASSERT_TRUE(prepared->seal());
    search::UpdateReport added;
    std::string why;
    ASSERT_TRUE(search::updateIndex(lists_, 1000, added, why, prepared.get())) << why;
    EXPECT_EQ(added.added, 1u);
    EXPECT_FALSE(fs::exists(lists_ + "/_SEARCH/P" + std::to_string(::getpid()) + ".TMP"));
  }
  size_t covered = 0;
  search({}, true, &covered);
  EXPECT_EQ(covered, 13u);
  expectAgrees("prepared lists taken, merges among them");

  // Rewritten after it was sealed: read from its table instead.
  auto stale = prepare("CD000100.DBF", randomRows(7, 80));
  ASSERT_TRUE(stale->seal());
  addList("CD000100.DBF", 8, 120);
  std::string why;
  ASSERT_TRUE(search::updateIndex(lists_, 1000, report, why, stale.get())) << why;
  EXPECT_EQ(report.added, 1u);
  expectAgrees("a prepared list rewritten after sealing");
  // Never sealed (the list was never finished): nothing taken, nothing left.
  {
    auto unfinished = prepare("CD000101.DBF", randomRows(9, 50));
    fs::remove(list("CD000101.DBF"));
    EXPECT_FALSE(unfinished->seal());
  }
  stale.reset();
  ASSERT_TRUE(update(&report));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, report.segments + 2);  // the segments, INDEX and LOCK: nothing left over
  expectAgrees("at the end");
}

// An update run beside a batch check (cdindex-find --update-index) leaves
// the list the check is preparing, and clears what dead processes left.
TEST_F(SearchIndex, AnUpdateKeepsTheListARunningCheckPrepares) {
  addList("CD000000.DBF", 1, 100);
  ASSERT_TRUE(update());
  std::vector<Row> rows = randomRows(5, 1);
  rows[0].deleted = false;
  search::PreparedList prepared(lists_, "CD000001.DBF");
  search::Record record;
  record.number = 1;
  std::string name = rows[0].name.substr(0, 12), path = rows[0].path.substr(0, 45);
  std::string size = std::string(8 - rows[0].size.size(), ' ') + rows[0].size;
  record.name = name;
  record.path = path;
  record.size = size;
  record.date = rows[0].date;
  record.nameWidth = 12;
  record.pathWidth = 45;
  prepared.add(record);

  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  std::string index = lists_ + "/_SEARCH/";
  std::string mine = index + "P" + std::to_string(::getpid()) + ".TMP";
  for (const std::string& left :
       {"P" + std::to_string(dead) + ".TMP", std::string("P12x.TMP"), std::string("MANIFEST.TMP")})
    std::ofstream(index + left) << "left";
  addList("CD000002.DBF", 2, 50);
  ASSERT_TRUE(update());
  std::vector<std::string> present;
  for (const auto& entry : fs::directory_iterator(index))
    if (entry.path().extension() == ".TMP") present.push_back(entry.path().string());
  EXPECT_EQ(present, std::vector<std::string>{mine});

  writeList(list("CD000001.DBF"), rows);
  ASSERT_TRUE(prepared.seal());
  search::UpdateReport report;
  std::string why;
  ASSERT_TRUE(search::updateIndex(lists_, 1000, report, why, &prepared)) << why;
  EXPECT_EQ(report.added, 1u);
  EXPECT_FALSE(fs::exists(mine));
  expectAgrees("after the prepared list");
}

}  // namespace
