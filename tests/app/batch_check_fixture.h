// The shared fixture of the batch check's end-to-end tests: the built
// program run in a scratch working directory over generated disc trees,
// its output read through a pipe, its tables read back through the engine.

#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "app/batch_test_support.h"
#include "tables/engine/engine.h"

namespace batchcheck {

using namespace batchtest;

// Every record of a table as its fields' raw texts, read through the engine.
inline std::vector<std::map<std::string, std::string>> readTable(const std::string& hostPath) {
  std::vector<std::map<std::string, std::string>> rows;
  std::unique_ptr<engine::Table> t;
  if (!engine::open(hostPath, {}, t).ok()) return rows;
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    std::map<std::string, std::string> row;
    for (int i = 0; i < t->fieldCount(); ++i) {
      engine::Field* f = t->field(i);
      std::string* memo = nullptr;
      if (f->isMemo() && !f->memoText(memo).ok()) memo = nullptr;
      row[f->name()] = f->isMemo() ? (memo ? *memo : "") : std::string(f->ptr(), f->length());
    }
    rows.push_back(row);
  }
  (void)t->close();
  return rows;
}

inline std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The order in which a depth-first walk meets the files under root, as the
// host lists each directory: (path from the root with backslashes, name).
inline void walk(const std::string& root, const std::string& dosPath,
                 std::vector<std::pair<std::string, std::string>>& files,
                 std::vector<std::string>& dirs) {
  dirs.push_back(dosPath);
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;
    if (entry.is_directory())
      walk(entry.path().string(), dosPath + name + "\\", files, dirs);
    else
      files.emplace_back(dosPath, name);
  }
}

// The lines before the drive whose disc is missing (E Disk 3), then its
// warning (the cause follows; openDrive's own tests check it), then drive F
// verified.
inline void expectEndsWithMissingDiscThenF(std::vector<std::string> got,
                                           const std::vector<std::string>& before,
                                           const std::string& output) {
  while (!got.empty() && got.back().empty()) got.pop_back();
  ASSERT_GT(got.size(), before.size()) << output;
  EXPECT_EQ(std::vector<std::string>(got.begin(),
                                     got.begin() + static_cast<std::ptrdiff_t>(before.size())),
            before)
      << output;
  EXPECT_EQ(got[before.size()].rfind(
                "Checking drive E Disk 3 WARNING: cannot verify - Cannot find E:\\*.* (", 0),
            0u)
      << output;
  EXPECT_EQ(got.back().rfind("Checking drive F - verified.", 0), 0u) << output;
}

class BatchCheck : public ::testing::Test {
 protected:
  Workspace ws;

  std::string switchScript() {
    std::string script = ws.root() + "/switch.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "echo \"$1 $2\" >> " +
                                 ws.root() +
                                 "/switch.log\n"
                                 "ln -sfn " +
                                 ws.root() + "/changer-$2 " + ws.root() + "/drive-$1\n";
    return "sh " + script + " %DRIVE% %DISKNUM%";
  }

  std::string file(const std::string& name) const {
    std::ifstream in(ws.root() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// (PATH, FILENAME) of every record, blanks trimmed.
inline std::multiset<std::pair<std::string, std::string>> listedFiles(const std::string& table) {
  std::multiset<std::pair<std::string, std::string>> result;
  for (auto& row : readTable(table))
    result.emplace(trimRight(row["PATH"]), trimRight(row["FILENAME"]));
  return result;
}

// A disc of n files in one directory.
inline std::string makeDisc(const Workspace& ws, const std::string& name, int n) {
  std::string disc = ws.root() + "/" + name;
  for (int f = 0; f < n; ++f)
    makeFile(disc + "/" + name.substr(name.size() - 1) + std::to_string(f) + ".TXT", 1, 2012, 1, 1);
  return disc;
}

}  // namespace batchcheck
