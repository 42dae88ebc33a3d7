// The shared fixture of cdindex-find's end-to-end tests: the batch check
// indexes generated disc trees once per suite, then each case runs the tool
// and compares its answer with a scan of the trees done here (whole names,
// files and folders). CSV and JSON
// output are read back by Python's csv and json modules.

#pragma once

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

namespace findtest {

using namespace batchtest;

// One file as the tool shows it: slots, path + name, size, date.
struct Shown {
  std::string disc, slots, file, size, date;
  bool operator<(const Shown& o) const {
    return std::tie(slots, file, size, disc) < std::tie(o.slots, o.file, o.size, o.disc);
  }
};

// A whole name as shown: control characters as their glyphs.
inline std::string visible(const std::string& utf8) {
  std::string text;
  for (char byte : utf8) {
    auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F)
      platform::appendUtf8(text, platform::cp437Glyph(c));
    else
      text += byte;
  }
  return text;
}

// A file or folder on a disc: its folder's whole path ("/DOCS/"), its whole
// name, its size (a folder's: everything below it).
struct TreeFile {
  std::string slots, path, name;
  unsigned long long size;
  bool folder = false;
};

inline constexpr const char* kParser = R"(
import csv, json, sys
mode, path = sys.argv[1], sys.argv[2]
rows = []
if mode == "csv":
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        for r in reader:
            slash = "/" if r["type"] == "folder" else ""
            rows.append([r["disc"], r["slots"], r["path"] + r["name"] + slash, r["size"], r["date"]])
else:
    with open(path, encoding="utf-8") as f:
        for line in f:
            o = json.loads(line)
            slash = "/" if o["type"] == "folder" else ""
            size = "" if o["size"] is None else str(o["size"])
            rows.append([o["disc"], " ".join(o["slots"]), o["path"] + o["name"] + slash, size, o["date"]])
sys.stdout.write("".join("\x1f".join(r) + "\n" for r in rows))
)";

// Makes every file list of a catalogue one written before the whole names:
// the suite's four fields alone (they come first), no memo file, no folders
// table. The FILENAME index still fits: the records keep their numbers.
// (The search index is then brought up to date.)
inline constexpr const char* kOlderLists = R"(
import glob, os, shutil, struct, sys
work = sys.argv[1]
for path in glob.glob(os.path.join(work, "DISKINFO", "CD*.DBF")):
    data = open(path, "rb").read()
    count, header, length = struct.unpack("<IHH", data[4:12])
    fields = [data[32 + 32 * i: 64 + 32 * i] for i in range(4)]
    widths = [f[16] for f in fields]
    kept = 1 + sum(widths)
    out = bytearray(data[:32])
    out[0] = 0x03
    struct.pack_into("<IHH", out, 4, count, 32 + 32 * 4 + 1, kept)
    for f in fields:
        out += f
    out += b"\r"
    for r in range(count):
        at = header + r * length
        out += data[at: at + kept]
    out += b"\x1a"
    open(path, "wb").write(out)
    os.remove(path[:-4] + ".FPT")
shutil.rmtree(os.path.join(work, "DISKINFO", "_FOLDERS"), ignore_errors=True)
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
      scanTree(root + "/disc" + std::to_string(disc), "/", slot);
  }

  static void TearDownTestSuite() {
    delete ws_;
    ws_ = nullptr;
    tree_.clear();
  }

  // Every file and folder below directory; the total size of its files.
  static unsigned long long scanTree(const std::string& directory, const std::string& path,
                                     const std::string& slots) {
    unsigned long long total = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
      std::string name = entry.path().filename().string();
      if (entry.is_directory()) {
        unsigned long long below = scanTree(entry.path().string(), path + name + "/", slots);
        tree_.push_back({slots, path, name, below, true});
        total += below;
        continue;
      }
      tree_.push_back({slots, path, name, fs::file_size(entry.path())});
      total += tree_.back().size;
    }
    return total;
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

  static void makeOlderLists(const Workspace& ws) {
    std::string script = ws.root() + "/older.py";
    std::ofstream(script) << kOlderLists;
    RunResult result = ws.run("python3 " + quote(script) + " " + quote(ws.work()));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The search index read them again.
    Run update = find("--update-index", ws);
    ASSERT_EQ(update.status, 0) << update.err;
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
        result.emplace(f.slots, visible(f.path + f.name) + (f.folder ? "/" : ""),
                       std::to_string(f.size));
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
  // Each search as reading every list answers it, through the index of
  // the catalogue in ws, with the warning expected (empty: none).
  static void expectSameAsReading(const Workspace& ws, const std::vector<const char*>& searches,
                                  const std::string& warning, const char* when) {
    SCOPED_TRACE(when);
    for (const char* arguments : searches) {
      Run indexed = find(std::string("--csv ") + arguments, ws);
      Run read = find(std::string("--csv --no-index ") + arguments, ws);
      EXPECT_EQ(indexed.out, read.out) << arguments;
      EXPECT_EQ(indexed.status, read.status) << arguments;
      if (warning.empty())
        EXPECT_EQ(indexed.err, "") << arguments;
      else
        EXPECT_NE(indexed.err.find(warning), std::string::npos) << arguments << ": " << indexed.err;
      EXPECT_LE(lines(indexed.err).size(), 1u) << indexed.err;
    }
  }

  static inline Workspace* ws_ = nullptr;
  static inline std::vector<TreeFile> tree_;
};

inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline bool globMatch(const char* pattern, const std::string& text) {
  return fnmatch(pattern, text.c_str(), FNM_CASEFOLD) == 0;
}

inline bool regexMatch(const char* pattern, const std::string& text, bool icase) {
  auto flags = std::regex::extended | (icase ? std::regex::icase : std::regex::flag_type{});
  return std::regex_search(text, std::regex(pattern, flags));
}

}  // namespace findtest
