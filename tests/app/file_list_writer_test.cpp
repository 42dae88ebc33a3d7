// The file list and its folders written from a drive tree held in memory:
// the whole entries beside the suite's fields, and a walk whose reads fail
// or that is asked to stop. Its lines go to an output of its own (no
// screen).
#include "app/file_list_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "app/file_list_reading.h"
#include "app/recording_output.h"
#include "app/stop_point.h"
#include "scratch_dir.h"
#include "search/search_index.h"
#include "tables/engine/engine.h"

namespace {

using drives::DriveEntry;

DriveEntry file(const std::string& name) {
  return {name, name, 1, 946728000, false, false};
}
DriveEntry directory(const std::string& name) {
  return {name, name, 0, 946728000, true, false};
}

// The files below a directory, at any depth (directories not counted).
std::size_t filesBelow(const std::string& directory) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
    if (!entry.is_directory()) ++files;
  return files;
}

// Directories by their host path ("" for the root); a directory listed in
// failing gives its entries and then the failure, as a read error part way
// through a scratched disc's directory would. Stops are asked for on
// entering the directory named in stopAt.
class MemoryTree : public drives::DriveTree {
 public:
  std::map<std::string, std::vector<DriveEntry>> directories;
  std::map<std::string, std::string> failing;
  std::string stopAt;
  std::string throwAt;            // a directory whose listing raises an error
  std::set<std::string> refused;  // directories that cannot be entered
  std::size_t deepest = 0;

  platform::Result<void> list(std::vector<DriveEntry>& entries) override {
    if (!throwAt.empty() && current() == throwAt) throw std::runtime_error("listing failed");
    entries = directories[current()];
    auto failure = failing.find(current());
    if (failure == failing.end()) return {};
    return platform::failure(failure->second);
  }
  platform::Result<void> enter(const DriveEntry& entry) override {
    if (refused.count(current() + "/" + entry.hostName) != 0)
      return platform::failure("permission denied");
    path_.push_back(entry.hostName);
    deepest = std::max(deepest, path_.size());
    if (current() == stopAt) platform::requestStop(SIGINT);
    return {};
  }
  void leave() override { path_.pop_back(); }
  std::int64_t rootModified() const override { return 1234567890; }

 private:
  std::string current() const {
    std::string text;
    for (const auto& part : path_) text += "/" + part;
    return text;
  }
  std::vector<std::string> path_;
};

class FileListWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.enter();
    std::filesystem::create_directory("DISKINFO");
    tree.directories[""] = {file("A.TXT"), directory("BAD"), file("B.TXT")};
    tree.directories["/BAD"] = {file("KEPT.TXT"), directory("SUB")};
    tree.directories["/BAD/SUB"] = {file("DEEP.TXT")};
  }
  void TearDown() override { platform::clearStopRequest(); }

  std::vector<std::string> names(const char* table) {
    std::vector<std::string> result;
    std::unique_ptr<engine::Table> t;
    if (!engine::open(table, {}, t).ok()) return result;
    for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
      engine::Field* f = t->field("FILENAME");
      std::string name(f->ptr(), f->length());
      result.push_back(name.substr(0, name.find(' ')));
    }
    (void)t->close();
    return result;
  }
  RecordingOutput output;
  ScratchDir scratch;
  MemoryTree tree;
};

TEST_F(FileListWriter, ADirectoryReadOnlyInPartKeepsWhatWasReadAndSaysWhy) {
  tree.failing["/BAD"] = "input/output error";
  indexDisc("DISKINFO\\CD000007.DBF", 'E', tree, output);
  EXPECT_EQ(names("DISKINFO/CD000007.DBF"),
            (std::vector<std::string>{"A.TXT", "KEPT.TXT", "DEEP.TXT", "B.TXT"}));
  EXPECT_NE(output.text.find("Indexing E:\\BAD\\\nCannot read E:\\BAD\\ (input/output error)\n"
                             "Indexing E:\\BAD\\SUB\\"),
            std::string::npos)
      << output.text;
}

// A stop part way through: Stopped leaves indexDisc, the temporary list is
// gone and no file list takes its place.
TEST_F(FileListWriter, AStopRemovesTheUnfinishedListQuietly) {
  tree.stopAt = "/BAD/SUB";
  EXPECT_THROW(indexDisc("DISKINFO\\CD000007.DBF", 'E', tree, output), Stopped);
  EXPECT_EQ(filesBelow("DISKINFO"), 0u);
  EXPECT_EQ(output.text.find("Error"), std::string::npos) << output.text;
}

// A tree deeper than 1,000 levels: the walk goes down 1,000 levels (on a
// stack of its own, however deep the tree), names the directory it does not
// enter, and lists everything above it.
TEST_F(FileListWriter, DirectoriesBelowAThousandLevelsAreNotEntered) {
  std::string path;
  for (int level = 0; level <= 1005; ++level) {
    tree.directories[path] = {file("F.TXT"), directory("D")};
    path += "/D";
  }
  indexDisc("DISKINFO\\CD000007.DBF", 'E', tree, output);
  EXPECT_EQ(tree.deepest, 1000u);
  EXPECT_EQ(names("DISKINFO/CD000007.DBF").size(), 1001u);
  EXPECT_NE(output.text.find("\nCannot read E:\\D\\D\\"), std::string::npos) << output.text;
}

// An error raised while the drive is read (on the walk's own thread) reaches
// the caller as it was raised, and no list is left behind.
TEST_F(FileListWriter, AnErrorWhileReadingReachesTheCaller) {
  tree.throwAt = "/BAD/SUB";
  EXPECT_THROW(indexDisc("DISKINFO\\CD000007.DBF", 'E', tree, output), std::runtime_error);
  EXPECT_EQ(filesBelow("DISKINFO"), 0u);
}

}  // namespace

namespace {

DriveEntry entry(const std::string& hostName, std::uint64_t size, std::int64_t modified,
                 bool isDirectory = false) {
  return {drives::dosEntryName(hostName), hostName, size, modified, isDirectory, false};
}

// Each record keeps the entry as the drive holds it beside the suite's four
// fields, which stay exactly as the suite writes them; NAME only where
// FILENAME does not give the name back.
TEST(WholeEntries, StandBesideTheSuitesFields) {
  ScratchDir scratch;
  scratch.enter();
  std::filesystem::create_directory("DISKINFO");
  const std::string name70(66, 'n');
  const std::string name200 = std::string(190, 'w') + ".long.text";
  const std::int64_t noon2000 = 946728000;  // 2000-01-01 12:00 UTC: the same day in any zone
  struct Case {
    std::string hostName;
    std::uint64_t size;
    std::int64_t modified;
    std::string suite;  // the record's first 74 bytes but DATE
    std::string name;   // NAME
    std::string bytes, mtime;
  };
  const std::vector<Case> cases = {
      {"README", 10, noon2000, "README.     ", "", "10", "946728000"},
      {"Makefile", 0, noon2000, "Makefile.   ", "", "0", "946728000"},
      {"x.", 1, noon2000, "x.          ", "x.", "1", "946728000"},
      {".bashrc", 2, noon2000, ".bashrc     ", "", "2", "946728000"},
      {"r\xC3\xA9sum\xC3\xA9.txt", 3, noon2000, "r\x82sum\x82.txt  ", "", "3", "946728000"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", 4, noon2000, "???.txt     ",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "4", "946728000"},  // 日本語
      {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg", 5, noon2000, "????.jpg    ",
       "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg", "5", "946728000"},  // Фото
      {"\xCE\xA9 cafe\xCC\x81.txt", 6, noon2000, "\xEA cafe?.txt ", "\xCE\xA9 cafe\xCC\x81.txt",
       "6", "946728000"},  // Ω, e and a combining acute
      {name70 + ".txt", 7, noon2000, name70.substr(0, 12), name70 + ".txt", "7", "946728000"},
      {name200, 8, noon2000, name200.substr(0, 12), name200, "8", "946728000"},
      {" lead.txt", 9, noon2000, " lead.txt   ", " lead.txt", "9", "946728000"},
      {"a:b.txt", 10, noon2000, "a_b.txt     ", "a:b.txt", "10", "946728000"},
      {"bad\xFF.txt", 11, noon2000, "bad\xFF.txt    ", "bad\xEF\xBF\xBD.txt", "11", "946728000"},
      {"EIGHT.DIG", 99'999'999, noon2000, "EIGHT.DIG   ", "", "99999999", "946728000"},
      {"NINE.DIG", 100'000'000, noon2000, "NINE.DIG    ", "", "100000000", "946728000"},
      {"SPARSE.VOB", 5ULL << 30, noon2000, "SPARSE.VOB  ", "", "5368709120", "946728000"},
      {"OLD.TXT", 12, -631108800, "OLD.TXT     ", "", "12", "-631108800"},  // 1950
      {"FAR.TXT", 13, 100'000'000'000, "FAR.TXT     ", "", "13", ""},       // past the field
  };
  MemoryTree tree;
  auto& root = tree.directories[""];
  for (const Case& c : cases) root.push_back(entry(c.hostName, c.size, c.modified));
  // Folders: a Cyrillic one holding one of 200 characters, one read in
  // part, one that cannot be entered.
  const std::string music = "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0";  // Музыка
  const std::string deep = std::string(200, 'd');
  root.push_back(entry(music, 0, 1500000000, true));
  root.push_back(entry("partly", 0, 1500000001, true));
  root.push_back(entry("locked", 0, 1500000002, true));
  tree.directories["/" + music] = {entry("01 - Intro.flac", 1000, 1600000000),
                                   entry(deep, 0, 1600000001, true)};
  tree.directories["/" + music + "/" + deep] = {entry("track.mp3", 2000, 1600000002)};
  tree.directories["/partly"] = {entry("got.txt", 30, 1600000003)};
  tree.failing["/partly"] = "input/output error";
  tree.refused.insert("/locked");
  RecordingOutput output;
  DiscTotals totals = indexDisc("DISKINFO\\CD000007.DBF", 'E', tree, output);

  auto list = file_list_reading::readFileList(scratch / "DISKINFO/CD000007.DBF");
  EXPECT_EQ(list.fields,
            (std::vector<std::string>{"FILENAME C 12", "PATH C 45", "SIZE N 8", "DATE D 8",
                                      "NAME M 10", "FOLDER N 8", "BYTES N 20", "MTIME N 11"}));
  ASSERT_TRUE(list.foldersRead);
  ASSERT_EQ(list.files.size(), cases.size() + 3);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& f = list.files[i];
    SCOPED_TRACE(c.hostName);
    std::string size = c.size < 100'000'000 ? std::to_string(c.size) : "********";
    EXPECT_EQ(f.fileName + f.path + f.size,
              c.suite + "\\" + std::string(44, ' ') + std::string(8 - size.size(), ' ') + size);
    if (c.modified == noon2000) {
      EXPECT_EQ(f.date, "20000101");
    }
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.wholeName, c.name.empty() ? c.hostName : c.name);
    EXPECT_EQ(f.folder, "1");
    EXPECT_EQ(f.wholePath, "/");
    EXPECT_EQ(f.bytes, c.bytes);
    EXPECT_EQ(f.modified, c.mtime);
  }
  const auto& track = list.files[cases.size() + 1];
  EXPECT_EQ(track.wholeName, "track.mp3");
  EXPECT_EQ(track.wholePath, "/" + music + "/" + deep + "/");
  EXPECT_EQ(track.path, ("\\" + std::string(6, '?') + "\\" + deep).substr(0, 45));

  // The folders in the walk's order, their totals all the way down, the
  // root's stamp tying them to the list.
  ASSERT_EQ(list.folders.size(), 5u);
  std::vector<std::string> folders;
  for (const auto& f : list.folders)
    folders.push_back(std::to_string(f.parent) + " " + f.path + " " + f.files + " " +
                      f.directories + " " + f.bytes + " " + f.modified + " " + f.partial);
  std::uint64_t rootBytes = 0;
  for (const Case& c : cases) rootBytes += c.size;
  rootBytes += 1000 + 2000 + 30;
  EXPECT_EQ(folders, (std::vector<std::string>{
                         "0 / " + std::to_string(cases.size() + 3) + " 4 " +
                             std::to_string(rootBytes) + " 1234567890 F",
                         "1 /" + music + "/ 2 1 3000 1500000000 F",
                         "2 /" + music + "/" + deep + "/ 1 0 2000 1600000001 F",
                         "1 /partly/ 1 0 30 1500000001 T", "1 /locked/ 0 0 0 1500000002 T"}));
  EXPECT_EQ(totals.files, cases.size() + 3);
  EXPECT_EQ(totals.directories, 4u);
  EXPECT_EQ(totals.bytes, rootBytes);
  for (std::size_t i = 1; i < list.folders.size(); ++i) EXPECT_EQ(list.folders[i].listHash, "");

  // The folders of another writing of the list are told apart.
  root.push_back(entry("LATER.TXT", 1, noon2000));
  indexDisc("DISKINFO\\CD000008.DBF", 'E', tree, output);
  std::filesystem::copy_file(scratch / "DISKINFO/_FOLDERS/CD000008.DBF",
                             scratch / "DISKINFO/_FOLDERS/CD000007.DBF",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(file_list_reading::readFileList(scratch / "DISKINFO/CD000007.DBF").foldersRead);
}

// The search index holds each entry whole, files and folders, as the list
// gives it: built from the records as the check writes them (the prepared
// list) or read back from the tables, alike.
TEST(WholeEntries, TheSearchIndexHoldsThemAsTheListGivesThem) {
  ScratchDir scratch;
  scratch.enter();
  std::filesystem::create_directory("DISKINFO");
  const std::int64_t noon2000 = 946728000;
  MemoryTree tree;
  const std::string music = "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0";  // Музыка
  tree.directories[""] = {entry("README", 10, noon2000),
                          entry(".bashrc", 2, noon2000),
                          entry("x.", 1, noon2000),
                          entry("a:b.txt", 3, noon2000),
                          entry("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", 4, noon2000),  // 日本語
                          entry(std::string(66, 'n') + ".txt", 5, noon2000),
                          entry(std::string(190, 'w') + ".long.text", 6, noon2000),
                          entry("bad\xFF.txt", 7, noon2000),
                          entry("SPARSE.VOB", 5ULL << 30, noon2000),
                          entry("FAR.TXT", 8, 100'000'000'000),
                          entry(music, 0, 1500000000, true),
                          entry(".config", 0, 1500000001, true),
                          entry("locked", 0, 1500000002, true)};
  tree.directories["/" + music] = {entry("01 - Intro.flac", 1000, 1600000000),
                                   entry(std::string(200, 'd'), 0, 1600000001, true)};
  tree.directories["/" + music + "/" + std::string(200, 'd')] = {entry("t.mp3", 20, 1600000002)};
  tree.directories["/.config"] = {entry("settings", 30, 1600000003)};
  tree.refused.insert("/locked");
  const std::string lists = scratch / "DISKINFO";

  // Every entry the index holds for the list, and every one the list gives.
  auto shown = [](const search::Record& r) {
    auto number = [](auto value) { return value ? std::to_string(*value) : std::string("-"); };
    return std::string(r.folder ? "D " : "F ") + std::to_string(r.number) + " " +
           std::string(r.wholePath) + "|" + std::string(r.wholeName) + "|" +
           (r.wholeNameKnown ? "w" : "c") + (r.wholePathKnown ? "w" : "c") + " " + number(r.bytes) +
           " " + number(r.modified) + " " + std::to_string(r.folderRecord) + " [" +
           std::string(r.name) + "|" + std::string(r.path) + "|" + std::string(r.size) + "|" +
           std::string(r.date) + "]";
  };
  auto indexed = [&] {
    std::vector<std::string> entries;
    search::Index index;
    std::string why;
    EXPECT_TRUE(index.open(lists, why)) << why;
    auto place = index.covering("CD000007.DBF");
    if (!place) {
      ADD_FAILURE() << "the list is not covered";
      return entries;
    }
    index.read(*place, [&](const search::Record& r) { entries.push_back(shown(r)); });
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  auto update = [&](search::PreparedList* prepared) {
    search::UpdateOptions options;
    options.prepared = prepared;
    search::UpdateReport report;
    std::string why;
    EXPECT_TRUE(search::updateIndex(lists, options, report, why)) << why;
  };

  RecordingOutput output;
  search::PreparedList prepared(lists, "CD000007.DBF");
  indexDisc("DISKINFO\\CD000007.DBF", 'E', tree, output, &prepared);
  update(&prepared);
  std::vector<std::string> fromPrepared = indexed();

  std::vector<std::string> fromList;
  std::string why;
  bool begun = false;
  ASSERT_TRUE(search::readFileList(
      lists + "/CD000007.DBF", [](const search::ListStamp&) {},
      [&](const search::Record& r) { fromList.push_back(shown(r)); }, why, begun));
  std::sort(fromList.begin(), fromList.end());
  EXPECT_EQ(fromPrepared, fromList);
  ASSERT_EQ(fromList.size(), 13u + 4u) << "files and folders, the root not among them";
  auto has = [&](const std::string& text) {
    return std::any_of(fromList.begin(), fromList.end(),
                       [&](const std::string& e) { return e.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("F 9 /|SPARSE.VOB|ww 5368709120 946728000 1 [SPARSE.VOB|\\|********|20000101]"));
  EXPECT_TRUE(has("D 2 /|" + music + "|ww 1020 1500000000 1 [|||]")) << "its files' bytes";
  EXPECT_TRUE(has("D 5 /|locked|ww 0 1500000002 1"));
  EXPECT_TRUE(has("/" + music + "/" + std::string(200, 'd') + "/|t.mp3|ww"));
  EXPECT_TRUE(has("|bad\xEF\xBF\xBD.txt|ww 7 946728000 1 [bad\xFF.txt|"));
  EXPECT_TRUE(has("|FAR.TXT|ww 8 - 1"));

  // Built again from the tables alone: the same entries.
  std::filesystem::remove_all(lists + "/_SEARCH");
  update(nullptr);
  EXPECT_EQ(indexed(), fromList);
}

}  // namespace

namespace {

// What a run that died left under temporary names goes, the list's memo
// file and its folders table with it; what a live run is writing stays.
TEST(StaleFileLists, ThoseOfDeadRunsAreRemoved) {
  ScratchDir scratch;
  scratch.enter();
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  std::string dead = std::to_string(child);
  std::string live = std::to_string(::getpid());
  std::vector<std::string> files = {"DISKINFO/~CD000001-" + dead + ".TMP",
                                    "DISKINFO/~CD000001-" + dead + ".FPT",
                                    "DISKINFO/~CD000001-" + dead + ".CDX",
                                    "DISKINFO/_FOLDERS/~CD000001-" + dead + ".TMP",
                                    "DISKINFO/_FOLDERS/~CD000001-" + dead + ".FPT",
                                    "DISKINFO/~CD000002-" + live + ".TMP",
                                    "DISKINFO/_FOLDERS/~CD000002-" + live + ".FPT"};
  for (const std::string& file : files) scratch.file(file);
  clearStaleFileLists();
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(std::filesystem::exists(files[i]), i >= 5) << files[i];
}

}  // namespace

namespace {

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "none";
}

// A dead run that was replacing a list (a disc read anew) is settled
// whenever it died: the old list whole, or the new one whole, never a mix.
// The run's steps are those of a replacement: the old table set aside, then
// the old parts it has, then each new part moved in, the table last, then
// the old parts removed. An old list made before the folders table and the
// memo file lacks them.
TEST(StaleFileLists, AReplacementCutShortLeavesOneListWhole) {
  const std::vector<std::string> places = {
      "DISKINFO/_FOLDERS/CD000003.FPT", "DISKINFO/_FOLDERS/CD000003.DBF", "DISKINFO/CD000003.FPT",
      "DISKINFO/CD000003.CDX", "DISKINFO/CD000003.DBF"};
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  std::string base = "~CD000003-" + std::to_string(child);
  auto named = [&](const std::string& place, const std::string& extension) {
    std::size_t slash = place.rfind('/');
    return place.substr(0, slash + 1) + base + extension;
  };
  const char* asides[] = {".OLM", ".OLD", ".OLM", ".OLX", ".OLD"};
  const char* temporaries[] = {".FPT", ".TMP", ".FPT", ".CDX", ".TMP"};
  for (bool olderList : {false, true}) {
    std::vector<bool> oldHas = {!olderList, !olderList, !olderList, true, true};
    // The renames and removals of the replacement, in order.
    std::vector<std::pair<std::string, std::string>> steps;
    steps.emplace_back(places[4], named(places[4], asides[4]));
    for (std::size_t i = 0; i < 4; ++i)
      if (oldHas[i]) steps.emplace_back(places[i], named(places[i], asides[i]));
    for (std::size_t i = 0; i < 5; ++i)
      steps.emplace_back(named(places[i], temporaries[i]), places[i]);
    for (std::size_t i = 0; i < 5; ++i)
      if (oldHas[i]) steps.emplace_back(named(places[i], asides[i]), "");
    for (std::size_t done = 0; done <= steps.size(); ++done) {
      SCOPED_TRACE((olderList ? "an older list, " : "") + std::to_string(done) + " steps done");
      ScratchDir scratch;
      scratch.enter();
      scratch.dir("CTL");
      for (std::size_t i = 0; i < 5; ++i) {
        if (oldHas[i]) std::ofstream(scratch.file(places[i])) << "old";
        std::ofstream(scratch.file(named(places[i], temporaries[i]))) << "new";
      }
      for (std::size_t i = 0; i < done; ++i) {
        if (steps[i].second.empty())
          std::filesystem::remove(steps[i].first);
        else
          std::filesystem::rename(steps[i].first, steps[i].second);
      }
      clearStaleFileLists();
      std::string reading = contentOf(places[4]);
      ASSERT_TRUE(reading == "old" || reading == "new") << reading;
      for (std::size_t i = 0; i < 4; ++i) {
        bool expected = reading == "new" || oldHas[i];
        EXPECT_EQ(contentOf(places[i]), expected ? reading : "none") << places[i];
      }
      for (const auto& entry : std::filesystem::recursive_directory_iterator("DISKINFO"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("~")) << entry.path();
    }
  }
}

}  // namespace
