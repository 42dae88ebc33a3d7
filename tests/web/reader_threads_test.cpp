// One catalogue reader searched from several threads at once, through one
// shared search index: every thread finds what one search alone finds.
// Built under ThreadSanitizer too (make tsan-test), where a race between
// the searches is an error.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/batch_test_support.h"
#include "find/catalogue_reader.h"
#include "find/catalogue_search.h"
#include "find/search_ahead.h"
#include "index_damage.h"
#include "web/api.h"
#include "web/catalogue_source.h"

namespace {

using namespace batchtest;
using Json = nlohmann::json;

// Every hit of a query over the state, as "disc path name".
std::vector<std::string> found(const find::CatalogueState& state, const find::Query& query) {
  find::CatalogueIndex index(state.index, std::string(), true);
  find::CatalogueSearch reading(index, true);
  std::vector<std::string> hits;
  for (const find::Disc& disc : state.discs) {
    std::vector<find::FileEntry> entries;
    reading.search(disc, query, entries);
    for (const find::FileEntry& entry : entries)
      hits.push_back(std::string(disc.name()) + " " + entry.path + entry.name);
  }
  return hits;
}

// A catalogue of discs of 300 files in 7 folders each, checked by the
// batch check (which keeps the search index).
void checkDiscs(Workspace& ws, int discs) {
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  for (int d = 0; d < discs; ++d) {
    fs::remove_all(ws.root() + "/disc");
    // A root of its own: the check knows a disc by its root.
    makeFile(ws.root() + "/disc/DISC" + std::to_string(d) + ".ID", 1, 2001, 1, 1);
    for (int f = 0; f < 300; ++f)
      makeFile(ws.root() + "/disc/DIR" + std::to_string(f % 7) + "/FILE" + std::to_string(f) +
                   (f % 3 == 0 ? ".TXT" : ".DAT"),
               static_cast<size_t>(f + d), 2001, 1, 1);
    RunResult check = ws.check();
    ASSERT_EQ(check.exitCode, 0) << check.output;
  }
}

TEST(CatalogueReaderThreads, SearchesAtOnceFindWhatOneFinds) {
  Workspace ws;
  checkDiscs(ws, 3);
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(ws.work().c_str()), 0);
  {
    find::prepareTableContext();
    find::CatalogueReader reader;
    std::shared_ptr<const find::CatalogueState> state = reader.current();
    ASSERT_NE(state->index, nullptr) << state->indexWarning;
    ASSERT_EQ(state->discs.size(), 3u);
    std::vector<find::Query> queries = {find::Query::forContains("FILE1", true),
                                        find::Query::forGlob("*7.TXT", true, false),
                                        find::Query::forName("FILE41.DAT", true),
                                        find::Query::forContains("E2", false), find::Query::all()};
    std::vector<std::vector<std::string>> alone;
    for (const find::Query& query : queries) alone.push_back(found(*state, query));
    EXPECT_EQ(alone[4].size(), 903u + 21u);  // every file, and the 7 folders of each disc
    EXPECT_EQ(alone[2].size(), 3u);

    web::CatalogueSource source;
    Json page = Json::parse(web::answer("/api/search", {{"q", "FILE1"}}, source, {}).body);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (size_t t = 0; t < wrong.size(); ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 5; ++round) {
          std::shared_ptr<const find::CatalogueState> now = reader.current();
          for (size_t q = 0; q < queries.size(); ++q)
            if (found(*now, queries[(q + t) % queries.size()]) != alone[(q + t) % queries.size()])
              ++wrong[t];
          if (Json::parse(web::answer("/api/search", {{"q", "FILE1"}}, source, {}).body) != page)
            ++wrong[t];
        }
      });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  }
  ASSERT_EQ(::chdir(here), 0);
}

// Every hit of a query as cdindex-find takes them: the lists read ahead on
// a second thread (however few blocks the query reads), each disc's hits
// taken in order.
std::vector<std::string> foundAhead(const find::CatalogueState& state, find::CatalogueIndex& index,
                                    const find::Query& query) {
  find::CatalogueSearch reading(index, true);
  find::SearchAhead ahead(state.discs, query, index, 0);
  std::vector<std::string> hits;
  for (size_t d = 0; d < state.discs.size(); ++d) {
    std::vector<find::FileEntry> entries;
    ahead.search(d, reading, entries);
    for (const find::FileEntry& entry : entries)
      hits.push_back(std::string(state.discs[d].name()) + " " + entry.path + entry.name);
  }
  return hits;
}

// The second thread finds what one thread finds, in the same order, and so
// it does when a block of the index is damaged midway: the lists before it
// from the index, the rest from their tables.
TEST(CatalogueReaderThreads, ReadingAheadFindsWhatOneThreadFinds) {
  Workspace ws;
  checkDiscs(ws, 6);
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(ws.work().c_str()), 0);
  {
    find::prepareTableContext();
    const std::vector<find::Query> queries = {
        find::Query::all(), find::Query::forContains("FILE1", true),
        find::Query::forGlob("*7.TXT", true, false), find::Query::forName("FILE41.DAT", true)};
    auto compare = [&](const char* when) {
      find::CatalogueReader reader;
      std::shared_ptr<const find::CatalogueState> state = reader.current();
      for (const find::Query& query : queries) {
        std::vector<std::string> alone = found(*state, query);
        find::CatalogueIndex index(state->index, std::string(), true);
        EXPECT_EQ(foundAhead(*state, index, query), alone) << when;
        EXPECT_FALSE(alone.empty()) << when;
      }
    };
    compare("a sound index");
    ASSERT_TRUE(index_damage::damageBlockMidway("DISKINFO/_SEARCH"));
    compare("a block damaged");
  }
  ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
