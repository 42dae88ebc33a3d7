#pragma once
// For the shelf commands' tests: the programs run in a scratch catalogue
// (app/batch_test_support.h), tiny disc images made in a moment, and the
// catalogue's consistency as every program relies on it.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/batch_test_support.h"
#include "disc_images.h"

namespace shelftest {

using namespace batchtest;
using disc_images::TinyIso;

// The records of a table as dbfdump --csv prints them: RECNO, DELETED, then
// the fields, quotes taken off.
inline std::vector<std::vector<std::string>> tableRows(const Workspace& ws,
                                                       const std::string& table) {
  std::string text = ws.run(quote(binary("dbfdump")) + " --csv " + quote(table)).output;
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

// NDXFILE of the catalogue's live records (RECNO, DELETED, ROOTDIR, NDXFILE).
inline std::vector<std::string> catalogueNames(const Workspace& ws) {
  std::vector<std::string> names;
  for (const auto& row : tableRows(ws, "CTL/_CDNDX.DBF"))
    if (row.size() == 4 && row[1].empty() && !row[3].empty()) names.push_back(row[3]);
  return names;
}

// The file lists in DISKINFO (CD*.DBF), and every file beginning with "~".
inline std::vector<std::string> fileLists(const Workspace& ws, bool leftovers = false) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const char* directory : {"", "_FOLDERS/"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(ws.work() + "/DISKINFO/" + directory, ignored)) {
      std::string name = entry.path().filename();
      bool list = *directory == '\0' && name.starts_with("CD") && name.ends_with(".DBF");
      if (leftovers ? name.starts_with("~") : list) names.push_back(directory + name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What is wrong with the catalogue, or "": every file list is named by
// exactly one live catalogue record and no live record names a list twice
// (a record without its list is a disc to be indexed again), and the
// search index answers as reading every list does.
inline std::string inconsistency(const Workspace& ws) {
  std::map<std::string, int> named;
  for (const std::string& name : catalogueNames(ws)) ++named[name];
  for (const auto& [name, count] : named)
    if (count > 1) return name + " is named by " + std::to_string(count) + " catalogue records";
  for (const std::string& list : fileLists(ws))
    if (named.count(list) == 0) return list + " is named by no catalogue record";
  ToolRun indexed = tool(ws, "cdindex-find", "--csv --glob '*'");
  ToolRun read = tool(ws, "cdindex-find", "--csv --glob '*' --no-index");
  if (indexed.out != read.out || indexed.status != read.status)
    return "the search index answers otherwise:\n" + indexed.out + "against\n" + read.out;
  return "";
}

// The live records of the disc details: NDXFILE, LABEL, ..., FILES at 3.
inline std::vector<std::vector<std::string>> liveDetails(const Workspace& ws,
                                                         const std::string& list) {
  std::vector<std::vector<std::string>> found;
  for (auto& row : tableRows(ws, "CTL/_CDINFO.DBF"))
    if (row.size() > 5 && row[1].empty() && row[2] == list)
      found.emplace_back(row.begin() + 2, row.end());
  return found;
}

// The FILENAMEs of a file list, sorted.
inline std::vector<std::string> listedNames(const Workspace& ws, const std::string& list) {
  std::vector<std::string> names;
  for (const auto& row : tableRows(ws, "DISKINFO/" + list))
    if (row.size() > 2) names.push_back(row[2]);
  std::sort(names.begin(), names.end());
  return names;
}

// The root listing of the live catalogue record naming the list.
inline std::string rootListingOf(const Workspace& ws, const std::string& list) {
  for (const auto& row : tableRows(ws, "CTL/_CDNDX.DBF"))
    if (row.size() == 4 && row[1].empty() && row[3] == list) return row[2];
  return "";
}

inline std::vector<std::string> changerNames(const Workspace& ws) {
  std::vector<std::string> names;
  for (const auto& row : tableRows(ws, "CTL/_MDC.DBF"))
    if (row.size() == 5) names.push_back(row[4]);
  return names;
}

// A disc image of a moment's making: in its root the file named (with
// root.size bytes) and the directory FILES with the files given; every
// record dated 2000-06-15 12:30:00.
struct TinyDisc {
  std::string rootFile = "DISC.TXT";
  std::uint32_t rootSize = 1;
  std::vector<std::string> files = {"A.TXT", "B.TXT"};
  bool loop = false;  // FILES holds a directory that is the root again
};

inline void makeTinyDisc(const std::string& path, const TinyDisc& disc) {
  TinyIso iso;
  std::vector<TinyIso::Record> below;
  std::uint32_t data = 40;
  for (const std::string& name : disc.files) below.push_back({name + ";1", data++, 10, false});
  if (disc.loop) below.push_back({"AGAIN", TinyIso::kRoot, 2048, true});
  iso.directory(30, TinyIso::kRoot, below);
  iso.directory(TinyIso::kRoot, TinyIso::kRoot,
                {{disc.rootFile + ";1", 39, disc.rootSize, false}, {"FILES", 30, 2048, true}});
  iso.reserve(data + 1);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  disc_images::writeFile(path, iso.image());
}

}  // namespace shelftest
