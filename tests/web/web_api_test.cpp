// The browser view's JSON API over a catalogue the batch check wrote
// (tests/web/make_catalogue.sh): every kind of search gives what
// cdindex-find gives, the folders add up, a disc indexed while the view
// serves is shown at once, and the server keeps to its bounds and its
// address. The API is called in this process, and once through HTTP.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "web/server.h"
#include "web_catalogue.h"

namespace {

using WebApi = WebCatalogue;

TEST_F(WebApi, EverySearchKindFindsWhatCdindexFindFinds) {
  struct Case {
    const char* kind;
    const char* q;
    bool matchCase, overPath;
    const char* findArguments;
  };
  const Case cases[] = {
      {"name", "readme.txt", false, false, "readme.txt"},
      {"name", "SETUP*", false, false, "'SETUP*'"},
      {"name", "README.TXT", true, false, "--case-sensitive README.TXT"},
      {"glob", "Caf*", true, false, "--case-sensitive --glob 'Caf*'"},
      {"glob", "*É*", false, false, "--glob '*É*'"},
      {"glob", "img_?00[13].jpg", false, false, "--glob 'img_?00[13].jpg'"},
      {"name", "track0[1-3].*", false, false, "'track0[1-3].*'"},
      {"prefix", "img_0", false, false, "'img_0*'"},
      {"contains", "ack0", false, false, "--glob '*ack0*'"},
      {"contains", "é", false, false, "--glob '*é*'"},
      {"contains", "e.", false, false, "--glob '*e.*'"},
      {"name", "x", false, false, "x"},  // "X." read back: a name too short for a trigram
      {"contains", "SE", true, false, "--case-sensitive --glob '*SE*'"},
      {"contains", "ACK0", true, false, "--case-sensitive --glob '*ACK0*'"},
      {"glob", "*.[dj]?[cg]", false, false, "--glob '*.[dj]?[cg]'"},
      {"glob", "/PHOTOS/*", false, true, "--path --glob '/PHOTOS/*'"},
      {"regex", "^(track|vga)", false, false, "--regex '^(track|vga)'"},
      // Narrowed by the literals every match holds, folded as the index folds.
      {"regex", "^track0[12]\\.mp3$", false, false, "--regex '^track0[12]\\.mp3$'"},
      {"regex", "é\\.doc", false, false, "--regex 'é\\.doc'"},
      {"regex", "Caf", true, false, "--case-sensitive --regex 'Caf'"},
      {"regex", "/MUSIC/ALBUM[12]/", false, true, "--path --regex '/MUSIC/ALBUM[12]/'"},
      {"contains", "no such name", false, false, "--glob '*no such name*'"},
      // The same matchers and literals as cdindex-find's: escapes read as
      // RE2 reads them, a negated set without either case, a control byte
      // as itself (shown as its glyph).
      {"regex", "\\x53ETUP", false, false, "--regex '\\x53ETUP'"},
      {"regex", "\\123etup", false, false, "--regex '\\123etup'"},
      {"glob", "[!r]E*", false, false, "--glob '[!r]E*'"},
      {"regex", "a\\x01b", false, false, "--regex 'a\\x01b'"},
      {"contains", "\x01", false, false, "--contains '\x01'"},
      {"contains",
       "a\x01"
       "b",
       false, false,
       "--contains 'a\x01"
       "b'"},
      // A path and a name that fill their fields: marked cut.
      {"contains", "deepf", false, false, "--glob '*deepf*'"},
      {"glob", "/WIN98/DEEPER/*", false, true, "--path --glob '/WIN98/DEEPER/*'"},
      // Whole names and folders.
      {"contains", "東京", false, false, "--contains 東京"},
      {"contains", "ПРИВЕТ", false, false, "--contains ПРИВЕТ"},
      {"name", "only", false, false, "only"},
      {"glob", "*.mkv", false, false, "--glob '*.mkv'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.q);
    web::Parameters parameters = {{"kind", c.kind}, {"q", c.q}, {"limit", "1000"}};
    if (c.matchCase) parameters.emplace("case", "1");
    if (c.overPath) parameters.emplace("path", "1");
    Json answer = call("/api/search", parameters);
    std::vector<Json> want = findJson(c.findArguments);
    ASSERT_EQ(answer["results"].size(), want.size()) << answer.dump();
    EXPECT_EQ(answer["total"], want.size());
    EXPECT_TRUE(answer["complete"].get<bool>());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(answer["results"][i], want[i]) << i;
    if (std::string(c.q) != "no such name") {
      EXPECT_FALSE(want.empty());
    }
  }
}

TEST_F(WebApi, OffsetAndLimitPageThroughTheSameAnswer) {
  Json all = call("/api/search", {{"q", "."}, {"limit", "1000"}});
  const size_t total = all["total"].get<size_t>();
  ASSERT_GT(total, 20u);
  // Only the page's rows are read whole, the others counted: pages at the
  // start, across the discs, and at the end are the same rows, whole.
  for (size_t offset : {size_t(0), size_t(5), total / 2, total - 3}) {
    SCOPED_TRACE(offset);
    Json page =
        call("/api/search", {{"q", "."}, {"offset", std::to_string(offset)}, {"limit", "7"}});
    EXPECT_EQ(page["total"], all["total"]);
    ASSERT_EQ(page["results"].size(), std::min<size_t>(7, total - offset));
    for (size_t i = 0; i < page["results"].size(); ++i)
      EXPECT_EQ(page["results"][i], all["results"][offset + i]);
  }
}

TEST_F(WebApi, CountingStopsPastItsBound) {
  web::ApiLimits small;
  small.countBound = 5;
  Json bounded = call("/api/search", {{"q", "."}, {"limit", "3"}}, 200, small);
  EXPECT_EQ(bounded["total"], 6);
  EXPECT_FALSE(bounded["total_exact"].get<bool>());
  EXPECT_EQ(bounded["results"].size(), 3u);
  // The rows asked for are always there, the bound or not.
  Json far = call("/api/search", {{"q", "."}, {"offset", "8"}, {"limit", "2"}}, 200, small);
  EXPECT_EQ(far["results"].size(), 2u);
  EXPECT_EQ(far["total"], 11);
  Json exact = call("/api/search", {{"q", "track"}}, 200, small);
  EXPECT_EQ(exact["total"], 4);
  EXPECT_TRUE(exact["total_exact"].get<bool>());
}

TEST_F(WebApi, WrongRequestsAreRefusedWithAReason) {
  const std::vector<std::pair<std::string, web::Parameters>> wrong = {
      {"/api/search", {{"q", "x"}, {"limit", "1001"}}},
      {"/api/search", {{"q", "x"}, {"limit", "-1"}}},
      {"/api/search", {{"q", "x"}, {"offset", "1e3"}}},
      {"/api/search", {{"q", "x"}, {"kind", "sql"}}},
      {"/api/search", {{"q", "x"}, {"case", "maybe"}}},
      {"/api/search", {{"q", "(unclosed"}, {"kind", "regex"}}},
      {"/api/search", {{"q", "SET*"}, {"kind", "prefix"}}},
      {"/api/search", {{"q", std::string(1001, 'a')}}},
  };
  for (const auto& [path, parameters] : wrong) {
    Json answer = call(path, parameters, 400);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  call("/api/disc", {{"disc", "CD000099"}}, 404);
  call("/api/disc", {{"disc", "CD000000"}, {"path", "\\NOWHERE\\"}}, 404);
  call("/api/disc", {{"disc", "CD000000"}, {"path", "PHOTOS"}}, 404);
  call("/api/files", {}, 404);
}

TEST_F(WebApi, ASearchOutOfTimeSaysSo) {
  web::ApiLimits none;
  none.time = std::chrono::milliseconds(-1);
  for (const char* kind : {"contains", "glob"}) {
    Json answer = call("/api/search", {{"q", "*"}, {"kind", kind}}, 200, none);
    EXPECT_FALSE(answer["complete"].get<bool>()) << kind;
  }
}

TEST_F(WebApi, FoldersAddUpToTheDiscAndItsSummary) {
  // The second disc's details count what its file list holds.
  Json root = call("/api/disc", {{"disc", "CD000001"}});
  Json disc = root["disc"];
  EXPECT_EQ(disc["slots"], Json::array({"E:2"}));
  long files = root["files_total"].get<long>();
  std::uint64_t bytes = root["files_bytes"].get<std::uint64_t>();
  std::vector<std::string> names;
  for (const Json& f : root["directories"]) {
    names.push_back(f["name"]);
    files += f["files"].get<long>();
    bytes += f["bytes"].get<std::uint64_t>();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DOCS", "MUSIC"}));
  EXPECT_EQ(files, disc["files"].get<long>());
  EXPECT_EQ(bytes, disc["bytes"].get<std::uint64_t>());
  std::vector<std::string> first;
  Json firstRoot = call("/api/disc", {{"disc", "CD000000"}});
  for (const Json& f : firstRoot["directories"]) first.push_back(f["name"]);
  EXPECT_EQ(first, (std::vector<std::string>{"<img src=x onerror=alert(1)>", "DOCS", "PHOTOS",
                                             "SPECIAL"}));

  Json photos = call("/api/disc", {{"disc", "CD000000"}, {"path", "/PHOTOS/"}});
  EXPECT_EQ(photos["parents"], Json::array({"/", "/PHOTOS/"}));
  ASSERT_EQ(photos["directories"].size(), 2u);
  EXPECT_EQ(photos["directories"][0]["path"], "/PHOTOS/2003/");
  EXPECT_EQ(photos["directories"][0]["files"], 6);
  EXPECT_EQ(photos["directories"][0]["directories"], 1);  // HOLIDAY
  EXPECT_EQ(photos["directories"][0]["bytes"], 21 * 524288);
  EXPECT_EQ(photos["files_total"], 0);

  // The folder as the stored paths name it (the list was changed by
  // another program: its folders table no longer belongs to it), the
  // names whole, and the size too large for SIZE whole too. A path in
  // the stored form is taken as well.
  Json special = call("/api/disc", {{"disc", "CD000000"}, {"path", "\\SPECIAL\\"}});
  EXPECT_FALSE(special["whole"].get<bool>());
  std::vector<std::string> shown;
  for (const Json& f : special["files"])
    shown.push_back(f["name"].get<std::string>() + "|" + f["size"].dump() + "|" +
                    f["dos_size"].get<std::string>());
  EXPECT_EQ(shown, (std::vector<std::string>{"a☺b.txt|12|12", "BIG.ISO|123456789|********",
                                             "Café.doc|11|11"}))
      << special.dump();

  // The summary is cdindex-find's, disc by disc.
  Json discs = call("/api/discs");
  std::vector<Json> want = findJson("--summary");
  ASSERT_EQ(discs["discs"].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    for (const char* field :
         {"disc", "slots", "files", "directories", "bytes", "unknown_sizes", "cut_paths"})
      EXPECT_EQ(discs["discs"][i][field], want[i][field]) << i << " " << field;
  Json summary = call("/api/summary");
  EXPECT_EQ(summary["discs"], want.size());
}

// The space picture's second level: each folder's largest folders, the
// largest first, each holding what its own folder view adds up to.
TEST_F(WebApi, FoldersNameTheirLargestFolders) {
  Json photos = call("/api/disc", {{"disc", "CD000000"}})["directories"][2];
  ASSERT_EQ(photos["name"], "PHOTOS");
  std::vector<std::string> names;
  for (const Json& child : photos["children"]) {
    names.push_back(child["name"]);
    Json inside = call("/api/disc", {{"disc", "CD000000"}, {"path", child["path"]}});
    std::uint64_t bytes = inside["files_bytes"].get<std::uint64_t>();
    for (const Json& f : inside["directories"]) bytes += f["bytes"].get<std::uint64_t>();
    EXPECT_EQ(child["bytes"].get<std::uint64_t>(), bytes) << child.dump();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"2003", "2004"}));  // 21 x 512 KiB, then 2.4 MB
  Json docs = call("/api/disc", {{"disc", "CD000000"}})["directories"][1];
  EXPECT_EQ(docs["children"], Json::array());  // files only
}

// A disc's whole listing as CSV is cdindex-find's CSV of that disc's files.
TEST_F(WebApi, AListingIsCdindexFindsCsvOfTheDisc) {
  Json discs = call("/api/discs")["discs"];
  ASSERT_GE(discs.size(), 4u);
  for (const Json& disc : discs) {
    std::string name = disc["disc"];
    SCOPED_TRACE(name);
    web::ApiAnswer listing = web::answer("/api/listing", {{"disc", name}}, *source_);
    EXPECT_EQ(listing.status, 200);
    EXPECT_EQ(listing.type, "text/csv; charset=utf-8");
    EXPECT_EQ(listing.fileName, name + ".csv");
    RunResult find =
        ws_->run("sh -c " + quote(quote(binary("cdindex-find")) + " --csv --type f --disc " + name +
                                  " '*' 2>/dev/null"));
    ASSERT_EQ(find.exitCode, 0) << find.output;
    std::vector<std::string> want = lines(find.output), got = lines(listing.body);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), want.front());  // the header
    EXPECT_EQ(got.size(), disc["files"].get<size_t>() + 1);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
  // The whole path and size where SIZE and PATH cut them; an older list's
  // cut values marked.
  std::string whole = web::answer("/api/listing", {{"disc", "CD000003"}}, *source_).body;
  EXPECT_NE(whole.find(",/Video/,huge.mkv,5368709120,"), std::string::npos);
  EXPECT_NE(whole.find(",\"/A folder name of some length/Another folder name, longer still/\","
                       "Inside.txt,64,"),
            std::string::npos);
  std::string older = web::answer("/api/listing", {{"disc", "CD000002"}}, *source_).body;
  EXPECT_NE(older.find(",/WIN98/DEEPER/FOLDERS/NESTED/FAR/DOWN/BELOW/T,DEEPFILE.TXT,5000,"
                       "2003-06-14,path name,"),
            std::string::npos)
      << older;
  EXPECT_EQ(web::answer("/api/listing", {{"disc", "CD999999"}}, *source_).status, 404);
}

TEST_F(WebApi, AFolderWhereACutPathEndsIsMarkedAndOpens) {
  // The batch check cut "\WIN98\DEEPER\...\BELOW\THE\" to its field's 45
  // characters, inside the name THE.
  const std::string below = "/WIN98/DEEPER/FOLDERS/NESTED/FAR/DOWN/BELOW/";
  Json parent = call("/api/disc", {{"disc", "CD000002"}, {"path", below}});
  ASSERT_EQ(parent["directories"].size(), 1u) << parent.dump();
  Json cut = parent["directories"][0];
  EXPECT_EQ(cut["name"], "T");
  EXPECT_EQ(cut["path"], below + "T/");
  EXPECT_TRUE(cut["cut"].get<bool>());
  EXPECT_EQ(cut["files"], 1);
  EXPECT_FALSE(parent["cut"].get<bool>());

  Json inside = call("/api/disc", {{"disc", "CD000002"}, {"path", below + "T/"}});
  EXPECT_TRUE(inside["cut"].get<bool>());
  ASSERT_EQ(inside["files"].size(), 1u) << inside.dump();
  EXPECT_EQ(inside["files"][0]["name"], "DEEPFILE.TXT");
  EXPECT_EQ(inside["files"][0]["cut"], Json::array({"path", "name"}));
  Json win98 = call("/api/disc", {{"disc", "CD000002"}, {"path", "/WIN98/"}});
  for (const Json& f : win98["directories"]) EXPECT_FALSE(f["cut"].get<bool>()) << f.dump();
}

TEST_F(WebApi, DuplicatesAreCdindexFindsGroups) {
  Json answer = call("/api/duplicates", {{"limit", "1000"}});
  std::vector<Json> want = findJson("--duplicates");
  ASSERT_EQ(answer["groups"].size(), want.size());
  EXPECT_EQ(answer["total"], want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(answer["groups"][i], want[i]) << i;
  Json second = call("/api/duplicates", {{"offset", "1"}, {"limit", "1"}});
  ASSERT_EQ(second["groups"].size(), 1u);
  EXPECT_EQ(second["groups"][0], want.at(1));
}

// Declared after the tests that read the catalogue: it changes it (ctest
// runs each test in a process and catalogue of its own).
TEST_F(WebApi, ADiscIndexedWhileServingIsShownAtOnceAndABrokenListIsMarked) {
  size_t before = call("/api/discs")["discs"].size();
  std::string tree = ws_->root() + "/disc5";
  makeFile(tree + "/NEW/FRESH.TXT", 321, 2010, 1, 2);
  dateDirectory(tree + "/NEW", 2010, 1, 2);
  dateDirectory(tree, 2010, 1, 2);
  ws_->mapDrive('H', tree);
  RunResult added = ws_->run(quote(binary("cdindex-setup")) + " --add-drive H");
  ASSERT_EQ(added.exitCode, 0) << added.output;
  RunResult check = ws_->check();
  ASSERT_EQ(check.exitCode, 0) << check.output;

  Json found = call("/api/search", {{"q", "fresh"}});
  ASSERT_EQ(found["results"].size(), 1u) << found.dump();
  EXPECT_EQ(found["results"][0]["path"], "/NEW/");
  EXPECT_EQ(found["results"][0]["slots"], Json::array({"H:"}));
  EXPECT_EQ(call("/api/discs")["discs"].size(), before + 1);

  // The owner's note, written while serving, is shown at once too.
  EXPECT_EQ(call("/api/discs")["discs"][1]["note"], "Shelf 3, <b>blue</b> sleeve");
  RunResult noted =
      ws_->run(quote(binary("cdindex-setup")) + " --note CD000001 " + quote("Shelf 4"));
  ASSERT_EQ(noted.exitCode, 0) << noted.output;
  EXPECT_EQ(call("/api/discs")["discs"][1]["note"], "Shelf 4");
  EXPECT_EQ(call("/api/disc", {{"disc", "CD000001"}})["disc"]["note"], "Shelf 4");
  EXPECT_FALSE(call("/api/discs")["discs"][0].contains("note"));

  // A file list no reader can open: shown as unreadable, searched around.
  std::ofstream(ws_->work() + "/DISKINFO/CD000099.DBF") << "not a table";
  Json discs = call("/api/discs");
  ASSERT_EQ(discs["discs"].size(), before + 2);
  EXPECT_FALSE(discs["discs"].back()["readable"].get<bool>());
  EXPECT_EQ(call("/api/search", {{"q", "fresh"}})["total"], 1);
}

TEST_F(WebApi, TheServerAnswersOnlyItsOwnAddressAndServesNoHostPath) {
  web::Server server;
  web::Address address{"127.0.0.1", 0};
  std::string error;
  ASSERT_TRUE(server.bind(address, error)) << error;
  std::thread serving([&server] {
    std::string problem;
    EXPECT_TRUE(server.run(*source_, problem)) << problem;
  });
  struct Stop {
    web::Server& server;
    std::thread& thread;
    ~Stop() {
      server.stop();
      thread.join();
    }
  } stop{server, serving};

  httplib::Client client("127.0.0.1", address.port);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);  // no inline script
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  // The page's files, served as they are in the source.
  for (auto [asset, file] :
       {std::pair{"/", "index.html"}, {"/app.js", "app.js"}, {"/style.css", "style.css"}}) {
    auto got = client.Get(asset);
    ASSERT_TRUE(got) << asset;
    EXPECT_EQ(got->status, 200) << asset;
    std::ifstream source(std::string(CDINDEX_SOURCE_DIR) + "/src/web/page/" + file,
                         std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(!bytes.empty() && got->body == bytes) << asset;
  }
  auto search = client.Get("/api/search?q=readme&kind=contains");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->status, 200);
  EXPECT_EQ(Json::parse(search->body)["total"], 3);

  // DNS rebinding: another name for this address is refused.
  for (const char* other : {"evil.example", "evil.example:80", "127.0.0.1.nip.io"}) {
    auto refused = client.Get("/api/summary", {{"Host", other}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 421) << other;
  }
  auto localhost =
      client.Get("/api/summary", {{"Host", "localhost:" + std::to_string(address.port)}});
  ASSERT_TRUE(localhost);
  EXPECT_EQ(localhost->status, 200);

  // Nothing but GET and HEAD; nothing of the host's files.
  auto posted = client.Post("/api/search", "q=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  for (const char* path : {"/etc/passwd", "/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                           "/DISKINFO/CD000000.DBF", "/api/../DISKINFO/CD000000.DBF"}) {
    auto got = client.Get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->status, 404) << path;
    EXPECT_EQ(got->body.find("root:"), std::string::npos);
  }
  // A request line beyond the bound is refused; no body is ever read.
  auto large = client.Get("/api/search?q=" + std::string(100000, 'x'));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 414);
}

TEST(WebAddress, ListenAddressesAndTheHostsTheyAllow) {
  web::Address a;
  std::string error;
  ASSERT_TRUE(web::parseAddress("127.0.0.1:8177", a, error));
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.port, 8177);
  ASSERT_TRUE(web::parseAddress("[::1]:9000", a, error));
  EXPECT_EQ(a.host, "::1");
  EXPECT_TRUE(web::isLoopback("::1"));
  EXPECT_TRUE(web::isLoopback("127.0.0.2"));
  EXPECT_FALSE(web::isLoopback("0.0.0.0"));
  EXPECT_FALSE(web::isLoopback("192.168.1.5"));
  for (const char* wrong : {"8177", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "::1:80",
                            "example.com:80", "127.0.0.1:80x"})
    EXPECT_FALSE(web::parseAddress(wrong, a, error)) << wrong;
  web::Address lan{"192.168.1.5", 8177};
  EXPECT_EQ(web::allowedHosts(lan), std::vector<std::string>{"192.168.1.5:8177"});
  web::Address loop{"127.0.0.1", 80};
  auto hosts = web::allowedHosts(loop);
  EXPECT_NE(std::find(hosts.begin(), hosts.end(), "localhost"), hosts.end());
}

}  // namespace
