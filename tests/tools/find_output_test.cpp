// cdindex-find's answers as shown: columns, CSV and JSON, duplicates and
// the summary, exit statuses and errors.

#include <gtest/gtest.h>

#include "tools/find_tool_fixture.h"

namespace {

using namespace batchtest;
using namespace findtest;

class FindOutput : public FindTool {};

TEST_F(FindOutput, ShowsTheDiscsSlotsSizeAndDate) {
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
    // The day and time in local time, then the whole path and name.
    EXPECT_NE(line.find(" 1995-05-1"), std::string::npos) << line;
    EXPECT_NE(line.find("  /"), std::string::npos) << line;
  }
  EXPECT_NE(plain.out.find("  F:,G:  "), std::string::npos) << plain.out;
}

TEST_F(FindOutput, DuplicatesAndSummary) {
  // The same name and size on two or more discs, from the tree scan.
  std::map<std::pair<std::string, unsigned long long>, std::set<std::string>> onDiscs;
  for (const TreeFile& f : tree_)
    if (!f.folder) onDiscs[{upper(f.name), f.size}].insert(f.slots);
  long groups = 0;
  for (const auto& [key, slots] : onDiscs)
    if (slots.size() >= 2) ++groups;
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

  // Per disc, from the folders table's root (or the disc details): files,
  // directories and bytes counted by the walk, every size known.
  std::map<std::string, std::pair<long, unsigned long long>> totals;
  for (const TreeFile& f : tree_) {
    if (f.folder) continue;
    totals[f.slots].first++;
    totals[f.slots].second += f.size;
  }
  auto checkSummary = [&]() {
    Run summary = find("--summary --csv");
    EXPECT_EQ(summary.status, 0) << summary.err;
    std::vector<std::string> rows = lines(summary.out);
    ASSERT_EQ(rows.size(), 4u) << summary.out;
    EXPECT_EQ(rows[0], "disc,label,slots,files,directories,bytes,unknown_sizes,cut_paths,note\r");
    for (size_t i = 1; i < rows.size(); ++i) {
      size_t slotsAt = rows[i].find(',', rows[i].find(',') + 1) + 1;
      std::string slots = rows[i].substr(slotsAt, rows[i].find(',', slotsAt) - slotsAt);
      std::string tail = rows[i].substr(rows[i].find(',', slotsAt) + 1);
      long directories = slots == "E:1" ? 4 : 3;  // DOCS, DOCS/SUB, bin (and SPECIAL)
      EXPECT_EQ(tail, std::to_string(totals.at(slots).first) + "," + std::to_string(directories) +
                          "," + std::to_string(totals.at(slots).second) + ",0,0,\r")
          << rows[i];
    }
  };
  checkSummary();
  // Without the details the same, from the folders tables.
  std::string details = ws_->work() + "/CTL/_CDINFO.DBF";
  fs::rename(details, details + ".away");
  checkSummary();
  fs::rename(details + ".away", details);
}

TEST_F(FindOutput, ExitStatusesAndArguments) {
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
      {"--size 12q '*'", 2, "--size 12q has an unknown unit"},
      {"--size +1G --size -1M '*'", 2, "no size between them"},
      {"--newer yesterday '*'", 2, "--newer yesterday is neither a date"},
      {"--older 2024-02-30 '*'", 2, "--older 2024-02-30 is not a date"},
      {"--type l '*'", 2, "--type l"},
      {"--ext '' '*'", 2, "--ext is empty"},
      {"--summary --type f", 2, "takes no filter"},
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

}  // namespace
