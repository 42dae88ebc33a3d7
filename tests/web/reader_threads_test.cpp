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

TEST(CatalogueReaderThreads, SearchesAtOnceFindWhatOneFinds) {
  Workspace ws;
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  for (int d = 0; d < 3; ++d) {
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

}  // namespace
