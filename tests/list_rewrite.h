#pragma once
// A file list rewritten in place behind every reader's back: the same
// inode, its size, and its access and modification times put back. What
// the tests of the search index and the browser view do to a catalogue.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/batch_test_support.h"

namespace list_rewrite {

// A catalogue of two discs of one file each, names of one length, so that
// their lists are of one size; tables gets the lists' names without
// extension, in order.
inline void twoListsOfOneSize(batchtest::Workspace& ws, std::vector<std::string>& tables) {
  namespace fs = std::filesystem;
  ws.mapDrive('E', ws.root() + "/disc");
  ws.setup("true %DRIVE% %DISKNUM%", {"E"});
  batchtest::makeFile(ws.root() + "/disc/DOC1/AAAA1.TXT", 10, 2001, 1, 1);
  ASSERT_EQ(ws.check().exitCode, 0);
  fs::remove_all(ws.root() + "/disc/DOC1");
  batchtest::makeFile(ws.root() + "/disc/DOC2/BBBB1.TXT", 10, 2001, 1, 1);
  ASSERT_EQ(ws.check().exitCode, 0);
  const std::string lists = ws.work() + "/DISKINFO/";
  for (const auto& entry : fs::directory_iterator(lists))
    if (entry.path().extension() == ".DBF") tables.push_back(entry.path().stem().string());
  std::sort(tables.begin(), tables.end());
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(fs::file_size(lists + tables[0] + ".DBF"), fs::file_size(lists + tables[1] + ".DBF"));
}

// Copies from's bytes over to's, in place (the same inode), then puts back
// to's access and modification times.
inline void rewriteInPlace(const std::string& from, const std::string& to) {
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

}  // namespace list_rewrite
