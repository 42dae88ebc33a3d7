// cdindex-find after a file list was rewritten in place behind the search
// index's back with its size and modification time put back: the list's
// new content is what a search answers, never what the index holds of it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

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

// Copies from's bytes over to's, in place (the same inode), then puts back
// to's access and modification times.
void rewriteInPlace(const std::string& from, const std::string& to) {
  struct stat before;
  ASSERT_EQ(::stat(to.c_str(), &before), 0) << to;
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0) << to;
  struct stat after;
  ASSERT_EQ(::stat(to.c_str(), &after), 0) << to;
  ASSERT_EQ(after.st_ino, before.st_ino) << to;
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << to;
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << to;
}

TEST(ListRewrittenInPlace, IsAnsweredFromTheListNeverFromTheStaleIndex) {
  Workspace ws;
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  // Two discs of one file each, names of one length: lists of one size.
  makeFile(ws.root() + "/disc/DOC1/AAAA1.TXT", 10, 2001, 1, 1);
  ASSERT_EQ(ws.check().exitCode, 0);
  fs::remove_all(ws.root() + "/disc/DOC1");
  makeFile(ws.root() + "/disc/DOC2/BBBB1.TXT", 10, 2001, 1, 1);
  ASSERT_EQ(ws.check().exitCode, 0);
  const std::string lists = ws.work() + "/DISKINFO/";
  std::vector<std::string> tables;  // without extension, in order
  for (const auto& entry : fs::directory_iterator(lists))
    if (entry.path().extension() == ".DBF") tables.push_back(entry.path().stem().string());
  std::sort(tables.begin(), tables.end());
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(fs::file_size(lists + tables[0] + ".DBF"), fs::file_size(lists + tables[1] + ".DBF"));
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
