// The search index on its own: file lists written here byte by byte, the
// index built and updated over them, and every answer compared with what
// reading the lists themselves gives: after additions, removals and
// rewrites, after damage of every kind, after a failed write at every step
// and after a kill at every step of an update.

#include "search/search_index.h"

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
#include "platform/faulty_file_system.h"
#include "scratch_dir.h"
#include "search/file_format.h"

namespace {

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
void writeList(const std::string& path, const std::vector<Row>& rows) {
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

std::vector<Row> randomRows(unsigned seed, size_t count) {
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
      prepared->add(record);
    }
    writeList(list(name), rows);
    return prepared;
  }

  // Every record of every list, read by the index where it covers the list
  // and from the list otherwise, keeping those whose folded PATH + FILENAME
  // holds every literal.
  std::set<Seen> search(const std::vector<std::string>& literals, bool viaIndex,
                        size_t* covered = nullptr) {
    std::set<Seen> seen;
    search::Index index;
    std::string why;
    bool open = viaIndex && index.open(lists_, why);
    std::vector<std::string> folded;
    for (const std::string& literal : literals) folded.push_back(search::foldForIndex(literal));
    if (open) index.narrow(search::trigramsOf(folded));
    if (covered) *covered = 0;
    for (const auto& entry : fs::directory_iterator(lists_)) {
      std::string name = entry.path().filename().string();
      if (!isFileListName(name)) continue;
      auto take = [&](const search::Record& r) {
        std::string text = search::foldForIndex(std::string(r.path) + std::string(r.name));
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

TEST_F(SearchIndex, AnswersAsTheListsDoAfterAddingRemovingAndRewriting) {
  addList("CD000000.DBF", 1, 500);
  addList("CD000001.DBF", 2, 70);
  ASSERT_TRUE(update());
  size_t covered = 0;
  search({}, true, &covered);
  EXPECT_EQ(covered, 2u);
  expectAgrees("built");

  // Behind the index's back: a list added, one rewritten, one removed.
  addList("CD000002.DBF", 3, 100);
  addList("cd000003.dbf", 4, 10);
  addList("CD000001.DBF", 5, 90);
  expectAgrees("changed behind its back");
  search({}, true, &covered);
  EXPECT_EQ(covered, 1u);

  search::UpdateReport report;
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(report.added, 3u);
  EXPECT_EQ(report.dropped, 1u);
  search({}, true, &covered);
  EXPECT_EQ(covered, 4u);
  expectAgrees("updated");

  fs::remove(list("CD000000.DBF"));
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(report.dropped, 1u);
  expectAgrees("a list removed");
  // Nothing changed: nothing written.
  auto before = fs::last_write_time(lists_ + "/_SEARCH/INDEX");
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(fs::last_write_time(lists_ + "/_SEARCH/INDEX"), before);
}

TEST_F(SearchIndex, NamesItsListsWhileTheDirectoryIsAsItSawThem) {
  addList("CD000000.DBF", 1, 50);
  addList("CD000001.DBF", 2, 50);
  // The first update makes _SEARCH, a change of the directory; the next
  // one, past it, stamps the directory.
  ASSERT_TRUE(update());
  waitUntilSettled(lists_);
  ASSERT_TRUE(update());
  auto listed = [this] {
    search::Index index;
    std::string why;
    EXPECT_TRUE(index.open(lists_, why)) << why;
    std::optional<std::vector<std::string>> names;
    if (auto held = index.unchangedListing()) {
      names.emplace();
      for (const std::string* name : *held) names->push_back(*name);
    }
    return names;
  };
  auto names = listed();
  if (!names) GTEST_SKIP() << "this file system's times are not trusted for a stamp";
  EXPECT_EQ(*names, (std::vector<std::string>{"CD000000.DBF", "CD000001.DBF"}));
  // Rewritten in place: still named (each list's own stamp tells the change).
  addList("CD000001.DBF", 3, 60);
  EXPECT_TRUE(listed());
  expectAgrees("rewritten in place");
  // Any entry added: the directory must be read again.
  std::ofstream(list("NOTES.TXT")) << "x";
  EXPECT_FALSE(listed());
  waitUntilSettled(lists_);
  ASSERT_TRUE(update());
  EXPECT_TRUE(listed());
  // An entry named as a list that is not one: never stamped over.
  fs::create_directory(list("CD000009.DBF"));
  waitUntilSettled(lists_);
  ASSERT_TRUE(update());
  EXPECT_FALSE(listed());
}

TEST_F(SearchIndex, DiscsAddedOneByOneAreMergedAndKeepEveryRecord) {
  search::UpdateReport report;
  for (unsigned disc = 0; disc < 40; ++disc) {
    char name[32];
    std::snprintf(name, sizeof name, "CD%06u.DBF", disc);
    addList(name, 100 + disc, 200 + disc);
    ASSERT_TRUE(update(&report));
    EXPECT_EQ(report.added, 1u);
    EXPECT_LE(report.segments, 16u);
  }
  size_t covered = 0;
  search({}, true, &covered);
  EXPECT_EQ(covered, 40u);
  expectAgrees("after merges");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, report.segments + 2);  // the segments, INDEX and LOCK: nothing left over
}

// A prepared list is taken by the update only while the list is as sealed.
TEST_F(SearchIndex, PreparedListsAreTakenOnlyWhileTheirListIsAsSealed) {
  addList("CD000000.DBF", 1, 300);
  ASSERT_TRUE(update());
  search::UpdateReport report;
  for (int disc = 1; disc <= 12; ++disc) {
    char name[32];
    std::snprintf(name, sizeof name, "CD%06d.DBF", disc);
    auto prepared = prepare(
        name, randomRows(200u + static_cast<unsigned>(disc), 150u + static_cast<size_t>(disc)));
    ASSERT_TRUE(prepared->seal());
    search::UpdateReport added;
    std::string why;
    ASSERT_TRUE(search::updateIndex(lists_, 1000, added, why, prepared.get())) << why;
    EXPECT_EQ(added.added, 1u);
    EXPECT_FALSE(fs::exists(lists_ + "/_SEARCH/P" + std::to_string(::getpid()) + ".TMP"));
  }
  size_t covered = 0;
  search({}, true, &covered);
  EXPECT_EQ(covered, 13u);
  expectAgrees("prepared lists taken, merges among them");

  // Rewritten after it was sealed: read from its table instead.
  auto stale = prepare("CD000100.DBF", randomRows(7, 80));
  ASSERT_TRUE(stale->seal());
  addList("CD000100.DBF", 8, 120);
  std::string why;
  ASSERT_TRUE(search::updateIndex(lists_, 1000, report, why, stale.get())) << why;
  EXPECT_EQ(report.added, 1u);
  expectAgrees("a prepared list rewritten after sealing");
  // Never sealed (the list was never finished): nothing taken, nothing left.
  {
    auto unfinished = prepare("CD000101.DBF", randomRows(9, 50));
    fs::remove(list("CD000101.DBF"));
    EXPECT_FALSE(unfinished->seal());
  }
  stale.reset();
  ASSERT_TRUE(update(&report));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, report.segments + 2);  // the segments, INDEX and LOCK: nothing left over
  expectAgrees("at the end");
}

// An update run beside a batch check (cdindex-find --update-index) leaves
// the list the check is preparing, and clears what dead processes left.
TEST_F(SearchIndex, AnUpdateKeepsTheListARunningCheckPrepares) {
  addList("CD000000.DBF", 1, 100);
  ASSERT_TRUE(update());
  std::vector<Row> rows = randomRows(5, 1);
  rows[0].deleted = false;
  search::PreparedList prepared(lists_, "CD000001.DBF");
  search::Record record;
  record.number = 1;
  std::string name = rows[0].name.substr(0, 12), path = rows[0].path.substr(0, 45);
  std::string size = std::string(8 - rows[0].size.size(), ' ') + rows[0].size;
  record.name = name;
  record.path = path;
  record.size = size;
  record.date = rows[0].date;
  record.nameWidth = 12;
  record.pathWidth = 45;
  prepared.add(record);

  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  std::string index = lists_ + "/_SEARCH/";
  std::string mine = index + "P" + std::to_string(::getpid()) + ".TMP";
  for (const std::string& left :
       {"P" + std::to_string(dead) + ".TMP", std::string("P12x.TMP"), std::string("MANIFEST.TMP")})
    std::ofstream(index + left) << "left";
  addList("CD000002.DBF", 2, 50);
  ASSERT_TRUE(update());
  std::vector<std::string> present;
  for (const auto& entry : fs::directory_iterator(index))
    if (entry.path().extension() == ".TMP") present.push_back(entry.path().string());
  EXPECT_EQ(present, std::vector<std::string>{mine});

  writeList(list("CD000001.DBF"), rows);
  ASSERT_TRUE(prepared.seal());
  search::UpdateReport report;
  std::string why;
  ASSERT_TRUE(search::updateIndex(lists_, 1000, report, why, &prepared)) << why;
  EXPECT_EQ(report.added, 1u);
  EXPECT_FALSE(fs::exists(mine));
  expectAgrees("after the prepared list");
}

TEST_F(SearchIndex, DamageIsNoticedNeverAWrongAnswer) {
  for (unsigned disc = 0; disc < 3; ++disc)
    addList("CD00000" + std::to_string(disc) + ".DBF", 7 + disc, 300);
  ASSERT_TRUE(update());
  std::string segment;
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH"))
    if (entry.path().extension() == ".SEG") segment = entry.path().string();
  ASSERT_FALSE(segment.empty());
  std::string intact;
  {
    std::ifstream in(segment, std::ios::binary);
    intact.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto truth = [&](const std::vector<std::string>& literals) { return search(literals, false); };
  const std::vector<std::vector<std::string>> queries = {{}, {"setup"}, {"HOLIDAY1"}, {"zzzz"}};
  std::map<size_t, std::set<Seen>> expected;
  for (size_t q = 0; q < queries.size(); ++q) expected[q] = truth(queries[q]);
  // Every 97th byte flipped in turn (all parts of the file are hit), then
  // cut short.
  size_t noticed = 0;
  for (size_t at = 0; at < intact.size(); at += 97) {
    std::string damaged = intact;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    std::ofstream(segment, std::ios::binary | std::ios::trunc) << damaged;
    for (size_t q = 0; q < queries.size(); ++q) {
      try {
        std::set<Seen> got = search(queries[q], true);
        // An answer given despite the damage must be the right one.
        EXPECT_EQ(got, expected[q]) << "byte " << at << " query " << q;
      } catch (const search::Damaged&) {
        ++noticed;
      }
    }
  }
  EXPECT_GT(noticed, 0u);
  std::ofstream(segment, std::ios::binary | std::ios::trunc) << intact.substr(0, intact.size() / 2);
  search::Index index;
  std::string why;
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("wrong length"), std::string::npos) << why;
  EXPECT_FALSE(index.absent()) << "damaged, not absent";
  // An update rebuilds what is damaged.
  search::UpdateReport report;
  ASSERT_TRUE(update(&report));
  EXPECT_TRUE(report.rebuilt);
  expectAgrees("rebuilt");

  // A damaged manifest, and a segment gone.
  std::string manifest = lists_ + "/_SEARCH/INDEX";
  {
    std::fstream file(manifest, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(20);
    file.put('\x7f');
  }
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("manifest is damaged"), std::string::npos) << why;
  // Nor is a FIFO in its place waited on.
  fs::remove(manifest);
  ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("manifest is damaged"), std::string::npos) << why;
  ASSERT_TRUE(update());
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH"))
    if (entry.path().extension() == ".SEG") fs::remove(entry.path());
  EXPECT_FALSE(index.open(lists_, why));
  ASSERT_TRUE(update(&report));
  EXPECT_TRUE(report.rebuilt);
  expectAgrees("after a segment went missing");

  // A segment written by another version of the format is not read (its
  // header otherwise sound); an update rebuilds it.
  for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH")) {
    if (entry.path().extension() != ".SEG") continue;
    std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t words[16];
    file.read(reinterpret_cast<char*>(words), sizeof words);
    words[1] = (words[1] & ~std::uint64_t(0xFFFFFFFF)) | 1;  // the version
    words[15] = search::checksum(words, 120);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(words), sizeof words);
  }
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_NE(why.find("written by another version"), std::string::npos) << why;
  ASSERT_TRUE(update(&report));
  EXPECT_TRUE(report.rebuilt);
  EXPECT_NE(report.notice, "");
  expectAgrees("after a segment of another version");

  // No index at all is told apart from a damaged one.
  fs::remove_all(lists_ + "/_SEARCH");
  EXPECT_FALSE(index.open(lists_, why));
  EXPECT_TRUE(index.absent());
}

// Each round adds a list, from its table or prepared as the batch check
// does (through files), and brings the index up to date; true when the
// update succeeded.
bool SearchIndex::addAndUpdate(int round, bool prepared, platform::FileSystem& files) {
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

// Every step of an update (a file made, a write, a sync, a rename, the
// directory synced, a file removed) failing in turn, as on a full disk or
// a failing device: the update leaves the old index or the new one, never
// one that cannot be opened, and the answers stay those of the lists.
// A manifest of an earlier form (its version in its magic) or of another
// version (3: before each list's inode and change time) is not read: the searches read the lists,
// and the next update rebuilds the index and says so, once.
TEST_F(SearchIndex, AnIndexOfAnotherVersionIsRebuiltWithANotice) {
  addList("CD000000.DBF", 11, 200);
  addList("CD000001.DBF", 12, 100);
  const std::string manifest = lists_ + "/_SEARCH/INDEX";
  const std::string marks[] = {std::string("CDXSMAN2") + std::string(40, '\0'),
                               std::string("CDXSMANI\x03\0\0\0", 12) + std::string(40, '\0')};
  for (const std::string& mark : marks) {
    SCOPED_TRACE(mark.substr(0, 8));
    ASSERT_TRUE(update());
    std::ofstream(manifest, std::ios::binary | std::ios::trunc) << mark;
    search::Index index;
    std::string why;
    EXPECT_FALSE(index.open(lists_, why));
    EXPECT_EQ(why, manifest + ": written by another version");
    EXPECT_FALSE(index.absent());
    expectAgrees("of another version");
    search::UpdateReport report;
    ASSERT_TRUE(update(&report));
    EXPECT_TRUE(report.rebuilt);
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.notice,
              "Search index: written by another version of cdindex; rebuilt from the file lists.");
    expectAgrees("rebuilt");
    ASSERT_TRUE(update(&report));
    EXPECT_EQ(report.notice, "");
  }
}

TEST_F(SearchIndex, AFailureAtEveryStepLeavesAUsableIndex) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "a prepared list" : "a list read from its table");
    addList("CD000000.DBF", 21, 400);
    ASSERT_TRUE(update());
    FaultyFileSystem files;
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100) << "the update never succeeded";
      files.failAt(k);
      bool ok = addAndUpdate(k, prepared, files);
      bool struck = files.struck();
      files.disarm();
      std::string when = "step " + std::to_string(k) + (ok ? " (update done)" : " (update failed)");
      search::Index index;
      std::string why;
      EXPECT_TRUE(index.open(lists_, why)) << when << ": " << why;
      expectAgrees(when.c_str());
      if (!struck) {
        EXPECT_TRUE(ok);
        break;
      }
    }
  }
}

TEST_F(SearchIndex, AKillAtEveryStepLeavesTheOldIndexOrTheNew) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "a prepared list" : "a list read from its table");
    addList("CD000000.DBF", 31, 400);
    addList("CD000001.DBF", 32, 200);
    ASSERT_TRUE(update());
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100) << "the update never finished";
      // Each round also changes a list, so that every round writes.
      addList("CD000001.DBF", 33 + static_cast<unsigned>(k), 150 + static_cast<size_t>(k));
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultyFileSystem files;
        files.killAt(k);
        ::_exit(addAndUpdate(k, prepared, files) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      expectAgrees(("killed at step " + std::to_string(k)).c_str());
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // What the killed updates left is cleared by the next.
    ASSERT_TRUE(update());
    for (const auto& entry : fs::directory_iterator(lists_ + "/_SEARCH"))
      EXPECT_EQ(entry.path().string().find(".TMP"), std::string::npos) << entry.path();
  }
}

TEST_F(SearchIndex, ListsItCannotReadAreLeftToTheSearches) {
  addList("CD000000.DBF", 41, 100);
  std::ofstream(list("CD000001.DBF")) << "not a table";
  fs::create_directory(list("CD000002.DBF"));
  search::UpdateReport report;
  ASSERT_TRUE(update(&report));
  EXPECT_EQ(report.added, 1u);
  ASSERT_EQ(report.notIndexed.size(), 1u);
  EXPECT_NE(report.notIndexed[0].find("CD000001.DBF"), std::string::npos);
  search::Index index;
  std::string why;
  ASSERT_TRUE(index.open(lists_, why)) << why;
  EXPECT_FALSE(index.covering("CD000001.DBF"));
  EXPECT_TRUE(index.covering("CD000000.DBF"));
}

}  // namespace
