// cdindex-find --db: three catalogues (a changer's, a drive's, a shelf of
// images) published into one database, and every search over the site
// compared with the three searches of the directories; the read-only role
// and the failures.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "shelf/shelf_test_support.h"
#include "site/site_rows.h"
#include "site_fixture.h"

namespace {

using namespace sitetest;

// Names a query's text would mangle if it went into SQL as text, or if a
// SQL pattern decided the answer.
const char* const kHostileNames[] = {"it's.txt",
                                     "O'Brien\\%_'.DAT",
                                     "100%_done.txt",
                                     "under_score",
                                     "back\\slash.txt",
                                     "50%.TXT",
                                     "A_B.TXT",
                                     "AXB.TXT",
                                     "caf\xC3\xA9.doc",
                                     "CAF\xC3\x89 NOIR.txt",
                                     "R\xC3\xA9sum\xC3\xA9 final version.doc"};

// Builds one changer disc whose contents depend on n. The odd names get size 7 + n (8 on disc one,
// 9 on disc two), so their copies on the two discs differ in size. The SETUP names use i * n, so
// disc one holds SETUP0 to SETUP19 and disc two SETUP0, SETUP2 to SETUP38.
void changerTree(const std::string& top, int n) {
  for (const char* name : kHostileNames)
    makeFile(top + "/ODD/" + name, static_cast<size_t>(7 + n), 2001, 2, 3);
  makeFile(top + "/README", 10, 1995, 5, 12);
  // Same name and size on both changer discs; with the drive's MANUAL.TXT it makes the three
  // copies that DuplicatesAreGroupedAcrossTheSites expects.
  makeFile(top + "/DOCS/SUB/MANUAL.TXT", 1234, 1995, 5, 12);
  makeFile(top + "/A VERY LONG DIRECTORY NAME INDEED/AND ANOTHER ONE BELOW IT/DEEP.TXT", 5, 1999, 9,
           9);
  // Two in three go to /BIN/; every third, from i = 0, goes to /SETUP/. For example, i = 3 gives
  // /SETUP/SETUP3.EXE on disc one and /SETUP/SETUP6.EXE on disc two.
  for (int i = 0; i < 20; ++i)
    makeFile(top + (i % 3 ? "/BIN/" : "/SETUP/") + "SETUP" + std::to_string(i * n) + ".EXE",
             static_cast<size_t>(100 + i), 1996, 1, 2);
  makeFile(top + "/DISC" + std::to_string(n) + ".ID", 1, 1995, 5, 12);  // another disc
  dateDirectory(top, 1995, 5, 12);
}

// Thirty files in /DATA/, .txt for even i and .DAT for odd i, each sized i bytes, plus four at the
// root: 34 files, the count the summary test looks for.
void driveTree(const std::string& top) {
  for (int i = 0; i < 30; ++i)
    makeFile(top + "/DATA/FILE" + std::to_string(i) + (i % 2 ? ".DAT" : ".txt"),
             static_cast<size_t>(i), 1997, 3, 4);
  makeFile(top + "/README", 11, 1995, 5, 12);
  makeFile(top + "/setup.exe", 12, 1995, 5, 12);
  // Also one of the changer's odd names, but sized 13 here, against 8 or 9 there.
  makeFile(top + "/100%_done.txt", 13, 1995, 5, 12);
  makeFile(top + "/MANUAL.TXT", 1234, 1995, 5, 12);  // as on the changer's discs
  dateDirectory(top, 1997, 3, 4);
}

// The answer's lines (JSON objects), each naming its disc as the site
// shows it, without the slots (not published).
std::multiset<std::string> answer(const std::string& output, const std::string& site) {
  std::multiset<std::string> result;
  for (const std::string& line : lines(output)) {
    if (line.empty()) continue;
    // Parsing with exceptions off yields a discarded value instead of throwing, so a bad line
    // shows up as an "unparsed:" entry in the compared sets and is not lost. ordered_json keeps
    // the keys in their printed order, so dump() text from both sides compares equal.
    auto object = nlohmann::ordered_json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      result.insert("unparsed: " + line);
      continue;
    }
    object.erase("slots");
    // A local answer's "CD000000" from the drive becomes "drive:CD000000", as the database search
    // prints it. An empty site leaves the remote answer's disc as it came.
    if (!site.empty()) object["disc"] = site + ":" + object["disc"].get<std::string>();
    result.insert(object.dump());
  }
  return result;
}

// Each test calls makeSites first; the three workspaces live as long as the test, because the
// local searches run against them afterwards.
class SiteSearch : public SiteTest {
 protected:
  struct Site {
    std::string name;
    Workspace ws;
  };

  // The changer's catalogue gets two discs by checking twice with a different tree in E. The
  // drive's gets one disc, and the shelf's gets three images through cdindex-add. All three are
  // published into this test's one database. The third site's name holds quotes and spaces, so it
  // must survive quoting on the way in and out.
  void makeSites() {
    sites_[0].name = "changer";
    sites_[1].name = "drive";
    sites_[2].name = "shelf of 'images'";
    Workspace& changer = sites_[0].ws;
    changerTree(changer.root() + "/one", 1);
    changerTree(changer.root() + "/two", 2);
    ASSERT_NO_FATAL_FAILURE(catalogue(changer, changer.root() + "/one"));
    ASSERT_NO_FATAL_FAILURE(catalogue(changer, changer.root() + "/two"));
    Workspace& drive = sites_[1].ws;
    driveTree(drive.root() + "/disc");
    ASSERT_NO_FATAL_FAILURE(catalogue(drive, drive.root() + "/disc"));
    Workspace& shelf = sites_[2].ws;
    for (int i = 0; i < 3; ++i) {
      shelftest::TinyDisc disc;
      // Only disc 0 has a root README, which makes the shelf's CD000000 the fourth README in the
      // output test.
      disc.rootFile = i == 0 ? "README" : "SETUP" + std::to_string(i) + ".EXE";
      disc.files = {"A_B.TXT", "100%.TXT", "FILE" + std::to_string(i) + ".DAT"};
      shelftest::makeTinyDisc(shelf.root() + "/shelf/disc" + std::to_string(i) + ".iso", disc);
    }
    // The images sit at root/shelf, so the relative paths hold only because the workspace runs
    // commands one level below its root.
    RunResult add = shelf.run(quote(binary("cdindex-add")) + " ../shelf/disc0.iso" +
                              " ../shelf/disc1.iso ../shelf/disc2.iso");
    ASSERT_EQ(add.exitCode, 0) << add.output;
    // Each site under its own name, so the same list names (CD000000 and so on) coexist in the
    // database.
    for (Site& site : sites_) {
      RunResult run = publish(site.ws, site.name);
      ASSERT_EQ(run.exitCode, 0) << run.output;
    }
  }

  // find reads a workspace's own catalogue. findSite runs from the changer's workspace, but with
  // --db it reads the database: this test's one unless another connection is given.
  ToolRun find(const Workspace& ws, const std::string& arguments) const {
    return tool(ws, "cdindex-find", arguments);
  }
  ToolRun findSite(const std::string& arguments, const std::string& connection = "") const {
    return tool(sites_[0].ws, "cdindex-find",
                "--db " + quote(connection.empty() ? db() : connection) + " " + arguments);
  }

  Site sites_[3];
};

// A query of a kind, drawn from the catalogues' names and the hostile
// characters.
std::string randomQuery(std::mt19937& random) {
  // The stems include %, _, the quote and the backslash. Passed as text into SQL, or used as LIKE
  // patterns, any of these would change the answer, and the comparison would then fail.
  static const std::vector<std::string> stems = {
      "README", "setup", "SETUP1", "file", "A_B",         "100%", "%",
      "_",      "'",     "\\",     "O'B",  "caf\xC3\xA9", "CAF",  "R\xC3\xA9SUM",
      "DAT",    ".TXT",  "E",      "DOCS", "DEEP",        "IT'S"};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  // About three queries in ten are case-sensitive; the flag applies to any of the five kinds
  // below.
  std::string caseFlag = chance(30) ? " --case-sensitive" : "";
  // Five kinds, equally likely: an exact name, a prefix glob, --contains, a built --glob, and a
  // --regex.
  switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0:
      return quote(pick({"README", "readme", "SETUP.EXE", "setup.exe", "it's.txt", "A_B.TXT",
                         "100%.TXT", "50%.TXT", "caf\xC3\xA9.doc", "FILE3.DAT", "DEEP.TXT"})) +
             caseFlag;
    case 1:
      return quote(pick(stems) + "*") + caseFlag;
    case 2:
      return "--contains " + quote(pick(stems)) + caseFlag;
    case 3: {
      // Prefix, stem and suffix together, for example "[!E]*" + "README" + "?.*" gives
      // "[!E]*README?.*".
      std::string glob = pick({"*", "?", "[A-C]", "[!E]*", ""}) + pick(stems) +
                         pick({"*", "?.*", "[0-9]*", "", "*.TXT"});
      bool overPath = chance(30);
      // A path part turns the glob into one over the whole path, so --path is added with it.
      if (overPath) glob = pick({"*/BIN/*", "/DOCS/*", "*", "/ODD/*"}) + glob;
      return "--glob " + quote(glob) + (overPath ? " --path" : "") + caseFlag;
    }
    default: {
      // Each doubled backslash in the C++ text is a regex escape for one literal backslash. The
      // path prefixes therefore match DOS-style separators such as \BIN\.
      std::string stem = pick({"README", "SETUP[0-9]+", "^A_B", "%", "_", "'", "\\\\", "\\.TXT$",
                               "O'B.*\\\\", "(FILE|SETUP)1", "caf.", "[ÉE]", "E$", ".*"});
      bool overPath = chance(30);
      if (overPath) stem = pick({"^\\\\BIN\\\\", "DOCS.*", "\\\\ODD\\\\.*"}) + stem;
      return "--regex " + quote(stem) + (overPath ? " --path" : "") + caseFlag;
    }
  }
}

TEST_F(SiteSearch, EveryKindOfQueryFindsTheUnionOfTheThreeCataloguesAnswers) {
  ASSERT_NO_FATAL_FAILURE(makeSites());
  // A fixed seed makes the same 70 random queries on every run, so a failure repeats.
  std::mt19937 random(20261214);
  std::vector<std::string> queries = {"'*'",          "--glob '*' --path", "--contains %",
                                      "--contains _", "--contains \\'",    "--contains '\\'"};
  for (int i = 0; i < 70; ++i) queries.push_back(randomQuery(random));
  int found = 0, folders = 0;
  // q % 3 rotates the type filter: q = 0 searches files and folders, q = 1 files only, q = 2
  // folders only, then the cycle repeats.
  for (size_t q = 0; q < queries.size(); ++q) {
    // Files and folders, files alone, folders alone.
    const std::string query = std::string(q % 3 == 0   ? ""
                                          : q % 3 == 1 ? "--type f "
                                                       : "--type d ") +
                              queries[q];
    SCOPED_TRACE(query);
    std::multiset<std::string> expected;
    // Starts as "nothing found" (1) and drops to 0 once any one site finds something, which is the
    // status the union must give.
    int expectedStatus = 1;
    for (const Site& site : sites_) {
      ToolRun local = find(site.ws, "--json " + query);
      // A status above 1 is a local failure, so the expected answer could not be built and the
      // query stops here.
      ASSERT_LE(local.status, 1) << local.err;
      if (local.status == 0) expectedStatus = 0;
      expected.merge(answer(local.out, site.name));
    }
    ToolRun remote = findSite("--json " + query);
    EXPECT_EQ(remote.status, expectedStatus) << remote.err;
    EXPECT_EQ(remote.err, "");
    EXPECT_EQ(answer(remote.out, ""), expected);
    // Counts folder lines over all queries, so the check below proves the folder searches actually
    // reached folders.
    for (const std::string& line : expected)
      folders += line.find("\"type\":\"folder\"") != line.npos;
    ToolRun count = findSite("--count " + query);
    EXPECT_EQ(count.out, std::to_string(expected.size()) + "\n");
    found += expected.empty() ? 0 : 1;
  }
  // The queries are not all empty-handed, nor all the same.
  EXPECT_GT(found, 20);
  // At least one query must find nothing, or the empty-answer path was never compared.
  EXPECT_LT(found, static_cast<int>(queries.size()));
  EXPECT_GT(folders, 10);
}

TEST_F(SiteSearch, OutputNamesTheSiteInTheDiscColumnInSiteThenDiscThenRecordOrder) {
  ASSERT_NO_FATAL_FAILURE(makeSites());
  setenv("TZ", "UTC0", 1);  // times are shown in local time
  ToolRun plain = findSite("README");
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> shown = lines(plain.out);
  // Four READMEs: one on each changer disc, the drive's, and the shelf's disc 0.
  ASSERT_EQ(shown.size(), 4u) << plain.out;
  // The shelf's image carries a label, shown after the disc; the other sites' discs have none.
  const char* order[] = {"changer:CD000000 ", "changer:CD000001 ", "drive:CD000000 ",
                         "shelf of 'images':CD000000  TINY "};
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i].starts_with(order[i])) << i;
  // The local columns after the disc's: slots (none published), size, date,
  // path and name.
  EXPECT_TRUE(shown[2].ends_with("  -              11  1995-05-12 12:00  /README")) << plain.out;

  // A lower-case disc name still selects the drive's list. The glob matches, case-insensitively,
  // FILE0.txt, FILE10.txt and FILE20.txt, the only data names ending in 0; CSV lines end in CRLF.
  ToolRun csv = findSite("--csv --disc drive:cd000000 --glob '*0.TXT'");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "disc,label,slots,path,name,size,date,cut,type,modified,dos_path,dos_name,dos_size\r\n"
            "drive:CD000000,,,/DATA/,FILE0.txt,0,1997-03-04 12:00,,file,1997-03-04T12:00:00Z,"
            "\\DATA\\,FILE0.txt,0\r\n"
            "drive:CD000000,,,/DATA/,FILE20.txt,20,1997-03-04 12:00,,file,1997-03-04T12:00:00Z,"
            "\\DATA\\,FILE20.txt,20\r\n"
            "drive:CD000000,,,/DATA/,FILE10.txt,10,1997-03-04 12:00,,file,1997-03-04T12:00:00Z,"
            "\\DATA\\,FILE10.txt,10\r\n");
  // A file-list name alone names that disc on every site.
  ToolRun named = findSite("--count --disc CD000001 '*'");
  // The drive has only CD000000, so the site-wide count is the changer's CD000001 plus the
  // shelf's.
  long both = std::stol(find(sites_[0].ws, "--count --disc CD000001 '*'").out) +
              std::stol(find(sites_[2].ws, "--count --disc CD000001 '*'").out);
  EXPECT_EQ(named.out, std::to_string(both) + "\n") << named.err;
  // No site has a CD000099; this is a usage error (status 2), not an empty answer (status 1).
  ToolRun none = findSite("--disc CD000099 README");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "cdindex-find: no disc is labelled or named CD000099\n");

  // The sites in name order, each disc's files and then its folders, as
  // each catalogue shows them: the three answers one after the other.
  for (const char* query : {"'*'", "--contains E", "--regex 'S.*[0-9]' --path"}) {
    SCOPED_TRACE(query);
    std::vector<std::string> expected;
    // Each line alone gives a one-element multiset, and begin() takes that element. The expected
    // order is the local answers one after another in sites_ order, which is also name order.
    for (const Site& site : sites_)
      for (const std::string& line : lines(find(site.ws, "--json " + std::string(query)).out))
        expected.push_back(*answer(line, site.name).begin());
    std::vector<std::string> shownBySite;
    for (const std::string& line : lines(findSite("--json " + std::string(query)).out))
      shownBySite.push_back(*answer(line, "").begin());
    EXPECT_EQ(shownBySite, expected);
  }

  // The totals as each catalogue gives them (its root folder's, exact).
  ToolRun summary = findSite("--summary --json");
  ASSERT_EQ(summary.status, 0) << summary.err;
  std::multiset<std::string> totals;
  for (const Site& site : sites_)
    totals.merge(answer(find(site.ws, "--summary --json").out, site.name));
  EXPECT_EQ(answer(summary.out, ""), totals);
  // One summary line per disc: two on the changer, one on the drive, three on the shelf.
  EXPECT_EQ(lines(summary.out).size(), 6u) << summary.out;
  EXPECT_NE(
      summary.out.find("{\"disc\":\"drive:CD000000\",\"label\":\"\",\"slots\":[],\"files\":34,"),
      std::string::npos)
      << summary.out;
}

TEST_F(SiteSearch, DuplicatesAreGroupedAcrossTheSites) {
  ASSERT_NO_FATAL_FAILURE(makeSites());
  // Each catalogue's own groups, and MANUAL.TXT of the drive joins the
  // changer's: no group more, one file more.
  long groups = 0, files = 0;
  for (const Site& site : sites_) {
    ToolRun local = find(site.ws, "--duplicates --csv");
    ASSERT_LE(local.status, 1) << local.err;
    groups += std::stol(find(site.ws, "--duplicates --count").out);
    // CSV lines less the header; an empty output counts zero rows.
    files += static_cast<long>(lines(local.out).size()) - (local.out.empty() ? 0 : 1);
  }
  ToolRun count = findSite("--duplicates --count");
  EXPECT_EQ(count.out, std::to_string(groups) + "\n") << count.err;
  ToolRun csv = findSite("--duplicates --csv");
  // Minus the site-wide header, the rows must be the local sum plus the drive's MANUAL.TXT.
  EXPECT_EQ(static_cast<long>(lines(csv.out).size()) - 1, files + 1) << csv.out;
  ToolRun manual = findSite("--duplicates manual.txt");
  EXPECT_EQ(manual.status, 0) << manual.err;
  std::vector<std::string> shown = lines(manual.out);
  ASSERT_EQ(shown.size(), 4u) << manual.out;
  EXPECT_EQ(shown[0], "MANUAL.TXT, 1234 bytes, 3 copies:");
  EXPECT_TRUE(shown[1].starts_with("  changer:CD000000 ")) << manual.out;
  EXPECT_TRUE(shown[2].starts_with("  changer:CD000001 ")) << manual.out;
  EXPECT_TRUE(shown[3].starts_with("  drive:CD000000 ")) << manual.out;
  EXPECT_EQ(findSite("--duplicates --disc drive manual.txt").status, 2);  // no disc named so
  // CD000000 of every site: the changer's first disc and the drive's.
  ToolRun first = findSite("--duplicates --disc CD000000 manual.txt");
  // The group filtered to CD000000 keeps the changer's first copy and the drive's, with the count
  // shown as 2.
  EXPECT_EQ(first.out, "MANUAL.TXT, 1234 bytes, 2 copies:\n" + shown[1] + "\n" + shown[3] + "\n");
}

TEST_F(SiteSearch, AReadOnlyRoleSufficesAndFailuresAreOneLine) {
  ASSERT_NO_FATAL_FAILURE(makeSites());
  sql("CREATE ROLE reader LOGIN");
  // Database names here are "t" plus a number, so unquoted use is accepted.
  sql("GRANT CONNECT ON DATABASE " + database_ + " TO reader");
  sql("GRANT USAGE ON SCHEMA cdindex TO reader");
  sql("GRANT SELECT ON ALL TABLES IN SCHEMA cdindex TO reader");
  // Connects as reader over the test server's socket directory; only SELECT and usage were
  // granted.
  const std::string reader =
      "host=" + server_->socketDirectory() + " user=reader dbname=" + database_;
  ToolRun owner = findSite("--json --regex 'SETUP[0-9]'");
  ToolRun read = findSite("--json --regex 'SETUP[0-9]'", reader);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, owner.out);
  EXPECT_EQ(read.err, "");

  // A role that may not read the schema: the server's words, one line.
  sql("CREATE ROLE stranger LOGIN");
  const std::string stranger =
      "host=" + server_->socketDirectory() + " user=stranger dbname=" + database_;

  struct Case {
    const char* what;
    std::string arguments, connection, error;
  };
  // An empty directory as the socket host means no server answers there. connect_timeout bounds
  // the wait, and only the message's prefix is checked because the rest comes from the client
  // library.
  fs::create_directories(sites_[0].ws.root() + "/nothing");
  // A database with no cdindex tables at all, for the "no tables" case.
  sql("CREATE DATABASE empty_" + database_);
  const Case cases[] = {
      {"down", "README", "host=" + sites_[0].ws.root() + "/nothing dbname=x connect_timeout=5",
       "cdindex-find: cannot reach the database: "},
      {"no tables", "README", server_->connection("empty_" + database_),
       "cdindex-find: the database holds no published catalogue"},
      {"no rights", "README", stranger,
       "cdindex-find: the database refused: permission denied for schema cdindex\n"},
      {"--no-index", "--no-index README", "", "cdindex-find: --db searches the database"},
      {"--update-index", "--update-index", "", "cdindex-find: --db searches the database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = findSite(c.arguments, c.connection);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
  }

  // Tables of a later version: refused, and nothing written to them.
  sql("UPDATE cdindex.schema_version SET version = 99");
  ToolRun later = findSite("README", reader);
  EXPECT_EQ(later.status, 2);
  EXPECT_EQ(later.err,
            "cdindex-find: the database's tables are of version 99, written by a later "
            "cdindex-publish; this cdindex-find knows " +
                std::to_string(3) + "\n");
}

// "100000000" has nine digits, too wide for the eight-character field, so it is shown as
// asterisks. The twelve-character name counts as cut, and the path does not.
TEST(SiteRows, APublishedRowReadsBackAsTheListStoresIt) {
  // A size as the N 8 field holds it; a name as wide as its field was cut.
  find::FileEntry big = site::storedEntry(3, "ABCDEFGH.TXT", "\\", "100000000", "19950512");
  EXPECT_EQ(big.size, "********");
  EXPECT_TRUE(big.nameCut);
  EXPECT_FALSE(big.pathCut);
  // No stored size also shows as asterisks, and no stored date as an empty string.
  find::FileEntry unknown = site::storedEntry(3, "caf\xC3\xA9", "\\", std::nullopt, std::nullopt);
  EXPECT_EQ(unknown.size, "********");
  EXPECT_EQ(unknown.name, "caf\x82");
  EXPECT_EQ(unknown.date, "");
}

}  // namespace
