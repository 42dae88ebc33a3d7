// cdindex-find over file lists that are locked, damaged, unfinished or no
// tables at all: each read without change, skipped or read whole, with a
// warning.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/find_tool_fixture.h"

namespace {

using namespace batchtest;
using namespace findtest;

class FindLists : public FindTool {};

TEST_F(FindLists, ReadsWithoutChangingOrWaitingForLocks) {
  if (!havePython()) GTEST_SKIP() << "python3 is needed to hold the locks";
  // Every table and index locked whole by another process, as no reader
  // that locks could get past.
  std::string ready = ws_->root() + "/locked";
  std::ofstream(ws_->root() + "/lock.py") << R"(
import fcntl, glob, sys, time
files = [open(p, "r+b") for p in glob.glob("DISKINFO/*.*") + glob.glob("CTL/*")]
for f in files:
    fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[1], "w").close()
time.sleep(60)
)";
  std::map<std::string, std::string> before;
  auto contents = [](const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (!entry.is_regular_file()) continue;  // the search index's folder
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  before = contents(ws_->work() + "/DISKINFO");
  RunResult started = ws_->run("python3 " + quote(ws_->root() + "/lock.py") + " " + quote(ready) +
                               " >/dev/null 2>&1 & echo $!");
  pid_t locker = std::atoi(started.output.c_str());
  ASSERT_GT(locker, 0) << started.output;
  for (int i = 0; i < 200 && !fs::exists(ready); ++i) ::usleep(50000);
  ASSERT_TRUE(fs::exists(ready)) << "the locks were not taken";

  Run run = find("--count 'SETUP*'");
  Run summary = find("--summary");
  ::kill(locker, SIGTERM);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::to_string(expected([](const TreeFile& f) {
                                      return upper(f.name).starts_with("SETUP");
                                    }).size()) +
                         "\n");
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("E:1"), std::string::npos) << summary.out;  // the changer table read
  EXPECT_EQ(contents(ws_->work() + "/DISKINFO"), before);
}

TEST_F(FindLists, DamagedIndexlessAndUnfinishedFileLists) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  // A copy of the catalogue to damage.
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  std::string lists = copy.work() + "/DISKINFO/";
  ASSERT_EQ(tables.size(), 3u);
  // Only an older list is searched through its own index.
  ASSERT_NO_FATAL_FAILURE(makeOlderLists(copy));
  // The first list's index is overwritten with zeros, the second has none.
  {
    std::fstream cdx(lists + tables[0] + ".CDX", std::ios::in | std::ios::out | std::ios::binary);
    std::string zeros(1024, '\0');
    cdx.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  fs::remove(lists + tables[1] + ".CDX");
  // A list still being written is not read.
  fs::copy_file(lists + tables[2] + ".DBF", lists + "~CD000009-1.TMP");
  fs::copy_file(lists + tables[2] + ".CDX", lists + "~CD000009-1.CDX");
  // The third list's index has no FILENAME tag: its one tag is renamed in
  // the tag directory, the first place the name stands.
  {
    std::string cdx = lists + tables[2] + ".CDX";
    std::string bytes;
    {
      std::ifstream in(cdx, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = bytes.find("FILENAME");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 7] = 'X';
    std::ofstream(cdx, std::ios::binary | std::ios::trunc) << bytes;
  }

  // No search index either: the lists' own indexes are what is tried.
  fs::remove_all(lists + "_SEARCH");

  Run intact = find("--json --no-index 'SETUP*'");
  Run run = find("--json 'SETUP*'", copy);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(found(parsed("json", run.out)), found(parsed("json", intact.out)));
  std::vector<std::string> warnings = lines(run.err);
  ASSERT_EQ(warnings.size(), 4u) << run.err;
  EXPECT_NE(warnings[0].find("no search index yet"), std::string::npos) << warnings[0];
  auto indexNotUsed = [](const std::string& table, const std::string& why) {
    return "cdindex-find: DISKINFO/" + table + ".DBF: index not used (" + why +
           "); reading the whole table";
  };
  EXPECT_EQ(warnings[1], indexNotUsed(tables[0], "Index File is Damaged"));
  EXPECT_EQ(warnings[2], indexNotUsed(tables[1], "its index file is missing or cannot be opened"));
  EXPECT_EQ(warnings[3], indexNotUsed(tables[2], "it has no FILENAME tag"));

  // A damaged table is skipped with a warning: the answer may be
  // incomplete, so the status says error even though files were found.
  {
    std::fstream dbf(lists + tables[2] + ".DBF", std::ios::in | std::ios::out | std::ios::binary);
    dbf.seekp(8);
    dbf.write("\xff\xff", 2);  // header length far beyond the file
  }
  // The summary reads the file lists only for discs without details.
  fs::remove(copy.work() + "/CTL/_CDINFO.DBF");
  for (const char* arguments : {"'SETUP*'", "--glob 'SETUP*'", "--summary", "--duplicates"}) {
    Run damaged = find(arguments, copy);
    SCOPED_TRACE(arguments);
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.err.find("DISKINFO/" + tables[2] + ".DBF skipped: Table File is Damaged"),
              std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.out, "");
  }
}

// A file list whose first byte is damaged is no table to any reader: the
// search index leaves it out when it is brought up to date, and a search
// skips it with the same warning, through the index or without it.
TEST_F(FindLists, AListWithADamagedFirstByteIsSkippedByEveryReader) {
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  ASSERT_EQ(tables.size(), 3u);
  {
    std::fstream dbf(copy.work() + "/DISKINFO/" + tables[1] + ".DBF",
                     std::ios::in | std::ios::out | std::ios::binary);
    dbf.put('P');  // the version byte
  }
  const std::string why = "Table File is Damaged: Not a table file";
  Run update = find("--update-index", copy);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "cdindex-find: DISKINFO/" + tables[1] + ".DBF: " + why +
                            "; not in the search index (searches read it in full)\n");
  const std::string skipped = "cdindex-find: DISKINFO/" + tables[1] + ".DBF skipped: " + why + "\n";
  for (const char* arguments : {"'SETUP*'", "--contains eadm", "--glob '*.ini'"}) {
    SCOPED_TRACE(arguments);
    Run indexed = find(std::string("--csv ") + arguments, copy);
    Run read = find(std::string("--csv --no-index ") + arguments, copy);
    EXPECT_EQ(indexed.out, read.out);
    EXPECT_EQ(indexed.status, 2);
    EXPECT_EQ(read.status, 2);
    EXPECT_EQ(read.err, skipped);
    EXPECT_EQ(indexed.err.rfind(skipped, 0), 0u) << indexed.err;
  }
}

// --no-index reads every list in full, its own index neither: a name
// changed in the table behind its index's back is found.
TEST_F(FindLists, NoIndexReadsEveryListInFull) {
  Workspace copy;
  std::vector<std::string> tables = copyCatalogue(copy);
  ASSERT_FALSE(tables.empty());
  std::string table = copy.work() + "/DISKINFO/" + tables[0] + ".DBF";
  {
    std::fstream dbf(table, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(dbf)), {});
    size_t at = bytes.find("SETUP");
    ASSERT_NE(at, std::string::npos);
    dbf.seekp(static_cast<std::streamoff>(at));
    dbf.put('Z');
  }
  Run run = find("--count --no-index 'ZETUP*'", copy);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\n");
  EXPECT_EQ(run.err, "");
}

// Nothing that is not a regular file is opened: an index that is a FIFO is
// an index not used, file lists that are FIFOs, devices, directories or
// link loops are skipped with a warning each, and a changer table that is a
// FIFO leaves the slots out. None of it blocks.
TEST_F(FindLists, FifosAndOtherFilesThatAreNoTables) {
  Workspace copy;
  fs::copy(ws_->work(), copy.work(), fs::copy_options::recursive);
  std::string lists = copy.work() + "/DISKINFO/";
  fs::remove(lists + "CD000000.CDX");
  ASSERT_EQ(::mkfifo((lists + "CD000000.CDX").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((lists + "CD000009.DBF").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", lists + "CD000010.DBF");
  fs::create_symlink("CD000011.DBF", lists + "CD000011.DBF");
  fs::create_directory(lists + "CD000012.DBF");
  fs::remove(copy.work() + "/CTL/_MDC.DBF");
  ASSERT_EQ(::mkfifo((copy.work() + "/CTL/_MDC.DBF").c_str(), 0600), 0);
  fs::remove_all(lists + "_SEARCH");  // the lists' own indexes are what is tried

  Run run = find("--count setup.exe", copy);
  EXPECT_EQ(run.status, 2);  // lists were skipped: the answer may lack files
  EXPECT_EQ(run.out, find("--count setup.exe").out);
  EXPECT_EQ(run.err,
            "cdindex-find: CTL/_MDC.DBF is a FIFO, not a table; the slots are not shown\n"
            "cdindex-find: DISKINFO/CD000009.DBF is a FIFO, not a file list; skipped\n"
            "cdindex-find: DISKINFO/CD000010.DBF is a device, not a file list; skipped\n"
            "cdindex-find: DISKINFO/CD000011.DBF is a link loop, not a file list; skipped\n"
            "cdindex-find: DISKINFO/CD000012.DBF is a directory, not a file list; skipped\n"
            "cdindex-find: no search index yet; reading every file list (cdindex-find "
            "--update-index makes one)\n"
            "cdindex-find: DISKINFO/CD000000.DBF: index not used (its index file is a FIFO); "
            "reading the whole table\n");
}

// A file list's index whose root has its first two children swapped: each
// seek checks the order it relies on, so the list is read by scan with a
// warning instead of answers going missing.
TEST_F(FindLists, AMisorderedIndexIsNotTrusted) {
  Workspace ws;
  std::string disc = ws.root() + "/disc";
  char name[16];
  for (int i = 0; i < 600; ++i) {
    std::snprintf(name, sizeof name, "/F%07d", i);
    makeFile(disc + name, 1, 2001, 2, 3);
  }
  ws.mapDrive('E', disc);
  ws.setup("", {"E"});
  ASSERT_EQ(ws.check().exitCode, 0);
  // Only an older list is searched through its own index.
  ASSERT_NO_FATAL_FAILURE(makeOlderLists(ws));
  std::string cdx = ws.work() + "/DISKINFO/CD000000.CDX";
  std::string bytes;
  {
    std::ifstream in(cdx, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The tag's root is the one interior root page (attributes 1); its
  // entries are 12 key bytes, a record number and a child, 20 bytes each.
  size_t root = std::string::npos;
  for (size_t page = 512; page + 512 <= bytes.size(); page += 512)
    if (bytes[page] == 1 && bytes[page + 1] == 0) root = page;
  ASSERT_NE(root, std::string::npos) << "the index has no interior root";
  ASSERT_GE(static_cast<unsigned char>(bytes[root + 2]), 2);  // two children at least
  for (size_t k = 0; k < 4; ++k) std::swap(bytes[root + 12 + 16 + k], bytes[root + 32 + 16 + k]);
  std::ofstream(cdx, std::ios::binary | std::ios::trunc) << bytes;
  fs::remove_all(ws.work() + "/DISKINFO/_SEARCH");  // the list's own index is what is tried

  Run count = find("--count 'F*'", ws);
  EXPECT_EQ(count.status, 0);
  EXPECT_EQ(count.out, "600\n");
  Run one = find("F0000005", ws);
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("  /F0000005\n"), std::string::npos) << one.out;
  for (const Run& run : {count, one}) {
    EXPECT_EQ(lines(run.err).size(), 2u) << run.err;
    EXPECT_NE(run.err.find("no search index yet"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("DISKINFO/CD000000.DBF: index not used"), std::string::npos) << run.err;
  }
  RunResult dump = ws.run(quote(binary("dbfdump")) + " --tag FILENAME DISKINFO/CD000000.DBF");
  EXPECT_EQ(dump.exitCode, 1) << dump.output.substr(0, 300);
}

}  // namespace
