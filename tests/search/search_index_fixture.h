// The shared fixture of the search index's tests: file lists written here
// byte by byte, the index built and updated over them, and every answer
// compared with what reading the lists themselves gives.

#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "directory_settled.h"
#include "layout/catalogue_layout.h"
#include "layout/file_list_layout.h"
#include "lists/whole_list.h"
#include "platform/case_fold.h"
#include "platform/cp437.h"
#include "platform/faulty_file_system.h"
#include "scratch_dir.h"
#include "search/file_format.h"
#include "search/search_index.h"

namespace searchtest {

namespace fs = std::filesystem;

struct Row {
  std::string name, path, size, date;
  bool deleted = false;
};

// (list, record, name, path, size, date) as a search sees a record.
using Seen =
    std::tuple<std::string, std::uint32_t, std::string, std::string, std::string, std::string>;

// A file list as the batch check writes it (fields FILENAME C12, PATH C45,
// SIZE N8, DATE D8), without its index.
inline void writeList(const std::string& path, const std::vector<Row>& rows) {
  std::string header(32, '\0');
  header[0] = 0x03;
  std::uint32_t count = static_cast<std::uint32_t>(rows.size());
  std::uint16_t headerLength = 32 + 4 * 32 + 1, recordLength = 1 + 12 + 45 + 8 + 8;
  std::memcpy(&header[4], &count, 4);
  std::memcpy(&header[8], &headerLength, 2);
  std::memcpy(&header[10], &recordLength, 2);
  const std::pair<const char*, std::pair<char, int>> fields[] = {
      {"FILENAME", {'C', 12}}, {"PATH", {'C', 45}}, {"SIZE", {'N', 8}}, {"DATE", {'D', 8}}};
  for (const auto& [name, typeAndWidth] : fields) {
    std::string field(32, '\0');
    std::memcpy(&field[0], name, std::strlen(name));
    field[11] = typeAndWidth.first;
    field[16] = static_cast<char>(typeAndWidth.second);
    header += field;
  }
  header += '\x0D';
  auto padded = [](std::string text, size_t width, bool right) {
    text = text.substr(0, width);
    return right ? std::string(width - text.size(), ' ') + text
                 : text + std::string(width - text.size(), ' ');
  };
  for (const Row& row : rows)
    header += (row.deleted ? "*" : " ") + padded(row.name, 12, false) +
              padded(row.path, 45, false) + padded(row.size, 8, true) + padded(row.date, 8, false);
  header += '\x1A';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
}

inline std::vector<Row> randomRows(unsigned seed, size_t count) {
  std::mt19937 random(seed);
  const char* words[] = {"setup", "README", "Holiday",  "track",
                         "DSC",   "report", "\x84rger", "caf\x82"};
  const char* extensions[] = {".EXE", ".txt", ".JPG", ".mp3", "."};
  std::vector<Row> rows;
  for (size_t i = 0; i < count; ++i) {
    Row row;
    row.name = std::string(words[random() % 8]) + std::to_string(random() % 100) +
               extensions[random() % 5];
    row.path = i % 7 == 0 ? "\\" : "\\DIR" + std::to_string(i / 40) + "\\Sub\\";
    row.size = std::to_string(random() % 100000);
    row.date = "19990101";
    row.deleted = random() % 13 == 0;
    rows.push_back(row);
  }
  return rows;
}

class SearchIndex : public ::testing::Test {
 protected:
  void SetUp() override { lists_ = scratch_.dir("DISKINFO"); }

  std::string list(const std::string& name) const { return lists_ + "/" + name; }

  void addList(const std::string& name, unsigned seed, size_t count) {
    writeList(list(name), randomRows(seed, count));
  }

  bool update(search::UpdateReport* out = nullptr,
              platform::FileSystem& files = platform::hostFileSystem(),
              search::PreparedList* prepared = nullptr) {
    search::UpdateReport report;
    std::string why;
    search::UpdateOptions options;
    options.lockWaitMillis = 1000;
    options.prepared = prepared;
    options.files = &files;
    bool ok = search::updateIndex(lists_, options, report, why);
    if (out) *out = report;
    return ok;
  }

  // The batch check's way: the list's segment built from its records as
  // they are written, then the list written.
  std::unique_ptr<search::PreparedList> prepare(
      const std::string& name, std::vector<Row> rows,
      platform::FileSystem& files = platform::hostFileSystem()) {
    auto prepared = std::make_unique<search::PreparedList>(lists_, name, files);
    std::uint32_t number = 0;
    for (Row& row : rows) {
      row.deleted = false;  // a new list has none
      std::string fields[2] = {row.name.substr(0, 12), row.path.substr(0, 45)};
      std::string size = std::string(8 - row.size.size(), ' ') + row.size;
      search::Record record;
      record.number = ++number;
      record.name = fields[0];
      record.path = fields[1];
      record.size = size;
      record.date = row.date;
      record.nameWidth = 12;
      record.pathWidth = 45;
      // An older list's whole values: its columns read back.
      std::string wholeName = fileNameReadBack(fields[0]);
      std::string wholePath = platform::cp437ToUtf8(fields[1]);
      std::replace(wholePath.begin(), wholePath.end(), '\\', '/');
      record.wholeName = wholeName;
      record.wholePath = wholePath;
      record.bytes = std::nullopt;
      if (auto n = lists::storedNumber(size); n && *n >= 0)
        record.bytes = static_cast<std::uint64_t>(*n);
      prepared->add(record);
    }
    writeList(list(name), rows);
    return prepared;
  }

  // Every entry of every list, read by the index where it covers the list
  // and from the list otherwise, keeping those whose whole path + name,
  // case-folded, holds every literal (UTF-8).
  std::set<Seen> search(const std::vector<std::string>& literals, bool viaIndex,
                        size_t* covered = nullptr) {
    std::set<Seen> seen;
    search::Index index;
    std::string why;
    bool open = viaIndex && index.open(lists_, why);
    std::vector<std::string> folded;
    for (const std::string& literal : literals) folded.push_back(platform::foldedUtf8(literal));
    if (open) index.narrow(search::trigramsOf(folded));
    if (covered) *covered = 0;
    for (const auto& entry : fs::directory_iterator(lists_)) {
      std::string name = entry.path().filename().string();
      if (!isFileListName(name)) continue;
      auto take = [&](const search::Record& r) {
        if (r.folder) return;
        std::string text =
            platform::foldedUtf8(std::string(r.wholePath) + std::string(r.wholeName));
        for (const std::string& literal : folded)
          if (text.find(literal) == std::string::npos) return;
        seen.emplace(name, r.number, r.name, r.path, r.size, r.date);
      };
      if (open)
        if (auto place = index.covering(name)) {
          index.read(*place, take);
          if (covered) ++*covered;
          continue;
        }
      std::string problem;
      bool begun;
      search::readFileList(
          entry.path().string(), [](const search::ListStamp&) {}, take, problem, begun);
    }
    return seen;
  }

  bool addAndUpdate(int round, bool prepared, platform::FileSystem& files);

  // The index answers every query as the lists do.
  void expectAgrees(const char* when) {
    SCOPED_TRACE(when);
    for (const auto& literals : std::vector<std::vector<std::string>>{{},
                                                                      {"setup"},
                                                                      {"HOLIDAY1"},
                                                                      {"\x8erger"},
                                                                      {"CAF\x90"},
                                                                      {"dir1\\s"},
                                                                      {"zzzz"},
                                                                      {"track", ".mp3"},
                                                                      {"ME."}})
      EXPECT_EQ(search(literals, true), search(literals, false)) << literals.size();
  }

  ScratchDir scratch_;
  std::string lists_;
};

// Each round adds a list, from its table or prepared as the batch check
// does (through files), and brings the index up to date; true when the
// update succeeded.
inline bool SearchIndex::addAndUpdate(int round, bool prepared, platform::FileSystem& files) {
  char name[32];
  std::snprintf(name, sizeof name, "CD%06d.DBF", 100 + round);
  std::vector<Row> rows = randomRows(200u + static_cast<unsigned>(round), 150);
  if (!prepared) {
    writeList(list(name), rows);
    return update(nullptr, files);
  }
  auto list = prepare(name, rows, files);
  list->seal();
  return update(nullptr, files, list.get());
}

}  // namespace searchtest
