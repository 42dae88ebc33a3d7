// cdindex-find after a file list was rewritten in place behind the search
// index's back with its size and modification time put back: the list's
// new content is what a search answers, never what the index holds of it.

#include "list_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace batchtest;
using namespace list_rewrite;

struct Answer {
  std::string out, err;
  int status = -1;
};

Answer find(const Workspace& ws, const std::string& arguments) {
  std::string out = ws.root() + "/out", err = ws.root() + "/err";
  Answer answer;
  answer.status = ws.run("sh -c " + quote(quote(binary("cdindex-find")) + " " + arguments + " >" +
                                          quote(out) + " 2>" + quote(err)))
                      .exitCode;
  std::ifstream o(out), e(err);
  answer.out.assign(std::istreambuf_iterator<char>(o), {});
  answer.err.assign(std::istreambuf_iterator<char>(e), {});
  return answer;
}

TEST(ListRewrittenInPlace, IsAnsweredFromTheListNeverFromTheStaleIndex) {
  Workspace ws;
  std::vector<std::string> tables;  // without extension, in order
  ASSERT_NO_FATAL_FAILURE(twoListsOfOneSize(ws, tables));
  const std::string lists = ws.work() + "/DISKINFO/";
  ASSERT_EQ(find(ws, "--update-index").status, 0);
  Answer covered = find(ws, "--count AAAA1.TXT");
  ASSERT_EQ(covered.out, "1\n");
  ASSERT_EQ(covered.err, "");  // answered through the index

  // The first disc's list now holds the second disc's file.
  for (const char* extension : {".DBF", ".FPT", ".CDX"})
    rewriteInPlace(lists + tables[1] + extension, lists + tables[0] + extension);

  // Each kind of search, through the index and without it, answers from
  // the lists as they are now.
  const std::pair<const char*, const char*> cases[] = {{"AAAA1.TXT", "0\n"},
                                                       {"BBBB1.TXT", "2\n"},
                                                       {"--contains AAAA", "0\n"},
                                                       {"--glob 'B*1.TXT'", "2\n"},
                                                       {"--regex '^[AB]{4}1'", "2\n"}};
  for (const auto& [query, count] : cases) {
    SCOPED_TRACE(query);
    Answer indexed = find(ws, std::string("--csv ") + query);
    Answer read = find(ws, std::string("--csv --no-index ") + query);
    EXPECT_EQ(indexed.out, read.out);
    EXPECT_EQ(indexed.status, read.status);
    EXPECT_EQ(find(ws, std::string("--count ") + query).out, count);
    EXPECT_NE(indexed.err.find("does not cover 1 file list"), std::string::npos) << indexed.err;
  }
  // The next update reads the list again: the index answers alone.
  ASSERT_EQ(find(ws, "--update-index").status, 0);
  Answer updated = find(ws, "--count BBBB1.TXT");
  EXPECT_EQ(updated.out, "2\n");
  EXPECT_EQ(updated.err, "");
}

}  // namespace
