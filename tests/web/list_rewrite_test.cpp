// The browser view after a file list was rewritten in place with its size
// and modification time put back: its searches answer from the list as it
// is now, not from the snapshot read before.

#include "list_rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "web/api.h"
#include "web/catalogue_source.h"

namespace {

using namespace batchtest;
using Json = nlohmann::json;

TEST(WebListRewrite, ASnapshotNeverKeepsAListRewrittenInPlace) {
  Workspace ws;
  std::vector<std::string> tables;  // without extension, in order
  ASSERT_NO_FATAL_FAILURE(list_rewrite::twoListsOfOneSize(ws, tables));
  const std::string lists = ws.work() + "/DISKINFO/";

  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(ws.work().c_str()), 0);
  {
    web::CatalogueSource source;
    source.recheck = std::chrono::milliseconds(0);
    auto found = [&](const char* text) {
      web::ApiAnswer answer = web::answer("/api/search", {{"q", text}}, source, {});
      EXPECT_EQ(answer.status, 200) << answer.body;
      return Json::parse(answer.body)["total"].get<size_t>();
    };
    EXPECT_EQ(found("AAAA1"), 1u);
    EXPECT_EQ(found("BBBB1"), 1u);
    // The first disc's list now holds the second disc's file; its size
    // and times put back. Written a few clock ticks after the list was
    // last: a change within the tick of the one before may keep its ctime.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (const char* extension : {".DBF", ".FPT", ".CDX"})
      ASSERT_NO_FATAL_FAILURE(list_rewrite::rewriteInPlace(lists + tables[1] + extension,
                                                           lists + tables[0] + extension));
    EXPECT_EQ(found("AAAA1"), 0u);
    EXPECT_EQ(found("BBBB1"), 2u);
  }
  ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
