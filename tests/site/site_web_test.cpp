// cdindex-web --db: a catalogue published into the test's own database,
// and every endpoint of the browser view over the site compared with the
// same endpoint over the directory (the discs' names aside: the site's
// "s:CD000000" is the directory's "CD000000", and no slots are
// published); a database gone is a 503 and the next request connects
// again; the program's own failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "site_fixture.h"
#include "web/api.h"
#include "web/catalogue_source.h"
#include "web/site_answers.h"

namespace {

using namespace sitetest;
using Json = nlohmann::ordered_json;

void discTree(const std::string& top, int n) {
  makeFile(top + "/README", 10, 1995, 5, 12);
  makeFile(top + "/DOCS/SUB/MANUAL.TXT", 1234, 1995, 5, 12);
  makeFile(top + "/DOCS/caf\xC3\xA9 \xE2\x80\x94 notes.txt", 77, 1999, 9, 9);
  makeFile(top + "/A VERY LONG DIRECTORY NAME INDEED/AND ANOTHER ONE BELOW IT/DEEP.TXT", 5, 1999, 9,
           9);
  for (int i = 0; i < 12; ++i)
    makeFile(top + (i % 3 ? "/BIN/" : "/SETUP/") + "SETUP" + std::to_string(i * n) + ".EXE",
             static_cast<size_t>(100 + i), 1996, 1, 2);
  makeFile(top + "/DISC" + std::to_string(n) + ".ID", 1, 1995, 5, 12);
  dateDirectory(top, 1995, 5, 12);
}

// The site's names as the directory's: "s:" taken off every disc and
// table, the slots left out.
void asLocal(Json& json) {
  if (json.is_array()) {
    for (Json& item : json) asLocal(item);
    return;
  }
  if (!json.is_object()) return;
  json.erase("slots");
  for (const char* key : {"disc", "table"})
    if (json.contains(key) && json[key].is_string()) {
      std::string name = json[key].get<std::string>();
      if (name.starts_with("s:")) json[key] = name.substr(2);
    }
  for (auto& [key, value] : json.items()) asLocal(value);
}

// A listing's lines without its slots column (the third), the disc's name
// as the directory's.
std::string csvAsLocal(const std::string& csv) {
  std::string result;
  for (const std::string& line : lines(csv)) {
    size_t field = 0, at = 0;
    bool quoted = false;
    size_t slotsBegin = 0, slotsEnd = 0;
    for (; at < line.size(); ++at) {
      if (line[at] == '"') quoted = !quoted;
      if (line[at] != ',' || quoted) continue;
      if (++field == 2) slotsBegin = at;
      if (field == 3) {
        slotsEnd = at;
        break;
      }
    }
    std::string shown = slotsEnd > 0 ? line.substr(0, slotsBegin) + line.substr(slotsEnd) : line;
    if (shown.starts_with("s:")) shown.erase(0, 2);
    result += shown + "\n";
  }
  return result;
}

class SiteWeb : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    if (IsSkipped()) return;
    discTree(ws_.root() + "/one", 1);
    discTree(ws_.root() + "/two", 2);
    ASSERT_NO_FATAL_FAILURE(catalogue(ws_, ws_.root() + "/one"));
    ASSERT_NO_FATAL_FAILURE(catalogue(ws_, ws_.root() + "/two"));
    RunResult run = publish(ws_, "s");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    before_ = here;
    ASSERT_EQ(::chdir(ws_.work().c_str()), 0);
    local_ = std::make_unique<web::CatalogueSource>();
    site_ = std::make_unique<web::SiteAnswers>(db());
  }
  void TearDown() override {
    local_.reset();
    site_.reset();
    if (!before_.empty() && ::chdir(before_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
  }

  // The endpoint over the directory and over the site: the same answer,
  // the directory's returned.
  Json same(const std::string& path, web::Parameters parameters) {
    SCOPED_TRACE(path + " " + Json(parameters).dump());
    web::ApiAnswer local = web::answer(path, parameters, *local_);
    for (auto& [key, value] : parameters)
      if (key == "disc" && !value.empty()) value = "s:" + value;
    web::ApiAnswer site = web::answer(path, parameters, *site_);
    EXPECT_EQ(site.status, local.status) << site.body;
    EXPECT_EQ(site.type, local.type);
    if (local.type.starts_with("text/csv")) {
      EXPECT_EQ(csvAsLocal(site.body), csvAsLocal(local.body));
      EXPECT_EQ(site.fileName, "s_" + local.fileName);
      return Json(lines(local.body).size());
    }
    Json localJson = Json::parse(local.body), siteJson = Json::parse(site.body);
    asLocal(localJson);
    asLocal(siteJson);
    EXPECT_EQ(siteJson, localJson);
    return localJson;
  }

  Workspace ws_;
  std::string before_;
  std::unique_ptr<web::CatalogueSource> local_;
  std::unique_ptr<web::SiteAnswers> site_;
};

TEST_F(SiteWeb, EveryEndpointAnswersAsOverTheDirectory) {
  EXPECT_EQ(same("/api/summary", {})["discs"], 2);
  EXPECT_EQ(same("/api/discs", {})["discs"].size(), 2u);
  const web::Parameters searches[] = {
      {{"q", "SETUP"}},
      {{"q", "readme"}, {"kind", "name"}},
      {{"q", "SETUP1"}, {"kind", "prefix"}},
      {{"q", "*.TXT"}, {"kind", "glob"}},
      {{"q", "/DOCS/*"}, {"kind", "glob"}, {"path", "1"}},
      {{"q", "S.*[0-9]"}, {"kind", "regex"}, {"path", "1"}, {"case", "1"}},
      {{"q", "caf\xC3\xA9"}},
      {{"q", "DOCS"}},  // folders too
      {{"q", "E"}, {"offset", "3"}, {"limit", "5"}},
      {{"q", "SETUP"}, {"disc", "CD000001"}},
      {{"q", "("}, {"kind", "regex"}},     // 400
      {{"q", "A*"}, {"kind", "prefix"}},   // 400
      {{"q", "x"}, {"kind", "nonsense"}},  // 400
      {{"q", ""}, {"limit", "2"}},
  };
  size_t found = 0;
  for (const web::Parameters& search : searches)
    found += same("/api/search", search).value("total", size_t{0});
  EXPECT_GT(found, 40u);
  // Folders are found, as over the directory.
  EXPECT_EQ(same("/api/search", {{"q", "SUB"}})["results"][0]["type"], "folder");
  for (const char* disc : {"CD000000", "CD000001"}) {
    same("/api/disc", {{"disc", disc}});
    same("/api/disc", {{"disc", disc}, {"path", "/DOCS/"}});
    same("/api/disc", {{"disc", disc}, {"path", "/BIN/"}, {"offset", "2"}, {"limit", "3"}});
    same("/api/disc", {{"disc", disc}, {"path", "/NOWHERE/"}});  // 404
    EXPECT_EQ(same("/api/listing", {{"disc", disc}}), Json(1 + 17));
    EXPECT_EQ(same("/api/disc", {{"disc", disc}, {"path", "/DOCS/SUB/"}})["files"].size(), 1u);
  }
  same("/api/disc", {{"disc", "CD000099"}});     // 404
  same("/api/listing", {{"disc", "CD000099"}});  // 404
  EXPECT_GT(same("/api/duplicates", {})["total"], 1);
  same("/api/duplicates", {{"offset", "1"}, {"limit", "2"}});
  same("/api/nothing", {});
}

TEST_F(SiteWeb, RequestsOnSeveralThreadsAtOnceEachReadTheirOwnSnapshot) {
  const web::Parameters search = {{"q", "SETUP"}, {"limit", "7"}};
  const std::string expected = web::answer("/api/search", search, *site_).body;
  const std::string groups = web::answer("/api/duplicates", {}, *site_).body;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        bool duplicates = (t + i) % 3 == 0;
        web::ApiAnswer got = duplicates ? web::answer("/api/duplicates", {}, *site_)
                                        : web::answer("/api/search", search, *site_);
        if (got.status != 200 || got.body != (duplicates ? groups : expected)) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SiteWeb, ADatabaseGoneIsA503AndTheNextRequestConnectsAgain) {
  ASSERT_EQ(web::answer("/api/summary", {}, *site_).status, 200);  // one connection kept
  {
    pqxx::connection admin(db());
    pqxx::nontransaction work(admin);
    work.exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
        " WHERE datname = current_database() AND pid <> pg_backend_pid()");
  }
  web::ApiAnswer gone = web::answer("/api/summary", {}, *site_);
  EXPECT_EQ(gone.status, 503);
  Json error = Json::parse(gone.body);
  ASSERT_TRUE(error.contains("error")) << gone.body;
  EXPECT_EQ(lines(gone.body).size(), 1u);
  EXPECT_EQ(web::answer("/api/summary", {}, *site_).status, 200);

  // A read-only role suffices.
  sql("CREATE ROLE webreader LOGIN");
  sql("GRANT CONNECT ON DATABASE " + database_ + " TO webreader");
  sql("GRANT USAGE ON SCHEMA cdindex TO webreader");
  sql("GRANT SELECT ON ALL TABLES IN SCHEMA cdindex TO webreader");
  web::SiteAnswers reader("host=" + server_->socketDirectory() +
                          " user=webreader dbname=" + database_);
  EXPECT_EQ(web::answer("/api/search", {{"q", "SETUP"}}, reader).body,
            web::answer("/api/search", {{"q", "SETUP"}}, *site_).body);
  EXPECT_EQ(web::answer("/api/duplicates", {}, reader).status, 200);

  // No server there: every request a 503.
  fs::create_directories(ws_.root() + "/nothing");
  web::SiteAnswers nowhere("host=" + ws_.root() + "/nothing dbname=x connect_timeout=5");
  web::ApiAnswer down = web::answer("/api/discs", {}, nowhere);
  EXPECT_EQ(down.status, 503);
  EXPECT_TRUE(
      Json::parse(down.body)["error"].get<std::string>().starts_with("cannot reach the database: "))
      << down.body;
}

// A search the server cannot answer in its time (the files held locked by
// another session here; on a large site, a part no trigram narrows) ends
// at the search's deadline with what it found, not when the server is
// done, and the connection serves the next request.
TEST_F(SiteWeb, ASearchEndsByItsDeadlineWhateverTheServerDoes) {
  pqxx::connection holder(db());
  pqxx::work hold(holder);
  hold.exec("LOCK TABLE cdindex.files IN ACCESS EXCLUSIVE MODE");
  web::ApiLimits limits;
  limits.time = std::chrono::milliseconds(300);
  std::atomic<bool> answered{false};
  web::ApiAnswer held;
  std::thread asking([&] {
    held = web::answer("/api/search", {{"q", "SETUP"}}, *site_, limits);
    answered = true;
  });
  // Without the deadline the search would wait for the lock as long as it
  // is held: a minute at most here, then the test fails.
  for (int i = 0; i < 600 && !answered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool inTime = answered.load();
  hold.abort();
  asking.join();
  EXPECT_TRUE(inTime);
  ASSERT_EQ(held.status, 200) << held.body;
  Json json = Json::parse(held.body);
  EXPECT_EQ(json["complete"], false);
  EXPECT_EQ(json["total"], 0);
  Json again = Json::parse(web::answer("/api/search", {{"q", "SETUP"}}, *site_).body);
  EXPECT_EQ(again["complete"], true);
  EXPECT_GT(again["total"], 0);
}

TEST_F(SiteWeb, TheProgramRefusesASiteItCannotRead) {
  fs::create_directories(ws_.root() + "/nothing");
  struct Case {
    std::string connection, said;
  };
  sql("CREATE DATABASE empty_" + database_);
  const Case cases[] = {
      {"host=" + ws_.root() + "/nothing dbname=x connect_timeout=5",
       "cdindex-web: cannot reach the database: "},
      {server_->connection("empty_" + database_),
       "cdindex-web: the database holds no published catalogue"},
  };
  for (const Case& c : cases) {
    // Not in the catalogue's directory: --db needs none.
    RunResult run = ws_.run("sh -c " + quote("cd / && exec " + quote(binary("cdindex-web")) +
                                             " --listen 127.0.0.1:0 --db " + quote(c.connection)));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(lines(run.output).size(), 1u) << run.output;
    EXPECT_TRUE(run.output.starts_with(c.said)) << run.output;
  }
}

}  // namespace
