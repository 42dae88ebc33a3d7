// cdindex-publish end to end: catalogues made by the batch check, published
// into a PostgreSQL server the test starts itself, the rows read back and
// compared with the file lists as the test reads them.

#include <gtest/gtest.h>

#include <fstream>
#include <pqxx/pqxx>
#include <set>
#include <tuple>

#include "site_fixture.h"

namespace {

using namespace batchtest;
using sitetest::listed;
using sitetest::Row;

// Adds to the site fixture two readers of the database that the checks below compare against the
// catalogue.
class Publish : public sitetest::SiteTest {
 protected:
  // The rows published for one site, as sitetest::published reads them through db().
  std::set<Row> published(const std::string& site) const { return sitetest::published(db(), site); }

  // Runs a query with one bound parameter in a read-only transaction and returns its first column
  // as text; exec_params1 throws unless exactly one row comes back, and an SQL null comes back as
  // "NULL", so it cannot be told from that text. A count(*) of two comes back as "2".
  std::string value(const std::string& query, const std::string& parameter) const {
    pqxx::connection connection(db());
    pqxx::read_transaction work(connection);
    pqxx::row row = work.exec_params1(query, parameter);
    return row[0].is_null() ? "NULL" : row[0].as<std::string>();
  }
};

// A disc tree with names that SQL text would mangle.
const char* const kHostileNames[] = {"it's \"quoted\".txt", "back\\slash.txt",
                                     "100%_done.txt",       "under_score",
                                     "tab\there.txt",       "Ünïcødé and a long name.txt",
                                     "日本語.txt",          "O'Brien\\%_'.DAT"};

// Eight odd names under /ODD/, then README and DOCS/SUB/MANUAL.TXT: ten files in all, which the
// row count in the first test relies on.
void hostileTree(const std::string& top) {
  for (const char* name : kHostileNames) makeFile(top + "/ODD/" + name, 7, 2001, 2, 3);
  makeFile(top + "/README", 10, 1995, 5, 12);
  makeFile(top + "/DOCS/SUB/MANUAL.TXT", 1234, 1995, 5, 12);
  dateDirectory(top, 1995, 5, 12);
}

// Even indexes go in the root and odd ones in /BIN/, each file 100+i bytes; with five files,
// FILE0, FILE2 and FILE4 sit in the root and FILE1 and FILE3 in BIN.
void plainTree(const std::string& top, int files) {
  for (int i = 0; i < files; ++i)
    makeFile(top + (i % 2 ? "/BIN/" : "/") + "FILE" + std::to_string(i) + ".DAT",
             static_cast<size_t>(100 + i), 1996, 1, 2);
  dateDirectory(top, 1996, 1, 2);
}

// Two workspaces publish into one database under different site names; each publish prints a
// single summary line.
TEST_F(Publish, TwoCataloguesSideBySideHoldTheirListsRecordsAndAgainNothingChanges) {
  Workspace one, two;
  hostileTree(one.root() + "/disc");
  plainTree(two.root() + "/disc", 30);
  ASSERT_NO_FATAL_FAILURE(catalogue(one, one.root() + "/disc"));
  ASSERT_NO_FATAL_FAILURE(catalogue(two, two.root() + "/disc"));

  for (auto* ws : {&one, &two}) {
    // Distinct site names keep each catalogue's rows apart, so each set is compared with its own
    // lists alone.
    RunResult run = publish(*ws, ws == &one ? "here:/one" : "there:/two");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(": 1 discs sent"), std::string::npos) << run.output;
    EXPECT_EQ(lines(run.output).size(), 1u) << run.output;
  }
  std::set<Row> rowsOne = published("here:/one");
  EXPECT_EQ(rowsOne, listed(one));
  EXPECT_EQ(published("there:/two"), listed(two));
  // The eight hostile names plus README and MANUAL.TXT make ten rows.
  EXPECT_EQ(rowsOne.size(), std::size(kHostileNames) + 2);
  // Stored literally, and found by the parameter standing for itself.
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    // Matched through a bound parameter, so quotes, backslashes, percent signs and the tab are
    // compared byte for byte rather than parsed as SQL.
    EXPECT_EQ(value("SELECT path FROM cdindex.files WHERE name = $1", name), "/ODD/");
  }
  EXPECT_EQ(value("SELECT path FROM cdindex.files WHERE name = $1", "MANUAL.TXT"), "/DOCS/SUB/");
  EXPECT_EQ(value("SELECT bytes FROM cdindex.files WHERE name = $1", "MANUAL.TXT"), "1234");
  // With backslash as LIKE's escape, '%\%%' matches only names holding a literal percent:
  // "100%_done.txt" and "O'Brien\%_'.DAT", hence 2.
  EXPECT_EQ(value("SELECT count(*) FROM cdindex.files WHERE name LIKE $1", "%\\%%"), "2");

  // Again: nothing is sent, nothing changes.
  std::string before = value(
      "SELECT string_agg(published::text, ',') FROM cdindex.discs"
      " WHERE list <> $1",
      "");
  // A second publish of an unchanged catalogue must report one disc unchanged and leave every
  // disc's published time as it was.
  RunResult again = publish(one, "here:/one");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("0 discs sent (0 files), 0 with new details, 0 removed, 1 unchanged"),
            std::string::npos)
      << again.output;
  EXPECT_EQ(
      value("SELECT string_agg(published::text, ',') FROM cdindex.discs WHERE list <> $1", ""),
      before);
  EXPECT_EQ(published("here:/one"), rowsOne);
}

// One site followed through a disc added, a list overwritten and then edited in place, a note
// changed, a list removed and an unreadable list.
TEST_F(Publish, AListAddedRewrittenOrRemovedAndANoteChangedAreFollowed) {
  Workspace ws;
  plainTree(ws.root() + "/first", 12);
  plainTree(ws.root() + "/second", 5);
  ASSERT_NO_FATAL_FAILURE(catalogue(ws, ws.root() + "/first"));
  ASSERT_EQ(publish(ws, "s").exitCode, 0);

  // Added: another disc in the drive.
  ws.mapDrive('E', ws.root() + "/second");
  // The check catalogues the second tree as a second list, CD000001, which the later steps name.
  ASSERT_EQ(ws.check().exitCode, 0);
  RunResult added = publish(ws, "s");
  EXPECT_NE(added.output.find("1 discs sent (5 files), 0 with new details, 0 removed, 1 unchanged"),
            std::string::npos)
      << added.output;
  EXPECT_EQ(published("s"), listed(ws));

  // Rewritten: the first list (CD000000) replaced by another writing (the
  // second's).
  const std::string lists = ws.work() + "/DISKINFO/";
  // Copies whichever of the DBF, FPT and CDX files CD000001 has, in DISKINFO and in _FOLDERS, over
  // CD000000's, so CD000000 now lists the second tree's five files and must be sent again.
  for (const char* part : {"/DISKINFO/", "/DISKINFO/_FOLDERS/"})
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
      if (fs::exists(ws.work() + part + "CD000001" + ext))
        fs::copy_file(ws.work() + part + "CD000001" + ext, ws.work() + part + "CD000000" + ext,
                      fs::copy_options::overwrite_existing);
  RunResult rewritten = publish(ws, "s");
  EXPECT_NE(rewritten.output.find("1 discs sent (5 files)"), std::string::npos) << rewritten.output;
  EXPECT_EQ(published("s"), listed(ws));

  // Rewritten in place with its size and modification time put back, and
  // then back as it was: its change time tells each time.
  {
    // Edits one byte of the table and puts the modification time back; the size does not change,
    // so only the change time can show that the list differs.
    const std::string table = lists + "CD000000.DBF";
    const auto modified = fs::last_write_time(table);
    auto rewriteLastDigit = [&](char digit) {
      std::fstream file(table, std::ios::in | std::ios::out | std::ios::binary);
      // The byte two before the end, just ahead of the end-of-file mark, is taken as the last
      // digit of the last record.
      file.seekp(-2, std::ios::end);  // the last record's last digit, before the end mark
      file.put(digit);
      file.close();
      fs::last_write_time(table, modified);
    };
    char digit;
    {
      std::ifstream file(table, std::ios::binary);
      file.seekg(-2, std::ios::end);
      digit = static_cast<char>(file.get());
    }
    // Only a digit is swapped for another digit, keeping the field numeric: '9' becomes '8', any
    // other digit d becomes d+1, so '3' becomes '4'.
    ASSERT_TRUE(digit >= '0' && digit <= '9') << int(digit);
    rewriteLastDigit(digit == '9' ? '8' : static_cast<char>(digit + 1));
    RunResult inPlace = publish(ws, "s");
    EXPECT_NE(inPlace.output.find("1 discs sent (5 files)"), std::string::npos) << inPlace.output;
    // Putting the old digit back is another change of the file, so the disc is sent once more and
    // the rows again match the lists.
    rewriteLastDigit(digit);
    RunResult back = publish(ws, "s");
    EXPECT_NE(back.output.find("1 discs sent (5 files)"), std::string::npos) << back.output;
    EXPECT_EQ(published("s"), listed(ws));
  }

  // A note: the disc's row alone.
  RunResult note = ws.run(quote(binary("cdindex-setup")) + " --note CD000001 " +
                          quote("Kept in the 'blue' box\\shelf 2"));
  // A note changes only the disc's details: no files are resent, one disc has new details, and the
  // quotes and backslash are stored as given.
  ASSERT_EQ(note.exitCode, 0) << note.output;
  RunResult described = publish(ws, "s");
  EXPECT_NE(described.output.find("0 discs sent (0 files), 1 with new details"), std::string::npos)
      << described.output;
  EXPECT_EQ(value("SELECT note FROM cdindex.discs WHERE list = $1", "CD000001"),
            "Kept in the 'blue' box\\shelf 2");

  // Removed.
  fs::remove(lists + "CD000001.DBF");
  // Deleting the DBF makes publish drop that disc, leaving no row for CD000001 in cdindex.discs.
  RunResult removed = publish(ws, "s");
  EXPECT_NE(removed.output.find("0 discs sent (0 files), 0 with new details, 1 removed"),
            std::string::npos)
      << removed.output;
  EXPECT_EQ(published("s"), listed(ws));
  EXPECT_EQ(value("SELECT count(*) FROM cdindex.discs WHERE list = $1", "CD000001"), "0");

  // A list that cannot be read: a warning, the status 1, the rest published.
  std::ofstream(lists + "CD000007.DBF") << "not a table";
  // The unreadable list gives a warning line plus the summary line and status 1, while the five
  // files of CD000000 stay published.
  RunResult unreadable = publish(ws, "s");
  EXPECT_EQ(unreadable.exitCode, 1) << unreadable.output;
  EXPECT_TRUE(unreadable.output.starts_with("cdindex-publish: DISKINFO/CD000007.DBF skipped: "))
      << unreadable.output;
  EXPECT_EQ(lines(unreadable.output).size(), 2u) << unreadable.output;
  EXPECT_EQ(published("s").size(), 5u);
}

// Every file of the working directory with its bytes.
std::map<std::string, std::string> contents(const Workspace& ws) {
  // Maps each regular file under the working directory to its bytes, so a test can show that a
  // failed publish changed nothing.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(ws.work())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Three failures (no server, a schema of version 99, no database named) each end without touching
// the catalogue.
TEST_F(Publish, ADatabaseDownOrOfALaterVersionIsOneLineAndTheCatalogueIsUntouched) {
  Workspace ws;
  plainTree(ws.root() + "/disc", 3);
  ASSERT_NO_FATAL_FAILURE(catalogue(ws, ws.root() + "/disc"));
  const auto before = contents(ws);

  // An empty directory as the socket host has no server in it, so the connection fails;
  // connect_timeout bounds the wait.
  fs::create_directories(ws.root() + "/nothing");
  RunResult down = ws.run(quote(binary("cdindex-publish")) + " --db " +
                          quote("host=" + ws.root() + "/nothing dbname=x connect_timeout=5"));
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_EQ(lines(down.output).size(), 1u) << down.output;
  EXPECT_TRUE(down.output.starts_with("cdindex-publish: cannot reach the database: "))
      << down.output;

  {
    // Writes a schema_version of 99 straight into the database so that publish meets a schema it
    // must refuse.
    pqxx::connection connection(db());
    pqxx::work work(connection);
    work.exec0("CREATE SCHEMA cdindex");
    work.exec0("CREATE TABLE cdindex.schema_version (version integer NOT NULL)");
    work.exec0("INSERT INTO cdindex.schema_version VALUES (99)");
    work.commit();
  }
  RunResult later = publish(ws, "s");
  EXPECT_EQ(later.exitCode, 1);
  EXPECT_EQ(lines(later.output).size(), 1u) << later.output;
  EXPECT_NE(later.output.find("version 99"), std::string::npos) << later.output;

  // Run with CDINDEX_DB unset and no --db, the program exits with status 2.
  RunResult noDatabase = ws.run("env -u CDINDEX_DB " + quote(binary("cdindex-publish")));
  EXPECT_EQ(noDatabase.exitCode, 2) << noDatabase.output;
  // None of the three failed runs changed a byte of the catalogue.
  EXPECT_EQ(contents(ws), before);
}

TEST_F(Publish, DetailsThatCannotBeReadAreLeftAsPublished) {
  Workspace ws;
  plainTree(ws.root() + "/disc", 2);
  ASSERT_NO_FATAL_FAILURE(catalogue(ws, ws.root() + "/disc"));
  ASSERT_EQ(ws.run(quote(binary("cdindex-setup")) + " --note CD000000 shelf").exitCode, 0);
  ASSERT_EQ(publish(ws, "s").exitCode, 0);
  // Overwrites the details table with text that is not a table, after a publish that carried the
  // note "shelf".
  std::ofstream(ws.work() + "/CTL/_CDINFO.DBF", std::ios::trunc) << "not a table";
  // The list rewritten too: its records are sent, its details kept.
  fs::last_write_time(ws.work() + "/DISKINFO/CD000000.DBF", fs::file_time_type::clock::now());

  // Status 1 with a warning, the freshly dated list still sent, and the published note left as it
  // was.
  RunResult run = publish(ws, "s");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("the discs' details are left as published"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("1 discs sent (2 files)"), std::string::npos) << run.output;
  EXPECT_EQ(value("SELECT note FROM cdindex.discs WHERE list = $1", "CD000000"), "shelf");
}

TEST_F(Publish, ANulInAStoredNameIsSentAsAReplacementCharacter) {
  Workspace ws;
  plainTree(ws.root() + "/disc", 1);
  ASSERT_NO_FATAL_FAILURE(catalogue(ws, ws.root() + "/disc"));
  // FILENAME of the first record ("FILE0.DAT"): its third byte made NUL, as
  // another program might leave it.
  const std::string list = ws.work() + "/DISKINFO/CD000000.DBF";
  std::fstream table(list, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[10] = {};
  table.read(reinterpret_cast<char*>(header), sizeof header);
  // Bytes 8 and 9 of the header give its length, low byte first, which is where the first record
  // begins; +1 skips the record's deletion flag and +2 reaches the third byte of its first field,
  // the 'L' of "FILE0.DAT". A header of 65 and 1 gives 321, so the byte at 324 is changed.
  table.seekp(header[8] + 256 * header[9] + 1 + 2);
  table.put('\0');
  table.close();

  RunResult run = publish(ws, "s");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The NUL comes back as U+FFFD, whose UTF-8 is EF BF BD, between "FI" and "E0.DAT".
  EXPECT_EQ(value("SELECT dos_name FROM cdindex.files WHERE record = $1", "1"),
            "FI\xEF\xBF\xBD"
            "E0.DAT");
}

}  // namespace
