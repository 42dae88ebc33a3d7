// cdindex-find end to end: the batch check indexes generated disc trees,
// then the tool searches them; every answer is compared with a scan of the
// trees done here. CSV and JSON output are read back by Python's csv and
// json modules.

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "app/batch_test_support.h"
#include "platform/cp437.h"

namespace {

using namespace batchtest;

// One file as the tool shows it: slots, path + name, size, date.
struct Shown {
  std::string disc, slots, file, size, date;
  bool operator<(const Shown& o) const {
    return std::tie(slots, file, size, disc) < std::tie(o.slots, o.file, o.size, o.disc);
  }
};

// Code page 437 as UTF-8, control characters as their glyphs.
std::string visible(const std::string& cp437) {
  std::string text;
  for (char byte : cp437) {
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F)
      text += static_cast<char>(c);
    else
      platform::appendUtf8(text, platform::cp437Glyph(c));
  }
  return text;
}

// A file on a disc as the batch check stores it (code page 437).
struct TreeFile {
  std::string slots, path, name;
  unsigned long long size;
};

const char* const kParser = R"(
import csv, json, sys
mode, path = sys.argv[1], sys.argv[2]
rows = []
if mode == "csv":
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        for r in reader:
            rows.append([r["disc"], r["slots"], r["path"] + r["name"], r["size"], r["date"]])
else:
    with open(path, encoding="utf-8") as f:
        for line in f:
            o = json.loads(line)
            rows.append([o["disc"], " ".join(o["slots"]), o["path"] + o["name"], str(o["size"]), o["date"]])
sys.stdout.write("".join("\x1f".join(r) + "\n" for r in rows))
)";

class FindTool : public ::testing::Test {
 protected:
  struct Run {
    std::string out, err;
    int status = -1;
  };

  static void SetUpTestSuite() {
    ws_ = new Workspace;
    const std::string root = ws_->root();
    // Three changer slots hold discs 1 and 2 (slot 3 holds a copy of the
    // disc in drive F); drive G holds disc 3 as well, so that disc has two
    // slots.
    const char* stems[] = {"SETUP", "setup", "Readme", "DATA", "install", "Sound", "PIC", "report"};
    const char* extensions[] = {".EXE", ".TXT", ".dat", "", ".ini"};
    const char* dirs[] = {"", "DOCS/", "DOCS/SUB/", "bin/"};
    for (size_t disc = 1; disc <= 3; ++disc) {
      std::string top = root + "/disc" + std::to_string(disc) + "/";
      for (size_t i = 0; i < 120; ++i) {
        std::string name = std::string(stems[(i + disc) % 8]) +
                           (i % 7 ? std::to_string(i % 13) : "") + extensions[i % 5];
        // Every third file has the same size on every disc: duplicates.
        size_t size = i % 3 == 0 ? i * 37 : i * 37 + disc;
        makeFile(top + dirs[i % 4] + name, size, 1995, 5, 12);
      }
      dateDirectory(top, 1995, 5, 12);
    }
    std::string special = root + "/disc1/SPECIAL/";
    makeFile(special + "ÄRGER.TXT", 10, 1999, 12, 31);
    makeFile(special + "Café.doc", 11, 2000, 1, 1);
    makeFile(special +
                 "a\x01"
                 "b.txt",
             12, 2001, 2, 3);
    makeFile(special + "VeryLongFileName.txt", 13, 2001, 2, 3);
    makeFile(special + "BIG.ISO", 123456789, 2001, 2, 3);  // nine digits: does not fit
    makeFile(special + "README", 14, 2001, 2, 3);
    makeFile(special + "日本.txt", 15, 2001, 2, 3);  // stored as ??.txt
    makeFile(special + "ab.txt", 16, 2001, 2, 3);
    fs::create_symlink(root + "/disc1", root + "/changer");
    std::ofstream(root + "/switch.sh")
        << "#!/bin/sh\nln -sfn " << root << "/disc$2 " << root << "/changer\n";
    ws_->mapDrive('E', root + "/changer");
    ws_->mapDrive('F', root + "/disc3");
    ws_->mapDrive('G', root + "/disc3");
    ws_->setup("sh " + root + "/switch.sh %DRIVE% %DISKNUM%", {"E:1", "E:2", "F", "G"});
    RunResult check = ws_->check();
    ASSERT_EQ(check.exitCode, 0) << check.output;

    const std::map<int, std::string> slots = {{1, "E:1"}, {2, "E:2"}, {3, "F: G:"}};
    for (const auto& [disc, slot] : slots)
      scanTree(root + "/disc" + std::to_string(disc), "\\", slot);
  }

  static void TearDownTestSuite() {
    delete ws_;
    ws_ = nullptr;
    tree_.clear();
  }

  static void scanTree(const std::string& directory, const std::string& path,
                       const std::string& slots) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      std::string name = platform::utf8ToCp437(entry.path().filename().string());
      if (entry.is_directory()) {
        scanTree(entry.path().string(), path + name + "\\", slots);
        continue;
      }
      if (name.find('.') == std::string::npos) name += '.';
      tree_.push_back({slots, path, name.substr(0, 12), fs::file_size(entry.path())});
    }
  }

  static Run find(const std::string& arguments, const Workspace& ws = *ws_) {
    std::string out = ws.root() + "/find.out", err = ws.root() + "/find.err";
    Run run;
    // Standard output and error apart; the shell's status is the tool's.
    std::string line =
        quote(binary("cdindex-find")) + " " + arguments + " >" + quote(out) + " 2>" + quote(err);
    run.status = ws.run("sh -c " + quote(line)).exitCode;
    std::ifstream o(out), e(err);
    run.out.assign(std::istreambuf_iterator<char>(o), {});
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    return run;
  }

  // The tool's CSV or JSON output as read by Python.
  static std::vector<Shown> parsed(const std::string& mode, const std::string& output) {
    std::string data = ws_->root() + "/parse.in", script = ws_->root() + "/parse.py";
    std::ofstream(data, std::ios::binary) << output;
    std::ofstream(script) << kParser;
    RunResult result = ws_->run("python3 " + quote(script) + " " + mode + " " + quote(data));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<Shown> rows;
    for (const std::string& line : lines(result.output)) {
      std::vector<std::string> cells;
      size_t start = 0;
      for (size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1)
        cells.push_back(line.substr(start, end - start));
      cells.push_back(line.substr(start));
      if (cells.size() == 5) rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
    }
    return rows;
  }

  static bool havePython() { return ws_->run("python3 -c 'import csv, json'").exitCode == 0; }

  // Copies the catalogue into copy (to change it there) and gives the names
  // of its file lists, without extension, in order.
  static std::vector<std::string> copyCatalogue(const Workspace& copy) {
    fs::copy(ws_->work(), copy.work(), fs::copy_options::recursive);
    std::vector<std::string> tables;
    for (const auto& entry : fs::directory_iterator(copy.work() + "/DISKINFO/"))
      if (entry.path().extension() == ".DBF") tables.push_back(entry.path().stem().string());
    std::sort(tables.begin(), tables.end());
    return tables;
  }

  // The files the tree scan says a search must find: (slots, path + name, size).
  template <typename Match>
  static std::set<std::tuple<std::string, std::string, std::string>> expected(Match match) {
    std::set<std::tuple<std::string, std::string, std::string>> result;
    for (const TreeFile& f : tree_)
      if (match(f))
        result.emplace(f.slots, visible(f.path + f.name),
                       f.size > 99999999 ? "********" : std::to_string(f.size));
    return result;
  }

  static std::set<std::tuple<std::string, std::string, std::string>> found(
      const std::vector<Shown>& rows) {
    std::set<std::tuple<std::string, std::string, std::string>> result;
    for (const Shown& r : rows) result.emplace(r.slots, r.file, r.size);
    return result;
  }

  // Each search through the index in JSON and by reading every table in
  // CSV, against the files the tree scan says it must find.
  static void checkSearches(
      const std::vector<std::pair<const char*, std::function<bool(const TreeFile&)>>>& cases) {
    for (const auto& [arguments, match] : cases) {
      auto want = expected(match);
      EXPECT_FALSE(want.empty()) << arguments;
      for (const char* way : {"--json", "--csv --no-index"}) {
        Run run = find(std::string(way) + " " + arguments);
        SCOPED_TRACE(std::string(arguments) + " " + way);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(found(parsed(way[2] == 'j' ? "json" : "csv", run.out)), want);
      }
    }
  }
  static Workspace* ws_;
  static std::vector<TreeFile> tree_;
};

Workspace* FindTool::ws_ = nullptr;
std::vector<TreeFile> FindTool::tree_;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool globMatch(const char* pattern, const std::string& text) {
  return fnmatch(pattern, text.c_str(), FNM_CASEFOLD) == 0;
}

bool regexMatch(const char* pattern, const std::string& text, bool icase) {
  auto flags = std::regex::extended | (icase ? std::regex::icase : std::regex::flag_type{});
  return std::regex_search(text, std::regex(pattern, flags));
}

TEST_F(FindTool, NamesAndPrefixesFindWhatAScanOfTheTreesFinds) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  auto name = [](const TreeFile& f) { return upper(f.name); };
  checkSearches({
      {"setup.exe", [&](const TreeFile& f) { return name(f) == "SETUP.EXE"; }},
      {"README", [&](const TreeFile& f) { return name(f) == "README."; }},
      {"'SeTuP*'", [&](const TreeFile& f) { return name(f).starts_with("SETUP"); }},
      {"'r*'", [&](const TreeFile& f) { return name(f).starts_with("R"); }},
      {"'install1?.*'", [&](const TreeFile& f) { return globMatch("INSTALL1?.*", name(f)); }},
      {"'*'", [](const TreeFile&) { return true; }},
  });
}

TEST_F(FindTool, PatternsFindWhatAScanOfTheTreesFinds) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  auto name = [](const TreeFile& f) { return upper(f.name); };
  checkSearches({
      {"--glob '*[0-3].dat'", [&](const TreeFile& f) { return globMatch("*[0-3].DAT", name(f)); }},
      {"--glob 'S*' --case-sensitive",
       [&](const TreeFile& f) { return fnmatch("S*", f.name.c_str(), 0) == 0; }},
      {"--path --glob '\\DOCS\\SUB\\*.txt'",
       [&](const TreeFile& f) {
         return globMatch("\\\\DOCS\\\\SUB\\\\*.TXT", upper(f.path + f.name));
       }},
      {"--path --glob '/docs/*'",
       [&](const TreeFile& f) { return upper(f.path).starts_with("\\DOCS\\"); }},
      {"--regex '^(pic|sound)[0-9]+\\.'",
       [&](const TreeFile& f) { return regexMatch("^(pic|sound)[0-9]+\\.", f.name, true); }},
      {"--regex '^Readme' --case-sensitive",
       [&](const TreeFile& f) { return regexMatch("^Readme", f.name, false); }},
      {"--path --regex 'bin.*exe$'",
       [&](const TreeFile& f) { return regexMatch("bin.*exe$", f.path + f.name, true); }},
      // Ignoring case, a negated set leaves out both cases of what it names.
      {"--glob 's[!E]*'",
       [&](const TreeFile& f) { return name(f)[0] == 'S' && name(f)[1] != 'E'; }},
      {"--glob 'S[^e]*'",
       [&](const TreeFile& f) { return name(f)[0] == 'S' && name(f)[1] != 'E'; }},
      // Escapes are read as RE2 reads them, through the search index too.
      {"--regex '\\x53ETUP'",
       [&](const TreeFile& f) { return name(f).find("SETUP") != std::string::npos; }},
      {"--regex '\\123etup[0-9]'",
       [&](const TreeFile& f) { return regexMatch("SETUP[0-9]", name(f), false); }},
      // A control byte is its glyph, as shown and as --contains sees it.
      {"--regex 'a☺b'",
       [&](const TreeFile& f) {
         return name(f).find(
                    "A\x01"
                    "B") != std::string::npos;
       }},
      {"--contains 'a☺b'",
       [&](const TreeFile& f) {
         return name(f).find(
                    "A\x01"
                    "B") != std::string::npos;
       }},
  });
}

TEST_F(FindTool, ShowsTheDiscsSlotsSizeAndDate) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  Run run = find("--json SETUP.EXE");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<Shown> rows = parsed("json", run.out);
  std::set<std::string> discs;
  std::map<std::string, std::string> discOfSlots;
  for (const Shown& r : rows) {
    EXPECT_EQ(r.date, "1995-05-12");
    EXPECT_TRUE(r.disc.starts_with("CD0000")) << r.disc;
    discs.insert(r.disc);
    // One disc, one set of slots.
    auto [place, added] = discOfSlots.emplace(r.slots, r.disc);
    EXPECT_EQ(place->second, r.disc);
  }
  EXPECT_EQ(discs.size(), 3u);  // hits on several discs
  EXPECT_TRUE(discOfSlots.count("F: G:")) << run.out;

  // Plain columns: the slots column as wide as the widest.
  Run plain = find("SETUP.EXE");
  for (const std::string& line : lines(plain.out)) {
    ASSERT_GE(line.size(), 30u);
    EXPECT_EQ(line.substr(8, 2), "  ") << line;
    EXPECT_NE(line.find(" 1995-05-12  \\"), std::string::npos) << line;
  }
  EXPECT_NE(plain.out.find("  F:,G:  "), std::string::npos) << plain.out;
}

TEST_F(FindTool, NamesInCodePage437AndControlCharacters) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  struct Case {
    const char* arguments;
    const char* file;  // as shown, UTF-8
    const char* size;
  };
  const Case cases[] = {
      {"ärger.txt", "\\SPECIAL\\ÄRGER.TXT", "10"},
      {"'CAFÉ*'", "\\SPECIAL\\Café.doc", "11"},
      {"--glob 'a?b.TXT'", "\\SPECIAL\\a☺b.txt", "12"},  // 0x01 shown as its glyph
      {"'a☺b.txt'", "\\SPECIAL\\a☺b.txt", "12"},         // and found by it
      {"VeryLongFileName.txt", "\\SPECIAL\\VeryLongFile", "13"},
      {"big.iso", "\\SPECIAL\\BIG.ISO", "********"},
      {"日本.txt", "\\SPECIAL\\??.txt", "15"},  // "?" not a wildcard here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const char* format : {"json", "csv"}) {
      Run run = find(std::string("--") + format + " " + c.arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      std::vector<Shown> rows = parsed(format, run.out);
      ASSERT_EQ(rows.size(), 1u) << run.out;
      EXPECT_EQ(rows[0].file, c.file);
      EXPECT_EQ(rows[0].size, c.size);
      EXPECT_EQ(rows[0].slots, "E:1");
    }
  }
  // No raw control byte in the plain output either.
  Run plain = find("'a*'");
  EXPECT_EQ(plain.out.find('\x01'), std::string::npos);
  EXPECT_NE(plain.out.find("a☺b.txt"), std::string::npos) << plain.out;
}

TEST_F(FindTool, DuplicatesAndSummary) {
  // The same name and size on two or more discs, from the tree scan.
  std::map<std::pair<std::string, unsigned long long>, std::set<std::string>> onDiscs;
  for (const TreeFile& f : tree_) onDiscs[{upper(f.name), f.size}].insert(f.slots);
  long groups = 0;
  for (const auto& [key, slots] : onDiscs)
    if (slots.size() >= 2 && key.second <= 99999999) ++groups;
  ASSERT_GT(groups, 0);
  Run count = find("--duplicates --count");
  EXPECT_EQ(count.status, 0);
  EXPECT_EQ(count.out, std::to_string(groups) + "\n");
  Run json = find("--duplicates --json 'setup*'");
  long setupGroups = 0;
  for (const auto& [key, slots] : onDiscs)
    if (slots.size() >= 2 && key.first.starts_with("SETUP")) ++setupGroups;
  EXPECT_EQ(static_cast<long>(lines(json.out).size()), setupGroups) << json.out;
  EXPECT_NE(json.out.find("{\"group\":1,\"name\":"), std::string::npos) << json.out;

  // Per disc, from the disc details the check wrote: files, directories and
  // bytes counted by the walk, every size known.
  std::map<std::string, std::pair<long, unsigned long long>> totals, fitting;
  for (const TreeFile& f : tree_) {
    totals[f.slots].first++;
    totals[f.slots].second += f.size;
    if (f.size <= 99999999) {
      fitting[f.slots].first++;
      fitting[f.slots].second += f.size;
    }
  }
  auto checkSummary = [&](bool fromDetails) {
    Run summary = find("--summary --csv");
    EXPECT_EQ(summary.status, 0) << summary.err;
    std::vector<std::string> rows = lines(summary.out);
    ASSERT_EQ(rows.size(), 4u) << summary.out;
    EXPECT_EQ(rows[0], "disc,label,slots,files,directories,bytes,unknown_sizes,cut_paths,note\r");
    for (size_t i = 1; i < rows.size(); ++i) {
      size_t slotsAt = rows[i].find(',', rows[i].find(',') + 1) + 1;
      std::string slots = rows[i].substr(slotsAt, rows[i].find(',', slotsAt) - slotsAt);
      std::string tail = rows[i].substr(rows[i].find(',', slotsAt) + 1);
      bool big = slots == "E:1" && !fromDetails;  // BIG.ISO's size did not fit
      const auto& sum = fromDetails ? totals : fitting;
      long files = sum.at(slots).first + (big ? 1 : 0);
      long directories = slots == "E:1" ? 4 : 3;  // DOCS, DOCS\SUB, bin (and SPECIAL)
      EXPECT_EQ(tail, std::to_string(files) + "," + std::to_string(directories) + "," +
                          std::to_string(sum.at(slots).second) + "," + (big ? "1" : "0") + ",0,\r")
          << rows[i];
    }
  };
  checkSummary(true);
  // Without the details, from the file lists: a size that did not fit its
  // field is unknown.
  std::string details = ws_->work() + "/CTL/_CDINFO.DBF";
  fs::rename(details, details + ".away");
  checkSummary(false);
  fs::rename(details + ".away", details);
}

TEST_F(FindTool, ExitStatusesAndArguments) {
  struct Case {
    const char* arguments;
    int status;
    const char* error;  // part of standard error
  };
  const Case cases[] = {
      {"NOSUCH.EXE", 1, ""},
      {"--count NOSUCH.EXE", 1, ""},
      {"--help", 0, ""},
      {"", 2, "no name given"},
      {"--frobnicate X", 2, "--frobnicate"},
      {"--version", 0, ""},
      {"--csv --json X", 2, "--csv excludes --json"},
      {"--glob A --regex B", 2, "--glob excludes --regex"},
      {"--glob", 2, "--glob"},
      {"--regex '('", 2, "bad regular expression"},
      {"A B", 2, "more than one"},
      {"--summary X", 2, "--summary"},
      {"--path X", 2, "--path"},
  };
  for (const Case& c : cases) {
    Run run = find(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_LE(lines(run.err).size(), 1u) << run.err;  // an error is one line
  }
  EXPECT_EQ(find("--count NOSUCH.EXE").out, "0\n");
  EXPECT_NE(find("--help").out.find("usage: cdindex-find"), std::string::npos);

  Workspace empty;
  Run none = find("X", empty);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no catalogue here"), std::string::npos) << none.err;
}

// Names as the batch check stores them: cut to 12 characters (a blank the
// last), "\\" and the like made "_", letters code page 437 has in one case
// only; values that fill their field shown as possibly cut.
TEST_F(FindTool, NamesAreComparedAsStoredAndCutValuesAreMarked) {
  Workspace ws;
  std::string disc = ws.root() + "/disc";
  std::string deep = disc + "/Program Files/Sous-répertoire/deeper level/even deeper/";
  makeFile(disc + "/abc defghij k.txt", 1, 2001, 2, 3);
  makeFile(disc + "/back\\slash.txt", 2, 2001, 2, 3);
  makeFile(disc + "/naïve.txt", 3, 2001, 2, 3);
  makeFile(disc + "/TwelveChars.txt", 4, 2001, 2, 3);
  // "aaa." and "aaa b.txt"; cut after its blanks, the last is stored "aaa".
  makeFile(disc + "/aaa", 7, 2001, 2, 3);
  makeFile(disc + "/aaa b.txt", 8, 2001, 2, 3);
  makeFile(disc + "/aaa         x", 9, 2001, 2, 3);
  makeFile(deep + "x.txt", 5, 2001, 2, 3);
  makeFile(deep + "other/y.txt", 6, 2001, 2, 3);
  ws.mapDrive('E', disc);
  ws.setup("", {"E"});
  ASSERT_EQ(ws.check().exitCode, 0);

  struct Case {
    const char* arguments;
    const char* file;  // path and name as JSON gives them; none: not found
  };
  const Case cases[] = {
      {"'abc defghij k.txt'", "\\abc defghij"},
      {"'abc defghij   '", "\\abc defghij"},
      {"'back\\slash.txt'", "\\back_slash.t"},
      {"'back/slash.t*'", "\\back_slash.t"},
      {"'NAÏVE*'", "\\naïve.txt"},
      {"'NAÏVE.TXT'", "\\naïve.txt"},
      {"--glob 'NAÏ*'", "\\naïve.txt"},
      {"--regex '^NAÏ'", "\\naïve.txt"},
      {"--case-sensitive 'NAÏVE*'", nullptr},
      // A blank before the "*" is a character of the name, as in a pattern:
      // FILENAME's blanks at the end are its padding.
      {"'aaa *'", "\\aaa b.txt"},
      {"--glob 'aaa *'", "\\aaa b.txt"},
      {"--regex '^aaa '", "\\aaa b.txt"},
      {"'aaa         x'", "\\aaa"},
      // Only a prefix as wide as the field meets its padding: a name cut
      // there after a blank may have gone on.
      {"'abc defghij *'", "\\abc defghij"},
  };
  for (const Case& c : cases) {
    for (const char* way : {"", " --no-index"}) {
      SCOPED_TRACE(std::string(c.arguments) + way);
      Run run = find(std::string("--json") + way + " " + c.arguments, ws);
      EXPECT_EQ(run.err, "");
      if (!c.file) {
        EXPECT_EQ(run.status, 1) << run.out;
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out;
      std::vector<std::string> rows = lines(run.out);
      ASSERT_EQ(rows.size(), 1u) << run.out;
      std::string path = rows[0].substr(rows[0].find("\"path\":\"") + 8);
      std::string name = rows[0].substr(rows[0].find("\"name\":\"") + 8);
      path.resize(path.find('"'));
      name.resize(name.find('"'));
      // JSON doubles the backslashes.
      EXPECT_EQ(path.substr(0, 2), "\\\\");
      EXPECT_EQ(path.substr(1) + name, c.file);
    }
  }

  // Cut marks: plain "…", CSV and JSON a cut column.
  Run plain = find("'*'", ws);
  EXPECT_NE(plain.out.find("  \\Program Files\\Sous-répertoire\\deeper level\\e…\\x.txt\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("  \\TwelveChars.…\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  \\naïve.txt\n"), std::string::npos) << plain.out;
  Run csv = find("--csv 'x.txt'", ws);
  EXPECT_EQ(lines(csv.out).at(0), "disc,label,slots,path,name,size,date,cut\r");
  EXPECT_TRUE(lines(csv.out).at(1).ends_with(",x.txt,5,2001-02-03,path\r")) << csv.out;
  Run json = find("--json 'TwelveChars*'", ws);
  EXPECT_NE(json.out.find("\"cut\":[\"name\"]"), std::string::npos) << json.out;
  EXPECT_NE(find("--json 'naïve.txt'", ws).out.find("\"cut\":[]"), std::string::npos);

  // The disc's details count every directory as the walk met it. Without
  // them, from the file lists, only the directories whose names are whole:
  // Program Files, Sous-répertoire, deeper level; two paths are cut, so the
  // count is a floor.
  Run exact = find("--summary --csv", ws);
  EXPECT_TRUE(lines(exact.out).at(1).ends_with(",9,5,45,0,0,\r")) << exact.out;
  fs::remove(ws.work() + "/CTL/_CDINFO.DBF");
  Run summary = find("--summary --csv", ws);
  EXPECT_TRUE(lines(summary.out).at(1).ends_with(",9,3,45,0,2,\r")) << summary.out;
  EXPECT_NE(find("--summary", ws).out.find("  3+  "), std::string::npos);

  Run count = find("--count --json 'x.txt'", ws);
  EXPECT_EQ(count.out, "{\"count\":1}\n");
  Run empty = find("''", ws);
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "cdindex-find: the name is empty (see cdindex-find --help)\n");
}

// Patterns that would take time or memory without bound are refused or run
// in linear time: each run ends with one line and status 2, or an answer.
TEST_F(FindTool, HostilePatterns) {
  std::string manySets;
  for (int i = 0; i < 3000; ++i) manySets += "*[";
  std::string someSets;
  for (int i = 0; i < 250; ++i) someSets += "*[";
  struct Case {
    std::string arguments;
    int status;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"--regex '((a{1,255}){1,255}){1,255}'", 2, "bad regular expression"},
      {"--regex '(a)\\1'", 2, "bad regular expression"},
      {"--regex '(x+x+)+y'", 1, ""},
      {"--glob '" + manySets + "'", 2, "longer than 512 bytes"},
      {"--glob '" + someSets + "'", 1, ""},
      {"--path --glob '" + someSets + "'", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 60));
    Run run = find(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_LE(lines(run.err).size(), 1u);
  }
}

TEST_F(FindTool, ReadsWithoutChangingOrWaitingForLocks) {
  if (!havePython()) GTEST_SKIP() << "python3 is needed to hold the locks";
  // Every table and index locked whole by another process, as no reader
  // that locks could get past.
  std::string ready = ws_->root() + "/locked";
  std::ofstream(ws_->root() + "/lock.py") << R"(
import fcntl, glob, sys, time
files = [open(p, "r+b") for p in glob.glob("DISKINFO/*.*") + glob.glob("CTL/*")]
for f in files:
    fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[1], "w").close()
time.sleep(60)
)";
  std::map<std::string, std::string> before;
  auto contents = [](const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (!entry.is_regular_file()) continue;  // the search index's folder
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  before = contents(ws_->work() + "/DISKINFO");
  RunResult started = ws_->run("python3 " + quote(ws_->root() + "/lock.py") + " " + quote(ready) +
                               " >/dev/null 2>&1 & echo $!");
  pid_t locker = std::atoi(started.output.c_str());
  ASSERT_GT(locker, 0) << started.output;
  for (int i = 0; i < 200 && !fs::exists(ready); ++i) ::usleep(50000);
  ASSERT_TRUE(fs::exists(ready)) << "the locks were not taken";

  Run run = find("--count 'SETUP*'");
  Run summary = find("--summary");
  ::kill(locker, SIGTERM);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::to_string(expected([](const TreeFile& f) {
                                      return upper(f.name).starts_with("SETUP");
                                    }).size()) +
                         "\n");
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("E:1"), std::string::npos) << summary.out;  // the changer table read
  EXPECT_EQ(contents(ws_->work() + "/DISKINFO"), before);
}

TEST_F(FindTool, DamagedIndexlessAndUnfinishedFileLists) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  // A copy of the catalogue to damage.
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  std::string lists = copy.work() + "/DISKINFO/";
  ASSERT_EQ(tables.size(), 3u);
  // The first list's index is overwritten with zeros, the second has none.
  {
    std::fstream cdx(lists + tables[0] + ".CDX", std::ios::in | std::ios::out | std::ios::binary);
    std::string zeros(1024, '\0');
    cdx.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  fs::remove(lists + tables[1] + ".CDX");
  // A list still being written is not read.
  fs::copy_file(lists + tables[2] + ".DBF", lists + "~CD000009-1.TMP");
  fs::copy_file(lists + tables[2] + ".CDX", lists + "~CD000009-1.CDX");
  // The third list's index has no FILENAME tag: its one tag is renamed in
  // the tag directory, the first place the name stands.
  {
    std::string cdx = lists + tables[2] + ".CDX";
    std::string bytes;
    {
      std::ifstream in(cdx, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = bytes.find("FILENAME");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 7] = 'X';
    std::ofstream(cdx, std::ios::binary | std::ios::trunc) << bytes;
  }

  // No search index either: the lists' own indexes are what is tried.
  fs::remove_all(lists + "_SEARCH");

  Run intact = find("--json --no-index 'SETUP*'");
  Run run = find("--json 'SETUP*'", copy);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(found(parsed("json", run.out)), found(parsed("json", intact.out)));
  std::vector<std::string> warnings = lines(run.err);
  ASSERT_EQ(warnings.size(), 4u) << run.err;
  EXPECT_NE(warnings[0].find("no search index yet"), std::string::npos) << warnings[0];
  auto indexNotUsed = [](const std::string& table, const std::string& why) {
    return "cdindex-find: DISKINFO/" + table + ".DBF: index not used (" + why +
           "); reading the whole table";
  };
  EXPECT_EQ(warnings[1], indexNotUsed(tables[0], "Index File is Damaged"));
  EXPECT_EQ(warnings[2], indexNotUsed(tables[1], "its index file is missing or cannot be opened"));
  EXPECT_EQ(warnings[3], indexNotUsed(tables[2], "it has no FILENAME tag"));

  // A damaged table is skipped with a warning: the answer may be
  // incomplete, so the status says error even though files were found.
  {
    std::fstream dbf(lists + tables[2] + ".DBF", std::ios::in | std::ios::out | std::ios::binary);
    dbf.seekp(8);
    dbf.write("\xff\xff", 2);  // header length far beyond the file
  }
  // The summary reads the file lists only for discs without details.
  fs::remove(copy.work() + "/CTL/_CDINFO.DBF");
  for (const char* arguments : {"'SETUP*'", "--glob 'SETUP*'", "--summary", "--duplicates"}) {
    Run damaged = find(arguments, copy);
    SCOPED_TRACE(arguments);
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.err.find("DISKINFO/" + tables[2] + ".DBF skipped: Table File is Damaged"),
              std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.out, "");
  }
}

// Every kind of search, in every format, through the search index and by
// reading every list: the same output, and no warning from the index the
// batch check keeps.
TEST_F(FindTool, TheSearchIndexAnswersAsReadingEveryListDoes) {
  ASSERT_TRUE(fs::exists(ws_->work() + "/DISKINFO/_SEARCH/INDEX"));
  const char* searches[] = {
      "setup.exe",
      "README",
      "'SeTuP*'",
      "'r*'",
      "'install1?.*'",
      "'*'",
      "ab.txt",
      "--glob '*[0-3].dat'",
      "--glob 'S*' --case-sensitive",
      "--glob '*a[.]*'",
      "--path --glob '\\DOCS\\SUB\\*.txt'",
      "--path --glob '/docs/*'",
      "--regex '^(pic|sound)[0-9]+\\.'",
      "--regex 'stal+'",
      "--regex '^Readme' --case-sensitive",
      "--regex 'a\\.?t|ini'",
      "--path --regex 'bin.*exe$'",
      "--contains ETU",
      "--contains etu --case-sensitive",
      "--contains 'é.D'",
      "--contains 'ärg'",
      "--contains '.INI'",
      "--contains 'a?b'",
      "--contains no-such-part",
      "--contains xy",
      "--duplicates",
      "--duplicates 'SETUP*'",
  };
  for (const char* arguments : searches)
    for (const char* format : {"", "--csv", "--json", "--count"}) {
      std::string line = std::string(format) + " " + arguments;
      SCOPED_TRACE(line);
      Run indexed = find(line);
      Run read = find("--no-index " + line);
      EXPECT_EQ(indexed.out, read.out);
      EXPECT_EQ(indexed.status, read.status);
      EXPECT_EQ(indexed.err, "");
      EXPECT_EQ(read.err, "");
    }
  // A summary without the disc details counts the lists' records, read
  // from the index.
  std::string details = ws_->work() + "/CTL/_CDINFO.DBF";
  fs::rename(details, details + ".away");
  for (const char* format : {"", "--csv", "--json"}) {
    SCOPED_TRACE(format);
    Run indexed = find(std::string(format) + " --summary");
    Run read = find(std::string("--no-index ") + format + " --summary");
    EXPECT_EQ(indexed.out, read.out);
    EXPECT_EQ(indexed.err, "");
  }
  fs::rename(details + ".away", details);
  // --contains takes its text as it stands.
  auto name = [](const TreeFile& f) { return upper(f.name); };
  checkSearches({
      {"--contains ETUP",
       [&](const TreeFile& f) { return name(f).find("ETUP") != std::string::npos; }},
      {"--contains 'P.'",
       [&](const TreeFile& f) { return name(f).find("P.") != std::string::npos; }},
  });
}

TEST_F(FindTool, ListsChangedBehindTheIndexAndADamagedIndex) {
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  std::string lists = copy.work() + "/DISKINFO/";
  ASSERT_EQ(tables.size(), 3u);
  const char* searches[] = {"'SETUP*'", "--contains eadm", "--glob '*.ini'", "--regex 'DATA[0-9]'"};
  // Each search as reading every list answers it, with the warning
  // expected (empty: none).
  auto expectSame = [&](const std::string& warning, const char* when) {
    SCOPED_TRACE(when);
    for (const char* arguments : searches) {
      Run indexed = find(std::string("--csv ") + arguments, copy);
      Run read = find(std::string("--csv --no-index ") + arguments, copy);
      EXPECT_EQ(indexed.out, read.out) << arguments;
      EXPECT_EQ(indexed.status, read.status) << arguments;
      if (warning.empty())
        EXPECT_EQ(indexed.err, "") << arguments;
      else
        EXPECT_NE(indexed.err.find(warning), std::string::npos) << arguments << ": " << indexed.err;
      EXPECT_LE(lines(indexed.err).size(), 1u) << indexed.err;
    }
  };
  // A copy has new times: every list is new to the index until it is
  // brought up to date.
  expectSame("does not cover 3 file lists", "copied");
  Run update = find("--update-index", copy);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.out.find("3 file lists added"), std::string::npos) << update.out;
  expectSame("", "updated");
  // The update stamped the directory: a search stats only the lists the
  // index names, and one rewritten in place is still noticed.
  fs::copy_file(lists + tables[0] + ".DBF", lists + tables[2] + ".DBF",
                fs::copy_options::overwrite_existing);
  fs::copy_file(lists + tables[0] + ".CDX", lists + tables[2] + ".CDX",
                fs::copy_options::overwrite_existing);
  expectSame("does not cover 1 file list", "rewritten in place");

  // Behind its back: a list removed, one rewritten, one added.
  fs::remove(lists + tables[0] + ".DBF");
  fs::remove(lists + tables[0] + ".CDX");
  fs::copy_file(lists + tables[1] + ".DBF", lists + tables[2] + ".DBF",
                fs::copy_options::overwrite_existing);
  fs::copy_file(lists + tables[1] + ".CDX", lists + tables[2] + ".CDX",
                fs::copy_options::overwrite_existing);
  fs::copy_file(lists + tables[1] + ".DBF", lists + "CD000099.DBF");
  fs::copy_file(lists + tables[1] + ".FPT", lists + "CD000099.FPT");
  fs::copy_file(lists + tables[1] + ".CDX", lists + "CD000099.CDX");
  expectSame("does not cover 2 file lists", "changed behind its back");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSame("", "updated again");
  // A list named beyond ASCII: the index holds it by its name in the
  // directory (UTF-8), the search knows it in code page 437.
  fs::rename(lists + "CD000099.DBF", lists + "CDÉ00099.DBF");
  fs::rename(lists + "CD000099.FPT", lists + "CDÉ00099.FPT");
  fs::rename(lists + "CD000099.CDX", lists + "CDÉ00099.CDX");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSame("", "a list named beyond ASCII");

  // Damage: the manifest, a segment cut short, a segment gone.
  std::string index = lists + "_SEARCH/";
  {
    std::fstream file(index + "INDEX", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(12);
    file.put('\x55');
  }
  expectSame("search index not used (the manifest is damaged)", "manifest damaged");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSame("", "rebuilt");
  std::string segment;
  for (const auto& entry : fs::directory_iterator(index))
    if (entry.path().extension() == ".SEG") segment = entry.path().string();
  fs::resize_file(segment, fs::file_size(segment) - 100);
  expectSame("search index not used", "segment cut short");
  fs::remove(segment);
  expectSame("search index not used", "segment gone");
  fs::remove_all(index);
  expectSame("no search index yet", "index gone");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSame("", "made anew");
  EXPECT_EQ(find("--update-index --no-index", copy).status, 2);
}

// A file list whose first byte is damaged is no table to any reader: the
// search index leaves it out when it is brought up to date, and a search
// skips it with the same warning, through the index or without it.
TEST_F(FindTool, AListWithADamagedFirstByteIsSkippedByEveryReader) {
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  ASSERT_EQ(tables.size(), 3u);
  {
    std::fstream dbf(copy.work() + "/DISKINFO/" + tables[1] + ".DBF",
                     std::ios::in | std::ios::out | std::ios::binary);
    dbf.put('P');  // the version byte
  }
  const std::string why = "Table File is Damaged: Not a table file";
  Run update = find("--update-index", copy);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "cdindex-find: DISKINFO/" + tables[1] + ".DBF: " + why +
                            "; not in the search index (searches read it in full)\n");
  const std::string skipped = "cdindex-find: DISKINFO/" + tables[1] + ".DBF skipped: " + why + "\n";
  for (const char* arguments : {"'SETUP*'", "--contains eadm", "--glob '*.ini'"}) {
    SCOPED_TRACE(arguments);
    Run indexed = find(std::string("--csv ") + arguments, copy);
    Run read = find(std::string("--csv --no-index ") + arguments, copy);
    EXPECT_EQ(indexed.out, read.out);
    EXPECT_EQ(indexed.status, 2);
    EXPECT_EQ(read.status, 2);
    EXPECT_EQ(read.err, skipped);
    EXPECT_EQ(indexed.err.rfind(skipped, 0), 0u) << indexed.err;
  }
}

TEST(FindToolBatch, ADiscAddedByTheBatchCheckIsFoundAtOnce) {
  Workspace ws;
  makeFile(ws.root() + "/disc/FIRST/old.txt", 10, 2001, 1, 1);
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  ASSERT_EQ(ws.check().exitCode, 0);
  // Another disc in the drive: a new file list, in the index at once.
  fs::remove_all(ws.root() + "/disc/FIRST");
  makeFile(ws.root() + "/disc/SECOND/newfile.txt", 20, 2002, 2, 2);
  RunResult check = ws.check();
  ASSERT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output.find("search index"), std::string::npos) << check.output;
  for (const char* arguments : {"--contains wfil", "newfile.txt", "--contains old"}) {
    std::string out = ws.root() + "/out", err = ws.root() + "/err";
    RunResult run = ws.run("sh -c " + quote(quote(binary("cdindex-find")) + " --count " +
                                            arguments + " >" + quote(out) + " 2>" + quote(err)));
    std::ifstream o(out), e(err);
    std::string stdoutText((std::istreambuf_iterator<char>(o)), {});
    std::string stderrText((std::istreambuf_iterator<char>(e)), {});
    EXPECT_EQ(run.exitCode, 0) << arguments << stderrText;
    EXPECT_EQ(stdoutText, "1\n") << arguments;
    EXPECT_EQ(stderrText, "") << arguments;
  }
}

// Nothing that is not a regular file is opened: an index that is a FIFO is
// an index not used, file lists that are FIFOs, devices, directories or
// link loops are skipped with a warning each, and a changer table that is a
// FIFO leaves the slots out. None of it blocks.
TEST_F(FindTool, FifosAndOtherFilesThatAreNoTables) {
  Workspace copy;
  fs::copy(ws_->work(), copy.work(), fs::copy_options::recursive);
  std::string lists = copy.work() + "/DISKINFO/";
  fs::remove(lists + "CD000000.CDX");
  ASSERT_EQ(::mkfifo((lists + "CD000000.CDX").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((lists + "CD000009.DBF").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", lists + "CD000010.DBF");
  fs::create_symlink("CD000011.DBF", lists + "CD000011.DBF");
  fs::create_directory(lists + "CD000012.DBF");
  fs::remove(copy.work() + "/CTL/_MDC.DBF");
  ASSERT_EQ(::mkfifo((copy.work() + "/CTL/_MDC.DBF").c_str(), 0600), 0);
  fs::remove_all(lists + "_SEARCH");  // the lists' own indexes are what is tried

  Run run = find("--count setup.exe", copy);
  EXPECT_EQ(run.status, 2);  // lists were skipped: the answer may lack files
  EXPECT_EQ(run.out, find("--count setup.exe").out);
  EXPECT_EQ(run.err,
            "cdindex-find: CTL/_MDC.DBF is a FIFO, not a table; the slots are not shown\n"
            "cdindex-find: DISKINFO/CD000009.DBF is a FIFO, not a file list; skipped\n"
            "cdindex-find: DISKINFO/CD000010.DBF is a device, not a file list; skipped\n"
            "cdindex-find: DISKINFO/CD000011.DBF is a link loop, not a file list; skipped\n"
            "cdindex-find: DISKINFO/CD000012.DBF is a directory, not a file list; skipped\n"
            "cdindex-find: no search index yet; reading every file list (cdindex-find "
            "--update-index makes one)\n"
            "cdindex-find: DISKINFO/CD000000.DBF: index not used (its index file is a FIFO); "
            "reading the whole table\n");
}

// A file list's index whose root has its first two children swapped: each
// seek checks the order it relies on, so the list is read by scan with a
// warning instead of answers going missing.
TEST_F(FindTool, AMisorderedIndexIsNotTrusted) {
  Workspace ws;
  std::string disc = ws.root() + "/disc";
  char name[16];
  for (int i = 0; i < 600; ++i) {
    std::snprintf(name, sizeof name, "/F%07d", i);
    makeFile(disc + name, 1, 2001, 2, 3);
  }
  ws.mapDrive('E', disc);
  ws.setup("", {"E"});
  ASSERT_EQ(ws.check().exitCode, 0);
  std::string cdx = ws.work() + "/DISKINFO/CD000000.CDX";
  std::string bytes;
  {
    std::ifstream in(cdx, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The tag's root is the one interior root page (attributes 1); its
  // entries are 12 key bytes, a record number and a child, 20 bytes each.
  size_t root = std::string::npos;
  for (size_t page = 512; page + 512 <= bytes.size(); page += 512)
    if (bytes[page] == 1 && bytes[page + 1] == 0) root = page;
  ASSERT_NE(root, std::string::npos) << "the index has no interior root";
  ASSERT_GE(static_cast<unsigned char>(bytes[root + 2]), 2);  // two children at least
  for (size_t k = 0; k < 4; ++k) std::swap(bytes[root + 12 + 16 + k], bytes[root + 32 + 16 + k]);
  std::ofstream(cdx, std::ios::binary | std::ios::trunc) << bytes;
  fs::remove_all(ws.work() + "/DISKINFO/_SEARCH");  // the list's own index is what is tried

  Run count = find("--count 'F*'", ws);
  EXPECT_EQ(count.status, 0);
  EXPECT_EQ(count.out, "600\n");
  Run one = find("F0000005", ws);
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("\\F0000005."), std::string::npos) << one.out;
  for (const Run& run : {count, one}) {
    EXPECT_EQ(lines(run.err).size(), 2u) << run.err;
    EXPECT_NE(run.err.find("no search index yet"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("DISKINFO/CD000000.DBF: index not used"), std::string::npos) << run.err;
  }
  RunResult dump = ws.run(quote(binary("dbfdump")) + " --tag FILENAME DISKINFO/CD000000.DBF");
  EXPECT_EQ(dump.exitCode, 1) << dump.output.substr(0, 300);
}

}  // namespace
