// The search index after damage of every kind, an index of another
// version, a failed write at every step and a kill at every step of an
// update: never a wrong answer.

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

TEST_F(SearchIndex, DamageIsNoticedNeverAWrongAnswer) {
  for (unsigned disc = 0; disc < 3; ++disc)
    addList("CD00000" + std::to_string(disc) + ".DBF", 7 + disc, 300);
  ASSERT_TRUE(update());
  std::string segment;
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH"))
    if (entry.path().extension() == ".SEG") segment = entry.path().string();
  ASSERT_FALSE(segment.empty());
  std::string intact;
  {
    std::ifstream in(segment, std::ios::binary);
    intact.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto truth = [&](const std::vector<std::string>& literals) { return search(literals, false); };
  const std::vector<std::vector<std::string>> queries = {{}, {"setup"}, {"HOLIDAY1"}, {"zzzz"}};
  std::map<size_t, std::set<Seen>> expected;
  for (size_t q = 0; q < queries.size(); ++q) expected[q] = truth(queries[q]);
  // Every 97th byte flipped in turn (all parts of the file are hit), then
  // cut short.
  size_t noticed = 0;
  for (size_t at = 0; at < intact.size(); at += 97) {
    std::string damaged = intact;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    std::ofstream(segment, std::ios::binary | std::ios::trunc) << damaged;
    for (size_t q = 0; q < queries.size(); ++q) {
      try {
        std::set<Seen> got = search(queries[q], true);
        // An answer given despite the damage must be the right one.
        EXPECT_EQ(got, expected[q]) << "byte " << at << " query " << q;
      } catch (const search::Damaged&) {
        ++noticed;
      }
    }
  }
  EXPECT_GT(noticed, 0u);
  std::ofstream(segment, std::ios::binary | std::ios::trunc) << intact.substr(0, intact.size() / 2);
  search::Index index;
  std::string why;
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("wrong length"), std::string::npos) << why;
  EXPECT_FALSE(index.absent()) << "damaged, not absent";
  // An update rebuilds what is damaged.
  search::UpdateReport report;
  ASSERT_TRUE(update(&report));
  EXPECT_TRUE(report.rebuilt);
  expectAgrees("rebuilt");

  // A damaged manifest, and a segment gone.
  std::string manifest = lists_ + "/_SEARCH/INDEX";
  {
    std::fstream file(manifest, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(20);
    file.put('\x7f');
  }
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("manifest is damaged"), std::string::npos) << why;
  // Nor is a FIFO in its place waited on.
  fs::remove(manifest);
  ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("manifest is damaged"), std::string::npos) << why;
  ASSERT_TRUE(update());
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH"))
    if (entry.path().extension() == ".SEG") fs::remove(entry.path());
  EXPECT_FALSE(index.open(lists_, why));
  ASSERT_TRUE(update(&report));
  EXPECT_TRUE(report.rebuilt);
  expectAgrees("after a segment went missing");

  // A segment written by another version of the format is not read (its
  // header otherwise sound); an update rebuilds it.
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH")) {
    if (entry.path().extension() != ".SEG") continue;
    std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t words[16];
    file.read(reinterpret_cast<char*>(words), sizeof words);
    words[1] = (words[1] & ~std::uint64_t(0xFFFFFFFF)) | 1;  // the version
    words[15] = search::checksum(words, 120);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(words), sizeof words);
  }
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("written by another version"), std::string::npos) << why;
  ASSERT_TRUE(update(&report));
  EXPECT_TRUE(report.rebuilt);
  EXPECT_NE(report.notice, "");
  expectAgrees("after a segment of another version");

  // No index at all is told apart from a damaged one.
  fs::remove_all(lists_ + "/_SEARCH");
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_TRUE(index.absent());
}

// Every step of an update (a file made, a write, a sync, a rename, the
// directory synced, a file removed) failing in turn, as on a full disk or
// a failing device: the update leaves the old index or the new one, never
// one that cannot be opened, and the answers stay those of the lists.
// A manifest of an earlier form (its version in its magic) or of another
// version (3: before each list's inode and change time) is not read: the searches read the lists,
// and the next update rebuilds the index and says so, once.
TEST_F(SearchIndex, AnIndexOfAnotherVersionIsRebuiltWithANotice) {
  addList("CD000000.DBF", 11, 200);
  addList("CD000001.DBF", 12, 100);
  const std::string manifest = lists_ + "/_SEARCH/INDEX";
  const std::string marks[] = {std::string("CDXSMAN2") + std::string(40, '\0'),
                               std::string("CDXSMANI\x03\0\0\0", 12) + std::string(40, '\0')};
  for (const std::string& mark : marks) {
    SCOPED_TRACE(mark.substr(0, 8));
    ASSERT_TRUE(update());
    std::ofstream(manifest, std::ios::binary | std::ios::trunc) << mark;
    search::Index index;
    std::string why;
    EXPECT_FALSE(index.open(lists_, why));
    EXPECT_EQ(why, manifest + ": written by another version");
    EXPECT_FALSE(index.absent());
    expectAgrees("of another version");
    search::UpdateReport report;
    ASSERT_TRUE(update(&report));
    EXPECT_TRUE(report.rebuilt);
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.notice,
              "Search index: written by another version of cdindex; rebuilt from the file lists.");
    expectAgrees("rebuilt");
    ASSERT_TRUE(update(&report));
    EXPECT_EQ(report.notice, "");
  }
}

TEST_F(SearchIndex, AFailureAtEveryStepLeavesAUsableIndex) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "a prepared list" : "a list read from its table");
    addList("CD000000.DBF", 21, 400);
    ASSERT_TRUE(update());
    FaultyFileSystem files;
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100) << "the update never succeeded";
      files.failAt(k);
      bool ok = addAndUpdate(k, prepared, files);
      bool struck = files.struck();
      files.disarm();
      std::string when = "step " + std::to_string(k) + (ok ? " (update done)" : " (update failed)");
      search::Index index;
      std::string why;
      EXPECT_TRUE(index.open(lists_, why)) << when << ": " << why;
      expectAgrees(when.c_str());
      if (!struck) {
        EXPECT_TRUE(ok);
        break;
      }
    }
  }
}

TEST_F(SearchIndex, AKillAtEveryStepLeavesTheOldIndexOrTheNew) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "a prepared list" : "a list read from its table");
    addList("CD000000.DBF", 31, 400);
    addList("CD000001.DBF", 32, 200);
    ASSERT_TRUE(update());
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100) << "the update never finished";
      // Each round also changes a list, so that every round writes.
      addList("CD000001.DBF", 33 + static_cast<unsigned>(k), 150 + static_cast<size_t>(k));
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultyFileSystem files;
        files.killAt(k);
        ::_exit(addAndUpdate(k, prepared, files) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      expectAgrees(("killed at step " + std::to_string(k)).c_str());
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // What the killed updates left is cleared by the next.
    ASSERT_TRUE(update());
    for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH"))
      EXPECT_EQ(entry.path().string().find(".TMP"), std::string::npos) << entry.path();
  }
}

TEST_F(SearchIndex, ListsItCannotReadAreLeftToTheSearches) {
  addList("CD000000.DBF", 41, 100);
  std::ofstream(list("CD000001.DBF")) << "not a table";
  fs::create_directory(list("CD000002.DBF"));
  search::UpdateReport report;
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(report.added, 1u);
  ASSERT_EQ(report.notIndexed.size(), 1u);
  EXPECT_NE(report.notIndexed[0].find("CD000001.DBF"), std::string::npos);
  search::Index index;
  std::string why;
  ASSERT_TRUE(index.open(lists_, why)) << why;
  EXPECT_FALSE(index.covering("CD000001.DBF"));
  EXPECT_TRUE(index.covering("CD000000.DBF"));
}

}  // namespace
