// Every reader of the catalogue answers every search alike: cdindex-find
// through its search index, cdindex-find reading every list in full, the
// browser view's API, and a plain reference matcher (RE2 over the whole
// names and paths) applied to what the lists hold. The catalogue is random (blanks, cut names, code
// page 437 letters, control bytes, dot files) from a fixed seed, which a failure prints and
// CDINDEX_DIFF_SEED overrides; the queries are generated from its names, with the known hard cases
// added. Then a list is damaged and another rewritten in place behind the search index's back, and
// the readers must still agree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "app/batch_test_support.h"
#include "find/output.h"
#include "lists/whole_list.h"
#include "platform/case_fold.h"
#include "web/api.h"
#include "web/catalogue_source.h"

namespace {

using namespace batchtest;
using Json = nlohmann::json;
using Found = std::set<std::pair<std::string, std::string>>;  // (disc, path + name as shown)

// One search as each reader takes it.
struct Query {
  const char* kind;  // the API's: name, prefix, contains, glob, regex
  std::string text;  // UTF-8, as typed
  bool matchCase = false, overPath = false;

  std::string findArguments() const {
    std::string k = kind;
    std::string arguments = matchCase ? "--case-sensitive " : "";
    if (overPath) arguments += "--path ";
    if (k == "name") return arguments + "-- " + quote(text);
    if (k == "prefix") return arguments + "-- " + quote(text + "*");
    return arguments + "--" + k + " " + quote(text);
  }
  // Whether a whole name (in its folder, "/DOCS/") is what the query asks
  // for: every kind said as an RE2 expression, or compared folded.
  bool matches(const std::string& path, const std::string& name) const {
    std::string k = kind;
    std::string typed = k == "prefix" ? text + "*" : text;
    if (k == "name" && typed.find_first_of("*?[") == std::string::npos)
      return fold(name) == fold(typed);
    if (k == "name" && typed.back() == '*' &&
        typed.substr(0, typed.size() - 1).find_first_of("*?[") == std::string::npos)
      return fold(name).starts_with(fold(typed.substr(0, typed.size() - 1)));
    if (k == "contains") return fold(name).find(fold(text)) != std::string::npos;
    std::string expression = k == "regex" ? text : "^" + globExpression(typed) + "$";
    RE2::Options options;
    options.set_case_sensitive(matchCase);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    RE2 re(expression, options);
    EXPECT_TRUE(re.ok()) << expression;
    return RE2::PartialMatch(overPath ? path + name : name, re);
  }
  std::string fold(const std::string& value) const {
    return matchCase ? value : platform::foldedUtf8(value);
  }
  // A wildcard pattern as RE2 says it ("\\" over the path as "/" too).
  std::string globExpression(const std::string& glob) const {
    std::string out;
    for (size_t i = 0; i < glob.size(); ++i) {
      char c = glob[i];
      size_t close = c == '[' ? glob.find(']', i + 2) : std::string::npos;
      if (c == '*') {
        out += ".*";
      } else if (c == '?') {
        out += ".";
      } else if (c == '[' && close != std::string::npos) {
        std::string set = glob.substr(i + 1, close - i - 1);
        bool negated = set[0] == '!' || set[0] == '^';
        out += negated ? "[^" : "[";
        for (char m : set.substr(negated ? 1 : 0)) out += m == '\\' ? "\\\\" : std::string(1, m);
        out += "]";
        i = close;
      } else if (c == '\\' && overPath) {
        out += "[/\\\\]";
      } else {
        size_t length = 1;
        while (i + length < glob.size() && (glob[i + length] & 0xC0) == 0x80) ++length;
        out += RE2::QuoteMeta(glob.substr(i, length));
        i += length - 1;
      }
    }
    return out;
  }
  std::string shown() const {
    return std::string(kind) + " '" + text + "'" + (matchCase ? " case" : "") +
           (overPath ? " path" : "");
  }
};

struct Record {
  std::string disc, path, name;  // the folder's whole path, the whole name
  bool folder = false;
};

class Differential : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* given = std::getenv("CDINDEX_DIFF_SEED");
    seed_ = given != nullptr ? std::strtoul(given, nullptr, 10) : 20261214;
    random_.seed(seed_);
  }

  void TearDown() override {
    if (!before_.empty() && ::chdir(before_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
  }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  // A random name, UTF-8 on the disc; the batch check stores it in code
  // page 437, cut to 12.
  std::string randomName() {
    static const char* const pieces[] = {"A", "B", "S", "E", "T", "U", "P", "a", "e", "s",
                                         "t", "x", " ", " ", "é", "É", "ñ", "Ñ", "ü", "Ü",
                                         "ç", "Ç", "1", "2", "5", "_", ",", "~"};
    static const char* const extensions[] = {"",   ".TXT", ".mp3", ".Dat",
                                             ".e", ".ExE", ".é",   ".long_ext"};
    std::string name = chance(5) ? "." : "";
    for (size_t n = 1 + pick(chance(20) ? 18 : 8); n > 0; --n) name += pieces[pick(28)];
    if (chance(4)) name.insert(pick(name.size() + 1), 1, '\x01');
    return name + extensions[pick(8)];
  }

  void makeDisc(const std::string& top, const std::vector<std::string>& fixed) {
    static const char* const folders[] = {"", "DOCS/", "Dir With Blank/", "ÉTÉ/",
                                          "a_rather_long_folder_name/and deeper/"};
    fs::remove_all(top);
    for (const std::string& name : fixed) makeFile(top + "/" + name, 10, 2001, 2, 3);
    for (size_t i = 100 + pick(100); i > 0; --i) {
      std::string name = randomName();
      if (name == "." || name == "..") continue;
      makeFile(top + "/" + folders[pick(5)] + name, pick(5000), 1999,
               static_cast<int>(1 + pick(12)), static_cast<int>(1 + pick(28)));
    }
  }

  // What the lists hold, files and folders, read whole.
  std::vector<Record> readLists() {
    std::vector<std::string> tables;
    for (const auto& entry : fs::directory_iterator(ws_.work() + "/DISKINFO"))
      if (entry.path().extension() == ".DBF") tables.push_back(entry.path().stem().string());
    std::sort(tables.begin(), tables.end());
    std::vector<Record> records;
    for (const std::string& table : tables) {
      lists::ListReading reading;
      reading.folder = [&](const lists::Folder& f) {
        if (f.name.empty()) return;  // the root
        records.push_back(
            {table, f.path.substr(0, f.path.size() - f.name.size() - 1), f.name, true});
      };
      reading.entry = [&](const lists::Entry& e) {
        records.push_back({table, std::string(e.folderPath), std::string(e.name)});
      };
      try {
        lists::readWholeList(ws_.work() + "/DISKINFO/" + table + ".DBF", reading);
      } catch (const std::exception&) {
        // A damaged list: no reader reads it, its records are left out.
      }
    }
    return records;
  }

  struct Run {
    std::string out, err;
    int status = -1;
  };
  Run find(const std::string& arguments) {
    ++runs_;
    std::string out = ws_.root() + "/find.out", err = ws_.root() + "/find.err";
    Run run;
    run.status = ws_.run("sh -c " + quote(quote(binary("cdindex-find")) + " --json " + arguments +
                                          " >" + quote(out) + " 2>" + quote(err)))
                     .exitCode;
    std::ifstream o(out), e(err);
    run.out.assign(std::istreambuf_iterator<char>(o), {});
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    return run;
  }

  // The four readers on one query; skipped names the discs no reader can
  // read (their lists are left out of the reference).
  void compare(const Query& q, const std::vector<Record>& records, bool listsSkipped) {
    SCOPED_TRACE(q.shown() + " (seed " + std::to_string(seed_) + ")");
    Run indexed = find(q.findArguments());
    Run read = find("--no-index " + q.findArguments());
    EXPECT_EQ(indexed.out, read.out) << read.err;
    EXPECT_EQ(indexed.status, read.status) << indexed.err << read.err;

    std::vector<Json> rows;
    Found shown;
    for (const std::string& line : lines(read.out)) {
      rows.push_back(Json::parse(line));
      shown.emplace(rows.back()["disc"], rows.back()["path"].get<std::string>() +
                                             rows.back()["name"].get<std::string>());
    }
    Found want;
    for (const Record& r : records)
      if (q.matches(r.path, r.name)) want.emplace(r.disc, find::visibleUtf8(r.path + r.name));
    EXPECT_EQ(shown, want);
    EXPECT_EQ(read.status, listsSkipped ? 2 : want.empty() ? 1 : 0) << read.err;

    web::Parameters parameters = {{"kind", q.kind}, {"q", q.text}, {"limit", "1000"}};
    if (q.matchCase) parameters.emplace("case", "1");
    if (q.overPath) parameters.emplace("path", "1");
    web::ApiAnswer answer = web::answer("/api/search", parameters, *source_, {});
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json body = Json::parse(answer.body);
    EXPECT_TRUE(body["complete"].get<bool>());
    EXPECT_EQ(body["results"], Json(rows));
  }

  // Queries drawn from the names the lists hold, of every kind.
  std::vector<Query> generated(const std::vector<Record>& records, size_t each) {
    std::vector<Query> queries;
    for (const char* kind : {"name", "prefix", "contains", "glob", "regex"})
      for (size_t i = 0; i < each; ++i) {
        const Record& r = records[pick(records.size())];
        // The name as shown, character by character.
        std::vector<std::string> chars;
        std::string shown = find::visibleUtf8(r.name);
        for (size_t at = 0; at < shown.size();) {
          size_t length = 1;
          while (at + length < shown.size() && (shown[at + length] & 0xC0) == 0x80) ++length;
          chars.push_back(shown.substr(at, length));
          at += length;
        }
        for (std::string& c : chars)  // a letter may change case
          if (c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])) && chance(20))
            c[0] = static_cast<char>(c[0] ^ 0x20);
        size_t from = pick(chars.size()), to = from + 1 + pick(std::min<size_t>(4, chars.size()));
        to = std::min(to, chars.size());
        auto join = [&](size_t a, size_t b) {
          std::string text;
          for (size_t k = a; k < b; ++k) text += chars[k];
          return text;
        };
        Query q{kind, "", chance(50), false};
        std::string k = kind;
        if (k == "name") q.text = join(0, chars.size());
        if (k == "prefix") q.text = join(0, 1 + pick(std::min<size_t>(5, chars.size())));
        if (k == "contains") q.text = join(from, to);
        if (k == "glob") {
          for (size_t c = 0; c < chars.size(); ++c) {
            size_t roll = pick(100);
            if (roll < 15)
              q.text += "?";
            else if (roll < 22)
              q.text += "[" + chars[c] + "x]";
            else if (roll < 30)
              q.text += chars[c] == "S" ? "[!A-R]" : "[!S]";
            else if (roll < 35)
              q.text += "[^E]";
            else if (roll < 45 && c + 1 < chars.size())
              q.text += "*", c += pick(3);
            else
              q.text += chars[c];
          }
          if (chance(25)) q.overPath = true, q.text = "*" + q.text;
        }
        if (k == "regex") {
          q.text = from == 0 && chance(50) ? "^" : "";
          for (size_t c = from; c < to; ++c)
            q.text += chance(15)   ? "."
                      : chance(10) ? "[" + chars[c] + "7]"
                                   : RE2::QuoteMeta(chars[c]);
          if (to == chars.size() && chance(50)) q.text += "$";
          q.overPath = chance(20);
        }
        queries.push_back(q);
      }
    return queries;
  }

  Workspace ws_;
  std::mt19937 random_;
  unsigned long seed_ = 0;
  size_t runs_ = 0;
  std::string before_;
  std::unique_ptr<web::CatalogueSource> source_;
};

// The hard cases once met: escapes the index must read as RE2 does, negated
// sets in both cases, a prefix ending in a blank, a control byte's glyph.
const Query kFixed[] = {
    {"regex", "\\x53ETUP"},
    {"regex", "\\123ETUP"},
    {"glob", "S[!E]TUP25.MP3"},
    {"glob", "S[^E]TUP25.MP3"},
    {"glob", "S[!A-Z]TUP25.MP3"},
    {"name", "AAA *"},
    {"glob", "AAA *"},
    {"regex", "^AAA "},
    {"prefix", "AAA "},
    {"regex", "A♦,PH"},
    {"contains", "A♦,PH"},
    {"name", "setup25.mp3"},
    // Whole names the suite's columns cut or cannot hold, dot-files and
    // folders found by name.
    {"name", "日本語のファイル.txt"},
    {"contains", "のファイル"},
    {"contains", "фото 20"},
    {"prefix", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.t"},
    {"regex", "w{150}\\.long"},
    {"glob", "*.bashrc"},
    {"name", ".config"},
    {"contains", "музыка"},
    {"glob", "*/МУЗЫКА/*", false, true},
    {"regex", "^d{200}$"},
};

TEST_F(Differential, EveryReaderGivesTheSameAnswerToEveryQuery) {
  ws_.mapDrive('E', ws_.root() + "/disc");
  ASSERT_EQ(ws_.setup("true %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  const std::vector<std::string> fixed = {"SETUP25.MP3",
                                          "SXTUP25.MP3",
                                          "S3TUP25.MP3",
                                          "Setup25.mp3",
                                          "AAA BBB.TXT",
                                          "AAA.TXT",
                                          "AAAX.TXT",
                                          "AAA",
                                          "A\x04,PH.TXT",
                                          "a♦,ph2.txt",
                                          "AAA  C",
                                          "日本語のファイル.txt",
                                          "Музыка/Фото 2019.jpg",
                                          ".bashrc",
                                          ".config/settings.ini",
                                          std::string(66, 'n') + ".txt",
                                          std::string(190, 'w') + ".long.text",
                                          std::string(200, 'd') + "/t.mp3"};
  for (int disc = 0; disc < 3; ++disc) {
    makeDisc(ws_.root() + "/disc", disc == 1 ? std::vector<std::string>{} : fixed);
    RunResult check = ws_.check();
    ASSERT_EQ(check.exitCode, 0) << check.output;
  }
  ASSERT_EQ(find("--update-index").status, 0);
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  before_ = here;
  ASSERT_EQ(::chdir(ws_.work().c_str()), 0);  // the catalogue is the working directory's
  source_ = std::make_unique<web::CatalogueSource>();
  source_->recheck = std::chrono::milliseconds(0);  // a list changed is seen at once

  std::vector<Record> records = readLists();
  ASSERT_GT(records.size(), 300u);
  std::vector<Query> queries = generated(records, 13);
  for (const Query& q : kFixed) {
    queries.push_back(q);
    queries.push_back({q.kind, q.text, true, false});
  }
  for (const Query& q : queries) compare(q, records, false);

  // One list damaged in its first byte, another rewritten in place with its
  // size and modification time kept: a name changed within its field.
  const std::string lists = ws_.work() + "/DISKINFO/";
  {
    std::fstream dbf(lists + "CD000001.DBF", std::ios::in | std::ios::out | std::ios::binary);
    dbf.put('P');
  }
  // A few clock ticks after the list was written: a change within the
  // tick of the one before may keep its change time.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::string changed = lists + "CD000002.DBF";
  struct stat before;
  ASSERT_EQ(::stat(changed.c_str(), &before), 0);
  {
    std::fstream dbf(changed, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(dbf)), {});
    size_t at = bytes.find("SETUP25.MP3");
    ASSERT_NE(at, std::string::npos);
    dbf.seekp(static_cast<std::streamoff>(at));
    dbf.write("ZETUP25", 7);
  }
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
  records.clear();
  for (const Record& r : readLists())
    if (r.disc != "CD000001") records.push_back(r);
  // The list's own index would still hold the old name: it goes, so that
  // the list itself is what every reader reads.
  fs::remove(lists + "CD000002.CDX");
  const Query after[] = {{"name", "ZETUP25.MP3"}, {"name", "SETUP25.MP3"}, {"prefix", "ZET"},
                         {"glob", "?ETUP2*"},     {"regex", "^.ETUP"},     {"contains", "tup2"},
                         {"name", "AAA *"}};
  for (const Query& q : after) compare(q, records, true);
  RecordProperty("program_runs", static_cast<int>(runs_));
}

}  // namespace
