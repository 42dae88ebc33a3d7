// The browser view's duplicates: worked out once per state of the
// catalogue, every page served from that, and worked out again once the
// catalogue changes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/batch_test_support.h"
#include "web/api.h"
#include "web/catalogue_source.h"
#include "web/queries.h"

namespace {

using namespace batchtest;
using Json = nlohmann::json;

TEST(WebDuplicates, PagedFromOneGroupingUntilTheCatalogueChanges) {
  Workspace ws;
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  // Two discs sharing two files (one in other letters' case), then a third
  // sharing one more with the second.
  auto disc = [&](std::initializer_list<std::pair<const char*, size_t>> files) {
    fs::remove_all(ws.root() + "/disc");
    for (const auto& [name, size] : files) makeFile(ws.root() + "/disc/" + name, size, 2001, 1, 1);
    RunResult check = ws.check();
    ASSERT_EQ(check.exitCode, 0) << check.output;
  };
  disc({{"SHARED.TXT", 10}, {"COMMON.DAT", 20}, {"ONLY1.TXT", 30}});
  disc({{"shared.txt", 10}, {"COMMON.DAT", 20}, {"LATER.TXT", 40}, {"COMMON2.DAT", 21}});

  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(ws.work().c_str()), 0);
  {
    web::CatalogueSource source;
    auto page = [&](size_t offset) {
      web::ApiAnswer answer = web::answer(
          "/api/duplicates", {{"offset", std::to_string(offset)}, {"limit", "1"}}, source, {});
      EXPECT_EQ(answer.status, 200) << answer.body;
      return Json::parse(answer.body);
    };
    std::uint64_t before = web::duplicateGroupings();
    Json first = page(0), second = page(1);
    EXPECT_EQ(web::duplicateGroupings(), before + 1);  // the second page reused the first's work
    EXPECT_EQ(first["total"], 2);
    EXPECT_EQ(first["groups"][0]["name"], "COMMON.DAT");
    EXPECT_EQ(second["groups"][0]["name"], "SHARED.TXT");
    EXPECT_EQ(second["groups"][0]["files"].size(), 2u);
    EXPECT_EQ(page(2)["groups"].size(), 0u);
    EXPECT_EQ(web::duplicateGroupings(), before + 1);

    disc({{"LATER.TXT", 40}});
    Json changed = page(1);
    EXPECT_EQ(web::duplicateGroupings(), before + 2);
    EXPECT_EQ(changed["total"], 3);
    EXPECT_EQ(changed["groups"][0]["name"], "LATER.TXT");
    page(0);
    EXPECT_EQ(web::duplicateGroupings(), before + 2);
  }
  ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
