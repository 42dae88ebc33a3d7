// The browser view over lists with whole names: a disc's folders as its
// folders table has them (names in any script and of any length, dot-files,
// folders that hold only folders), real sizes past what SIZE holds, times
// of day, and totals that add up from any folder to the disc.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "web/list_rows.h"
#include "web_catalogue.h"

namespace {

using WebWholeNames = WebCatalogue;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::vector<std::string> namesOf(const Json& list) {
  std::vector<std::string> names;
  for (const Json& item : list) names.push_back(item["name"]);
  return names;
}

TEST_F(WebWholeNames, FoldersShowWholeNamesRealSizesAndTimes) {
  Json root = call("/api/disc", {{"disc", "CD000003"}});
  EXPECT_TRUE(root["whole"].get<bool>());
  // Sorted by their UTF-8 bytes; the folder of folders and the dot-folder
  // among them.
  EXPECT_EQ(namesOf(root["directories"]),
            (std::vector<std::string>{".config", "A folder name of some length", "Combining",
                                      "Names", "Only", "Video", "Ελληνικά", "Русский", "日本語"}));
  ASSERT_EQ(root["files"].size(), 1u);
  EXPECT_EQ(root["files"][0]["name"], ".hidden");
  EXPECT_EQ(root["files"][0]["modified"], "2019-07-14T15:30:12Z");
  EXPECT_EQ(root["files"][0]["date"], "2019-07-14");

  struct Case {
    std::string path;
    std::vector<std::string> files;  // name|size|cut
  };
  std::string s70, s200;
  for (int i = 0; i < 8; ++i) s70 += "Seventy_", s200 += "Two_hundred_characters_";
  s70 += "ab.txt";
  s200 += "0123456789ab.txt";
  ASSERT_EQ(s70.size(), 70u);
  ASSERT_EQ(s200.size(), 200u);
  const Case cases[] = {
      {"/日本語/", {"東京の写真.jpg|300000|[]"}},
      {"/Русский/", {"Привет мир.txt|1234|[]"}},
      {"/Ελληνικά/", {"Καλημέρα.txt|100|[]"}},
      {"/Combining/", {"e\xcc\x81te\xcc\x81.txt|50|[]"}},
      {"/Names/", {s70 + "|70|[]", s200 + "|200|[]"}},
      {"/.config/", {"settings.ini|10|[]"}},
      {"/Video/", {"huge.mkv|5368709120|[]"}},
      // Past the 45 characters of PATH: whole here.
      {"/A folder name of some length/Another folder name, longer still/", {"Inside.txt|64|[]"}},
      {"/Only/Folders/Here/Empty/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Json folder = call("/api/disc", {{"disc", "CD000003"}, {"path", c.path}});
    EXPECT_EQ(folder["path"], c.path);
    EXPECT_EQ(folder["parents"].back(), c.path);
    std::vector<std::string> files;
    for (const Json& f : folder["files"])
      files.push_back(f["name"].get<std::string>() + "|" + f["size"].dump() + "|" +
                      f["cut"].dump());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
  }
  // The suite's columns beside the whole values.
  Json video = call("/api/disc", {{"disc", "CD000003"}, {"path", "/Video/"}})["files"][0];
  EXPECT_EQ(video["dos_size"], "********");
  EXPECT_EQ(video["dos_name"], "huge.mkv");
  Json names = call("/api/disc", {{"disc", "CD000003"}, {"path", "/Names/"}})["files"];
  for (const Json& f : names) EXPECT_EQ(f["dos_name"].get<std::string>().size(), 12u) << f;

  // Folders that hold nothing but folders are shown, each counting what is
  // below it.
  Json only = call("/api/disc", {{"disc", "CD000003"}, {"path", "/Only/"}});
  ASSERT_EQ(only["directories"].size(), 1u);
  EXPECT_EQ(only["directories"][0]["name"], "Folders");
  EXPECT_EQ(only["directories"][0]["directories"], 2);
  EXPECT_EQ(only["directories"][0]["files"], 0);
  EXPECT_EQ(only["parents"], Json::array({"/", "/Only/"}));
  call("/api/disc", {{"disc", "CD000003"}, {"path", "/Only/Folders/Nowhere/"}}, 404);
}

// From any folder down, its files and bytes are its own files' and its
// folders' added up, to the disc's totals at the root: the space picture
// adds up. Whole folders count as the folders table counted; folders made
// from stored paths as their files add up.
TEST_F(WebWholeNames, EveryFolderAddsUpToTheDisc) {
  Json discs = call("/api/discs")["discs"];
  ASSERT_EQ(discs.size(), 4u);
  for (const Json& disc : discs) {
    std::string name = disc["disc"];
    SCOPED_TRACE(name);
    struct Sum {
      long files = 0, folders = 0;
      std::uint64_t bytes = 0;
    };
    std::function<Sum(const std::string&)> walk = [&](const std::string& path) {
      Json folder = call("/api/disc", {{"disc", name}, {"path", path}});
      Sum sum;
      sum.files = folder["files_total"].get<long>();
      sum.bytes = folder["files_bytes"].get<std::uint64_t>();
      for (const Json& f : folder["directories"]) {
        Sum below = walk(f["path"]);
        EXPECT_EQ(f["files"].get<long>(), below.files) << f["path"];
        EXPECT_EQ(f["bytes"].get<std::uint64_t>(), below.bytes) << f["path"];
        EXPECT_EQ(f["directories"].get<long>(), below.folders) << f["path"];
        sum.files += below.files;
        sum.bytes += below.bytes;
        sum.folders += below.folders + 1;
      }
      return sum;
    };
    Sum all = walk("/");
    EXPECT_EQ(all.files, disc["files"].get<long>());
    EXPECT_EQ(all.bytes, disc["bytes"].get<std::uint64_t>());
  }
  EXPECT_EQ(discs[3]["bytes"], 5 * kGiB + 300000 + 1234 + 100 + 50 + 70 + 200 + 10 + 5 + 64);
  EXPECT_EQ(discs[3]["directories"], 13);
}

// A search shows the whole values with the suite's columns beside them,
// finds folders by their names, and keeps an older list's cut values
// marked.
TEST_F(WebWholeNames, SearchesShowWholeValuesAndFindFolders) {
  struct Case {
    const char* kind;
    const char* q;
    const char* type;
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"contains", "huge", "file", "/Video/", "huge.mkv"},
      {"contains", "東京", "file", "/日本語/", "東京の写真.jpg"},
      {"contains", "привет", "file", "/Русский/", "Привет мир.txt"},  // either case
      {"glob", "*ab.txt", "file", "/Names/", nullptr},                // both long names
      {"name", "Русский", "folder", "/", "Русский"},
      {"name", "empty", "folder", "/Only/Folders/Here/", "Empty"},
      {"prefix", ".conf", "folder", "/", ".config"},
      {"contains", "longer still", "folder", "/A folder name of some length/",
       "Another folder name, longer still"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.q);
    Json answer = call("/api/search", {{"kind", c.kind}, {"q", c.q}, {"disc", "CD000003"}});
    ASSERT_FALSE(answer["results"].empty()) << answer.dump();
    for (const Json& hit : answer["results"]) {
      EXPECT_EQ(hit["type"], c.type);
      EXPECT_EQ(hit["path"], c.path);
      if (c.name) {
        EXPECT_EQ(hit["name"], c.name);
      }
      EXPECT_EQ(hit["cut"], Json::array());
      // A folder found opens as a folder of the disc.
      if (hit["type"] == "folder") {
        call("/api/disc",
             {{"disc", "CD000003"},
              {"path", hit["path"].get<std::string>() + hit["name"].get<std::string>() + "/"}});
      }
    }
  }
  Json huge = call("/api/search", {{"q", "huge.mkv"}})["results"][0];
  EXPECT_EQ(huge["size"], 5 * kGiB);
  EXPECT_EQ(huge["modified"], "2019-07-14T15:30:12Z");
  EXPECT_EQ(huge["date"], "2019-07-14");
  EXPECT_EQ(huge["dos_size"], "********");
  EXPECT_EQ(huge["dos_path"], "\\Video\\");
  Json names = call("/api/search", {{"kind", "glob"}, {"q", "*ab.txt"}})["results"];
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]["name"].get<std::string>().size() + names[1]["name"].get<std::string>().size(),
            270u);

  // The older list's values as stored, cut where they fill their fields.
  Json deep = call("/api/search", {{"q", "deepfile"}})["results"];
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0]["path"], "/WIN98/DEEPER/FOLDERS/NESTED/FAR/DOWN/BELOW/T");
  EXPECT_EQ(deep[0]["cut"], Json::array({"path", "name"}));
  EXPECT_EQ(deep[0]["modified"], nullptr);
}

// The lists read for the folder views are kept within their budget of
// bytes; one larger than the whole budget is served and not kept.
TEST_F(WebWholeNames, TheListCacheKeepsToItsBudget) {
  std::shared_ptr<const web::Catalogue> catalogue = source_->current();
  ASSERT_EQ(catalogue->discs.size(), 4u);
  const find::Disc& first = *catalogue->discs[0].disc;
  const find::Disc& fourth = *catalogue->discs[3].disc;
  size_t one = web::readListRows(first)->bytesHeld();
  size_t other = web::readListRows(fourth)->bytesHeld();
  web::ListCache cache(std::max(one, other) + 1);
  auto kept = cache.rows(first);
  EXPECT_EQ(cache.held(), one);
  EXPECT_EQ(cache.rows(first), kept);  // the same list, not read again
  cache.rows(fourth);
  EXPECT_EQ(cache.held(), other);  // the first given up for it
  web::ListCache small(std::min(one, other) - 1);
  EXPECT_GT(small.rows(first)->files.size(), 0u);
  EXPECT_EQ(small.held(), 0u);
}

// A disc of one folder of 22 GiB (a Blu-ray's BDMV): the folder shows its
// real size, where SIZE holds "********" and a total of stored sizes was 0.
TEST(WebLargeDisc, OneFolderOfTwentyTwoGibibytesShowsItsSize) {
  Workspace ws;
  std::string tree = ws.root() + "/bluray";
  makeFile(tree + "/BDMV/STREAM/00000.m2ts", 22 * kGiB, 2021, 3, 4);
  makeFile(tree + "/BDMV/index.bdmv", 280, 2021, 3, 4);
  for (const char* dir : {"/BDMV/STREAM", "/BDMV", ""}) dateDirectory(tree + dir, 2021, 3, 4);
  ws.mapDrive('E', tree);
  ASSERT_EQ(ws.setup("true %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  RunResult check = ws.check();
  ASSERT_EQ(check.exitCode, 0) << check.output;

  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(ws.work().c_str()), 0);
  Json root, disc;
  {
    web::CatalogueSource source;
    root = Json::parse(web::answer("/api/disc", {{"disc", "CD000000"}}, source).body);
    disc = Json::parse(web::answer("/api/summary", {}, source).body);
  }
  ASSERT_EQ(::chdir(here), 0);
  ASSERT_EQ(root["directories"].size(), 1u) << root.dump();
  const Json& bdmv = root["directories"][0];
  EXPECT_EQ(bdmv["bytes"], 22 * kGiB + 280);
  EXPECT_EQ(bdmv["unknown_sizes"], 0);
  ASSERT_EQ(bdmv["children"].size(), 1u);
  EXPECT_EQ(bdmv["children"][0]["name"], "STREAM");
  EXPECT_EQ(bdmv["children"][0]["bytes"], 22 * kGiB);
  EXPECT_EQ(root["disc"]["bytes"], 22 * kGiB + 280);
  EXPECT_EQ(disc["bytes"], 22 * kGiB + 280);
}

}  // namespace
