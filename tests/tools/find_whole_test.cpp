// cdindex-find over a directory catalogued with names no DOS name can
// hold: long, CJK, Cyrillic, Greek, combining marks, dot-files and a sparse
// file of 5 GiB. Each is stored whole, found by its whole name in either
// case, and shown whole with its real size and time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;
using Json = nlohmann::json;

const std::string kLong70 = "Seventy characters long " + std::string(42, 'x') + ".txt";
const std::string kLong200 = "Two hundred characters " + std::string(173, 'Y') + ".txt";
// The same first twelve characters and size as kLong70: only a cut name
// would make them one file.
const std::string kLong70Other = "Seventy characters long " + std::string(42, 'z') + ".txt";
constexpr std::uint64_t kBig = 5ULL << 30;

class FindWhole : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC0", 1);  // times are shown in local time
    ws_ = new Workspace;
    std::string one = ws_->root() + "/one/", two = ws_->root() + "/two/";
    makeFile(one + kLong70, 700, 2019, 7, 14, 15, 30, 12);
    makeFile(one + kLong200, 2000, 2019, 7, 14, 15, 30, 12);
    makeFile(one + "日本語のファイル名.txt", 30, 2019, 7, 14, 15, 30, 12);
    makeFile(one + "Привет мир.txt", 31, 2019, 7, 14, 15, 30, 12);
    makeFile(one + "ΣΟΦΊΑ και λόγος.txt", 32, 2019, 7, 14, 15, 30, 12);
    makeFile(one + "e\u0301cole.txt", 33, 2019, 7, 14, 15, 30, 12);
    makeFile(one + ".bashrc", 34, 2020, 1, 1);
    makeFile(one + ".config/settings.ini", 35, 2020, 1, 1);
    makeFile(one + "Документы/отчёт.odt", 36, 2020, 1, 1);
    makeFile(one + "big.img", kBig, 2021, 3, 4);  // sparse
    dateDirectory(one + ".config", 2020, 1, 2);
    dateDirectory(one + "Документы", 2020, 1, 2);
    makeFile(two + kLong70, 700, 2019, 7, 14);
    makeFile(two + kLong70Other, 700, 2019, 7, 14);
    ws_->mapDrive('E', one);
    ws_->mapDrive('F', two);
    ws_->setup("", {"E", "F"});
    RunResult check = ws_->check();
    ASSERT_EQ(check.exitCode, 0) << check.output;
  }
  static void TearDownTestSuite() {
    delete ws_;
    ws_ = nullptr;
  }

  static ToolRun find(const std::string& arguments) {
    return tool(*ws_, "cdindex-find", arguments);
  }
  // The JSON objects of a run, one a line.
  static std::vector<Json> objects(const ToolRun& run) {
    std::vector<Json> rows;
    for (const std::string& line : lines(run.out)) rows.push_back(Json::parse(line));
    return rows;
  }

  static inline Workspace* ws_ = nullptr;
};

TEST_F(FindWhole, EveryWholeNameIsFoundAndShownWhole) {
  struct Case {
    std::string arguments;
    std::string path, name;
    std::uint64_t size;
    const char* type = "file";
  };
  const std::vector<Case> cases = {
      {quote(kLong70) + " --disc CD000000", "/", kLong70, 700},
      {quote(kLong200), "/", kLong200, 2000},  // typed as it is
      {quote("two HUNDRED characters " + std::string(173, 'y') + ".TXT"), "/", kLong200, 2000},
      {"日本語のファイル名.txt", "/", "日本語のファイル名.txt", 30},
      {"--contains ファイル", "/", "日本語のファイル名.txt", 30},
      {"'привет МИР.txt'", "/", "Привет мир.txt", 31},
      {"'σοφία ΚΑΙ ΛΌΓΟΣ.txt'", "/", "ΣΟΦΊΑ και λόγος.txt", 32},  // Σ, σ and ς
      {"e\u0301cole.txt", "/", "e\u0301cole.txt", 33},
      {"--regex '^e\\x{301}c'", "/", "e\u0301cole.txt", 33},
      {".bashrc", "/", ".bashrc", 34},
      {"--path --glob '*/.config/*'", "/.config/", "settings.ini", 35},
      {"--type d .config", "/", ".config", 35, "folder"},
      {"'ОТЧЁТ*'", "/Документы/", "отчёт.odt", 36},
      {"--type d --regex '^док'", "/", "Документы", 36, "folder"},
      {"--size +4Gi", "/", "big.img", kBig},
  };
  for (const Case& c : cases) {
    for (const char* way : {"--json", "--json --no-index"}) {
      SCOPED_TRACE(c.arguments + " " + way);
      ToolRun run = find(std::string(way) + " " + c.arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      std::vector<Json> rows = objects(run);
      ASSERT_EQ(rows.size(), 1u) << run.out;
      EXPECT_EQ(rows[0]["path"], c.path);
      EXPECT_EQ(rows[0]["name"], c.name);
      EXPECT_EQ(rows[0]["size"], c.size);
      EXPECT_EQ(rows[0]["type"], c.type);
      EXPECT_EQ(rows[0]["cut"], Json::array());
    }
  }
  // The time to the second; the suite's columns beside the whole values.
  Json greek = objects(find("--json 'σοφία*'")).at(0);
  EXPECT_EQ(greek["modified"], "2019-07-14T15:30:12Z");
  EXPECT_EQ(greek["date"], "2019-07-14");
  EXPECT_EQ(greek["dos_size"], "32");
  EXPECT_EQ(objects(find("--json big.img")).at(0)["dos_size"], "********");
}

TEST_F(FindWhole, PlainLinesShowWholeSizesTimesAndFolders) {
  ToolRun big = find("BIG.IMG");
  // Disc, slots (as wide as "SLOTS"), size, time, path and name.
  EXPECT_EQ(big.out, "CD000000  E:     5368709120  2021-03-04 12:00  /big.img\n");
  ToolRun folder = find("--type d '.conf*'");
  EXPECT_EQ(folder.out,
            "CD000000  E:     " + std::string(8, ' ') + "35  2020-01-02 12:00  /.config/\n");
  ToolRun all = find("'*'");
  EXPECT_NE(all.out.find("  /Документы/отчёт.odt\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("  /" + kLong200 + "\n"), std::string::npos) << all.out;
}

TEST_F(FindWhole, FiltersCountAsTheyKeep) {
  const std::pair<const char*, const char*> cases[] = {
      {"--type f '*'", "12\n"},
      {"--type d '*'", "2\n"},
      {"--ext TXT '*'", "8\n"},
      {"--ext txt --ext .ODT --disc CD000000 '*'", "7\n"},
      {"--size -100 --type f '*'", "7\n"},
      {"--size 700 '*'", "3\n"},
      {"--size +1k --size -1M '*'", "1\n"},
      {"--newer 2021-01-01 '*'", "1\n"},
      {"--older '2019-07-14 15:30:12' --disc CD000000 '*'", "6\n"},
      {"--newer '2019-07-14 15:30:13' --older 2020-01-01 '*'", "0\n"},
      {"--newer 1000weeks --type f --ext img '*'", "1\n"},
      {"--duplicates", "1\n"},
  };
  for (const auto& [arguments, count] : cases) {
    SCOPED_TRACE(arguments);
    ToolRun run = find(std::string("--count ") + arguments);
    EXPECT_EQ(run.out, count) << run.err;
  }
}

TEST_F(FindWhole, DuplicatesAndSummaryUseWholeValues) {
  std::vector<Json> groups = objects(find("--json --duplicates"));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["name"], kLong70);
  EXPECT_EQ(groups[0]["size"], 700);
  EXPECT_EQ(groups[0]["files"].size(), 2u);
  // The sparse file counts whole; the folders as the walk met them.
  ToolRun summary = find("--summary --csv --disc CD000000");
  EXPECT_EQ(lines(summary.out).at(1),
            "CD000000,,E:,10,2," +
                std::to_string(kBig + 700 + 2000 + 30 + 31 + 32 + 33 + 34 + 35 + 36) + ",0,0,\r");
}

}  // namespace
