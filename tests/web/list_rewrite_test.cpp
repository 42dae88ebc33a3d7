// The browser view after a file list was rewritten in place with its size
// and modification time put back: its searches answer from the list as it
// is now, not from the snapshot read before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/batch_test_support.h"
#include "web/api.h"
#include "web/catalogue_source.h"

namespace {

using namespace batchtest;
using Json = nlohmann::json;

TEST(WebListRewrite, ASnapshotNeverKeepsAListRewrittenInPlace) {
  Workspace ws;
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  // Two discs of one file each, names of one length: lists of one size.
  makeFile(ws.root() + "/disc/DOC1/AAAA1.TXT", 10, 2001, 1, 1);
  ASSERT_EQ(ws.check().exitCode, 0);
  fs::remove_all(ws.root() + "/disc/DOC1");
  makeFile(ws.root() + "/disc/DOC2/BBBB1.TXT", 10, 2001, 1, 1);
  ASSERT_EQ(ws.check().exitCode, 0);
  const std::string lists = ws.work() + "/DISKINFO/";
  std::vector<std::string> tables;
  for (const auto& entry : fs::directory_iterator(lists))
    if (entry.path().extension() == ".DBF") tables.push_back(entry.path().stem().string());
  std::sort(tables.begin(), tables.end());
  ASSERT_EQ(tables.size(), 2u);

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
    for (const char* extension : {".DBF", ".FPT", ".CDX"}) {
      std::string from = lists + tables[1] + extension, to = lists + tables[0] + extension;
      struct stat before;
      ASSERT_EQ(::stat(to.c_str(), &before), 0) << to;
      std::ifstream in(from, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
      struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0) << to;
    }
    EXPECT_EQ(found("AAAA1"), 0u);
    EXPECT_EQ(found("BBBB1"), 2u);
  }
  ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
