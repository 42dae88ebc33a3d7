// A file list read whole: its folders table first, each record with its
// whole name and path where the list has them and its stored values where
// it has not, every number checked.

#include "lists/whole_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "layout/file_list_layout.h"
#include "tables/table_test_support.h"

namespace {

// An older list's four fields, in the xBase letters the tables use: C text, N number, D date, each
// with its width.
const std::vector<engine::FieldSpec> kOldList = {
    {"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}};
// The older four, then the whole values; NAME is a memo, so its text lives in the .FPT file that
// the damage test removes.
const std::vector<engine::FieldSpec> kList = {
    {"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0},  {"SIZE", 'N', 8, 0},   {"DATE", 'D', 8, 0},
    {"NAME", 'M', 10, 0},     {"FOLDER", 'N', 8, 0}, {"BYTES", 'N', 20, 0}, {"MTIME", 'N', 11, 0}};
// One record per folder, its parent given by record number; LISTHASH holds the stamp that ties the
// table to one writing of the list.
const std::vector<engine::FieldSpec> kFolders = {
    {"PARENT", 'N', 8, 0}, {"NAME", 'M', 10, 0},  {"FILES", 'N', 10, 0},  {"DIRS", 'N', 10, 0},
    {"BYTES", 'N', 20, 0}, {"MTIME", 'N', 11, 0}, {"PARTIAL", 'L', 1, 0}, {"LISTHASH", 'C', 16, 0}};

const std::string kListPath = "DISKINFO/CD000001.DBF";

// Collects what the reader passes to its callbacks, each row holding its own copy of an entry's
// fields.
struct Read {
  std::vector<lists::Folder> folders;
  struct Row {
    std::uint32_t record, folder;
    std::string fileName, path, size, name, folderPath;
    bool wholeName, wholePath;
    std::optional<std::uint64_t> bytes;
    std::optional<std::int64_t> modified;
  };
  std::vector<Row> rows;
  bool begun = false;
};

Read readList(const std::string& path = kListPath) {
  Read read;
  lists::ListReading reading;
  reading.begin = [&] { read.begun = true; };
  // The reader must pass every folder before any entry; a folder arriving after a row fails here.
  reading.folder = [&](const lists::Folder& folder) {
    EXPECT_TRUE(read.rows.empty()) << "folders come first";
    read.folders.push_back(folder);
  };
  reading.entry = [&](const lists::Entry& e) {
    read.rows.push_back({e.record, e.folder, std::string(e.fileName), std::string(e.path),
                         std::string(e.size), std::string(e.name), std::string(e.folderPath),
                         e.wholeName, e.wholePath, e.bytes, e.modified});
  };
  // The callbacks run during this call, so read is filled when it returns.
  lists::readWholeList(path, reading);
  return read;
}

class WholeListTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    // The folders table lives in this subfolder, which must exist before it is written.
    std::filesystem::create_directories("DISKINFO/_FOLDERS");
  }

  // The list of a disc: /README, /DOCS/日本語.txt (a 200-character name),
  // /DOCS/Émile/IMG_20190714_153012.jpg (5 GiB), a record whose FOLDER
  // lies beyond the folders table, one in a folder whose parent is not an
  // earlier folder, and a deleted record.
  void writeWholeList(const std::string& stamp = "") {
    {
      Database list("DISKINFO\\CD000001", &ctx);
      // 196 x's plus ".txt" make the 200-character name checked below.
      std::string longName = std::string(196, 'x') + ".txt";
      // Row 4's SIZE overflows its eight places while BYTES holds 5 GiB; row 5's FOLDER 99 lies
      // beyond the four folders; row 6's folder is the orphan, and its BYTES "x8" is malformed.
      makeTable(list, kList,
                {{"README.", "\\", "12", "19950512", "", "1", "12", "800000000"},
                 {"???.txt", "\\DOCS\\", "3", "20190714", "日本語.txt", "2", "3", "-5"},
                 {"xxxxxxxxxxxx", "\\DOCS\\", "1", "20190714", longName, "2", "1", "1"},
                 {"IMG_20190714", "\\DOCS\\\x90MILE\\", "********", "20190714",
                  "IMG_20190714_153012.jpg", "3", "5368709120", "1563111012"},
                 {"LOST.TXT", "\\LOST\\", "7", "20000101", "", "99", "7", ""},
                 {"ORPHAN.TXT", "\\ORPHAN\\", "8", "20000101", "", "4", "x8", ""},
                 {"GONE.TXT", "\\", "1", "20000101", "", "1", "1", ""}});
      // Record 7, GONE.TXT, is marked deleted, so six rows are read.
      list.go(7);
      list.deleteRecord();
      list.close();
    }
    // Folder 4, ORPHAN, names parent 5, no earlier folder, so its path is unknown and it is left
    // out. Bytes add up: DOCS has 3 + 1 + 5368709120 = 5368709124, the root adds README's 12 for
    // 5368709136. The root's stamp matches the list unless one is given.
    Database folders("DISKINFO\\_FOLDERS\\CD000001", &ctx);
    makeTable(folders, kFolders,
              {{"0", "", "4", "2", "5368709136", "100", "F",
                stamp.empty() ? fileListStamp(kListPath) : stamp},
               {"1", "DOCS", "3", "1", "5368709124", "200", "F", ""},
               {"2", "Émile", "1", "0", "5368709120", "", "T", ""},
               {"5", "ORPHAN", "1", "0", "8", "", "F", ""}});
    folders.close();
  }
};

TEST_F(WholeListTest, GivesWholeNamesPathsAndNumbers) {
  writeWholeList();
  Read read = readList();
  EXPECT_TRUE(read.begun);
  ASSERT_EQ(read.folders.size(), 3u) << "the orphan's path is unknown";
  EXPECT_EQ(read.folders[0].path, "/");
  EXPECT_EQ(read.folders[0].files, 4u);
  EXPECT_EQ(read.folders[0].bytes, 5368709136u);
  EXPECT_EQ(read.folders[1].path, "/DOCS/");
  // Folder records count from 1: Émile is record 3, under DOCS, record 2.
  EXPECT_EQ(read.folders[2].record, 3u);
  EXPECT_EQ(read.folders[2].parent, 2u);
  EXPECT_EQ(read.folders[2].name, "Émile");
  EXPECT_EQ(read.folders[2].path, "/DOCS/Émile/");
  EXPECT_TRUE(read.folders[2].partial);
  // An empty MTIME gives no time rather than zero.
  EXPECT_FALSE(read.folders[2].modified);

  ASSERT_EQ(read.rows.size(), 6u) << "the deleted record is left out";
  const auto& r = read.rows;
  // The stored "README." comes back without its dot, and still counts as whole.
  EXPECT_EQ(r[0].name, "README") << "FILENAME read back when NAME is empty";
  EXPECT_TRUE(r[0].wholeName);
  EXPECT_EQ(r[0].folderPath, "/");
  EXPECT_EQ(r[0].modified, 800000000);
  EXPECT_EQ(r[1].name, "日本語.txt");
  EXPECT_EQ(r[1].fileName, "???.txt");
  EXPECT_EQ(r[1].folderPath, "/DOCS/");
  // A negative MTIME is kept as it is.
  EXPECT_EQ(r[1].modified, -5);
  EXPECT_EQ(r[2].name.size(), 200u);
  EXPECT_EQ(r[3].name, "IMG_20190714_153012.jpg");
  EXPECT_EQ(r[3].folderPath, "/DOCS/Émile/");
  EXPECT_EQ(r[3].folder, 3u);
  EXPECT_EQ(r[3].size, "********");
  EXPECT_EQ(r[3].bytes, 5368709120u);
  EXPECT_EQ(r[3].path, "\\DOCS\\\x90MILE\\") << "the suite's column as stored";
  // A FOLDER beyond the table and one of a folder of unknown path: the
  // stored path, in UTF-8 with "/".
  EXPECT_EQ(r[4].folderPath, "/LOST/");
  EXPECT_FALSE(r[4].wholePath);
  // A FOLDER beyond the table gives folder 0 and the stored path.
  EXPECT_EQ(r[4].folder, 0u);
  EXPECT_FALSE(r[4].modified);
  EXPECT_EQ(r[5].folderPath, "/ORPHAN/");
  EXPECT_FALSE(r[5].wholePath);
  // "x8" is no number, so the 8 in SIZE is used.
  EXPECT_EQ(r[5].bytes, 8u) << "a malformed BYTES gives way to SIZE";
  // Rows 0 to 3 take their paths from the folders table.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(r[i].wholePath) << i;
}

// A folders table of another writing of the list (its stamp not the
// list's), or none at all: whole names, stored paths, no folders.
TEST_F(WholeListTest, StaleOrMissingFoldersGiveStoredPaths) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "stale");
    // A stamp that is not the list's makes the folders table stale, read as if missing.
    writeWholeList("0123456789abcdef");
    if (missing) std::filesystem::remove("DISKINFO/_FOLDERS/CD000001.DBF");
    Read read = readList();
    EXPECT_TRUE(read.folders.empty());
    ASSERT_EQ(read.rows.size(), 6u);
    EXPECT_EQ(read.rows[1].name, "日本語.txt");
    EXPECT_TRUE(read.rows[1].wholeName);
    // The stored path as written, its code page 437 byte read back as É, upper case kept.
    EXPECT_EQ(read.rows[3].folderPath, "/DOCS/ÉMILE/");
    for (const auto& row : read.rows) EXPECT_FALSE(row.wholePath);
  }
}

TEST_F(WholeListTest, OlderListGivesItsStoredValues) {
  Database list("DISKINFO\\CD000001", &ctx);
  makeTable(
      list, kOldList,
      {{"R\x82SUM\x82.TXT", "\\DOCS\\", "10", "19950512"},
       {"README.", "\\", "********", "19950512"},
       {"LONGNAMEOFAF", "\\A\\VERY\\DEEP\\FOLDER\\THAT\\GOES\\ON\\AND\\ON\\AND", "1", "19950512"}});
  list.close();
  Read read = readList();
  ASSERT_EQ(read.rows.size(), 3u);
  // FILENAME's code page 437 bytes come back in UTF-8.
  EXPECT_EQ(read.rows[0].name, "RéSUMé.TXT");
  EXPECT_EQ(read.rows[0].folderPath, "/DOCS/");
  EXPECT_EQ(read.rows[0].bytes, 10u);
  EXPECT_EQ(read.rows[1].name, "README");
  EXPECT_FALSE(read.rows[1].bytes) << "\"********\" is no size";
  // The stored path is used as it is, with no trailing "/" added.
  EXPECT_EQ(read.rows[2].folderPath, "/A/VERY/DEEP/FOLDER/THAT/GOES/ON/AND/ON/AND");
  for (const auto& row : read.rows) {
    EXPECT_FALSE(row.wholeName);
    EXPECT_FALSE(row.wholePath);
    // An older list has no MTIME, so no row has a time.
    EXPECT_FALSE(row.modified);
  }
}

// A list with whole fields whose memo file is gone: names read back from
// FILENAME, marked as not whole; a list lacking one of the four fields is
// refused with the field's name.
TEST_F(WholeListTest, DamagedListsAreReadOrRefused) {
  writeWholeList();
  // Without the memo file NAME cannot be read, so names fall back to FILENAME.
  std::filesystem::remove("DISKINFO/CD000001.FPT");
  Read read = readList();
  ASSERT_EQ(read.rows.size(), 6u);
  EXPECT_EQ(read.rows[1].name, "???.txt");
  EXPECT_FALSE(read.rows[1].wholeName);

  {
    Database list("DISKINFO\\CD000002", &ctx);
    // Lacks PATH, which the reader requires, so reading must throw and name the field.
    makeTable(list, {{"FILENAME", 'C', 12, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}});
    list.close();
  }
  try {
    readList("DISKINFO/CD000002.DBF");
    FAIL() << "a list without PATH is refused";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.reason(), "Unrecognized Field Name: PATH");
  }
  // No CD000003 table exists; a missing list throws the same error type.
  EXPECT_THROW(readList("DISKINFO/CD000003.DBF"), DatabaseError);
}

// Leading blanks and a minus sign are accepted; blanks alone, stars, inner spaces or more than 18
// digits give no number.
TEST(StoredNumber, ReadsOnlyNumbersThatFit) {
  EXPECT_EQ(lists::storedNumber("      12"), 12);
  EXPECT_EQ(lists::storedNumber("  -5"), -5);
  EXPECT_FALSE(lists::storedNumber("        "));
  EXPECT_FALSE(lists::storedNumber("********"));
  EXPECT_FALSE(lists::storedNumber("1 2"));
  EXPECT_FALSE(lists::storedNumber("1234567890123456789")) << "more than 18 digits";
}

}  // namespace
