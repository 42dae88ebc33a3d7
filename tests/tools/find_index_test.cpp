// cdindex-find through the search index: the same answers as reading every
// list, lists changed behind the index's back, a damaged index.

#include <gtest/gtest.h>

#include "index_damage.h"
#include "tools/find_tool_fixture.h"

namespace {

using namespace batchtest;
using namespace findtest;

class FindIndex : public FindTool {};

const std::vector<const char*> kSearches = {"'SETUP*'", "--contains eadm", "--glob '*.ini'",
                                            "--regex 'DATA[0-9]'", "--duplicates"};

// Every kind of search, in every format, through the search index and by
// reading every list: the same output, and no warning from the index the
// batch check keeps.
TEST_F(FindIndex, TheSearchIndexAnswersAsReadingEveryListDoes) {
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

TEST_F(FindIndex, ListsChangedBehindTheIndex) {
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  std::string lists = copy.work() + "/DISKINFO/";
  ASSERT_EQ(tables.size(), 3u);
  // A copy has new times: every list is new to the index until it is
  // brought up to date.
  expectSameAsReading(copy, kSearches, "does not cover 3 file lists", "copied");
  Run update = find("--update-index", copy);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.out.find("3 file lists added"), std::string::npos) << update.out;
  expectSameAsReading(copy, kSearches, "", "updated");
  // The update stamped the directory: a search stats only the lists the
  // index names, and one rewritten in place is still noticed.
  fs::copy_file(lists + tables[0] + ".DBF", lists + tables[2] + ".DBF",
                fs::copy_options::overwrite_existing);
  fs::copy_file(lists + tables[0] + ".CDX", lists + tables[2] + ".CDX",
                fs::copy_options::overwrite_existing);
  expectSameAsReading(copy, kSearches, "does not cover 1 file list", "rewritten in place");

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
  expectSameAsReading(copy, kSearches, "does not cover 2 file lists", "changed behind its back");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSameAsReading(copy, kSearches, "", "updated again");
  // A list named beyond ASCII: the index holds it by its name in the
  // directory (UTF-8), the search knows it in code page 437.
  fs::rename(lists + "CD000099.DBF", lists + "CDÉ00099.DBF");
  fs::rename(lists + "CD000099.FPT", lists + "CDÉ00099.FPT");
  fs::rename(lists + "CD000099.CDX", lists + "CDÉ00099.CDX");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSameAsReading(copy, kSearches, "", "a list named beyond ASCII");
}

// A damaged index is not used, with a warning, until the next update
// makes it anew.
TEST_F(FindIndex, ADamagedIndexIsNotUsed) {
  Workspace copy;
  std::string lists = copy.work() + "/DISKINFO/";
  ASSERT_EQ(copyCatalogue(copy).size(), 3u);
  ASSERT_EQ(find("--update-index", copy).status, 0);
  expectSameAsReading(copy, kSearches, "", "updated");

  // The manifest, a segment cut short, a segment gone.
  std::string index = lists + "_SEARCH/";
  {
    std::fstream file(index + "INDEX", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(12);
    file.put('\x55');
  }
  expectSameAsReading(copy, kSearches, "search index not used (the manifest is damaged)",
                      "manifest damaged");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSameAsReading(copy, kSearches, "", "rebuilt");
  std::string segment;
  for (const auto& entry : fs::directory_iterator(index))
    if (entry.path().extension() == ".SEG") segment = entry.path().string();
  fs::resize_file(segment, fs::file_size(segment) - 100);
  expectSameAsReading(copy, kSearches, "search index not used", "segment cut short");
  fs::remove(segment);
  expectSameAsReading(copy, kSearches, "search index not used", "segment gone");
  fs::remove_all(index);
  expectSameAsReading(copy, kSearches, "no search index yet", "index gone");
  EXPECT_EQ(find("--update-index", copy).status, 0);
  expectSameAsReading(copy, kSearches, "", "made anew");
  // A block damaged midway, found only when a search reads it: read ahead
  // on another thread or not, the lists before it come from the index and
  // the rest from their tables, with one warning.
  ASSERT_TRUE(index_damage::damageBlockMidway(index));
  expectSameAsReading(copy, {"'*'", "--glob '*'"}, "search index not used", "a block damaged");
  EXPECT_EQ(find("--update-index --no-index", copy).status, 2);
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

}  // namespace
