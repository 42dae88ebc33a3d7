// The table object: names, opening, creating, closing, fields by name and
// the record-moving operations.

#include "tables/database.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "other_process.h"
#include "platform/file.h"
#include "tables/table_test_support.h"

namespace {

using DatabaseTest = TableTest;

// A ten-character NAME and a five-digit SIZE, the layout most tests below build.
const std::vector<engine::FieldSpec> kPeople = {
    {"NAME", 'C', 10, 0},
    {"SIZE", 'N', 5, 0},
};

// Runs action and returns the DatabaseError's text, or "(none)".
template <typename Action>
std::string databaseError(Action action) {
  // Only DatabaseError is caught; any other exception leaves the helper and fails the test.
  try {
    action();
  } catch (const DatabaseError& e) {
    return e.text();
  }
  return "(none)";
}

TEST_F(DatabaseTest, FileNameIsCutAtABlankAndGetsAnExtensionWithoutADot) {
  const struct {
    const char* given;
    const char* normalised;
  } cases[] = {
      {"CTL\\_MDC.DBF", "CTL\\_MDC.DBF"},
      {"SETUP", "SETUP.DBF"},
      {"FILE LIST.DBF", "FILE.DBF"},
      {" LEADING", ".DBF"},
      {"", ".DBF"},
      {"DIR.OLD\\FILE", "DIR.OLD\\FILE"},
      {"DISKINFO\\CD000042", "DISKINFO\\CD000042.DBF"},
  };
  // The name is cut at its first blank, so "FILE LIST.DBF" becomes "FILE.DBF" and " LEADING"
  // leaves only ".DBF"; the extension is added only when no dot is left anywhere, so the dot in
  // "DIR.OLD" keeps "DIR.OLD\FILE" as given.
  for (const auto& c : cases) {
    TestDatabase db(c.given, &ctx);
    EXPECT_EQ(db.fileName, c.normalised) << c.given;
  }
}

TEST_F(DatabaseTest, OpenAndCreateFailuresNameTheTable) {
  // Every failure throws DatabaseError; those about a file name it with the extension added, as in
  // "NOFILE.DBF cannot be opened.", and the failed open leaves no engine table.
  TestDatabase unnamed(&ctx);
  EXPECT_EQ(databaseError([&] { unnamed.open(); }),
            "Attempt to open a database without initializing filename.");

  TestDatabase missing("NOFILE", &ctx);
  EXPECT_EQ(databaseError([&] { missing.open(); }), "NOFILE.DBF cannot be opened.");
  EXPECT_EQ(engineTable(missing), nullptr);

  TestDatabase noStructure("T", &ctx);
  EXPECT_EQ(databaseError([&] { noStructure.create(); }),
            "No database structure has been created.");

  TestDatabase badPlace("NODIR\\T", &ctx);
  badPlace.addField("NAME", 'C', 10);
  EXPECT_EQ(databaseError([&] { badPlace.create(); }), "NODIR\\T.DBF cannot be created.");
  EXPECT_NE(badPlace.engine().fieldList, nullptr);  // kept for another try

  TestDatabase closed("T", &ctx);
  EXPECT_EQ(databaseError([&] { closed.field("NAME"); }), "Attempt to access invalid database.");
  EXPECT_EQ(databaseError([&] { closed.memo("NAME"); }), "Attempt to access invalid database.");
  EXPECT_EQ(databaseError([&] { closed.sort("NAME"); }), "Attempt to sort an invalid database.");
}

// create consumes the field and tag lists, so a second create with nothing added fails as though
// no structure had been given.
TEST_F(DatabaseTest, CreateConsumesTheListsSoASecondCreateFails) {
  TestDatabase db("T", &ctx);
  db.addField("NAME", 'C', 10);
  db.addTag("NAME", "NAME");
  db.create();
  EXPECT_NE(engineTable(db), nullptr);
  EXPECT_EQ(db.engine().fieldList, nullptr);
  EXPECT_EQ(db.engine().tagList, nullptr);
  EXPECT_EQ(databaseError([&] { db.create(); }), "No database structure has been created.");
  EXPECT_NE(engineTable(db), nullptr);  // the first table stays open
}

TEST_F(DatabaseTest, OpenTwiceGoesBackToTheTopAndCloseTwiceDoesNothing) {
  {
    TestDatabase db("T", &ctx);
    makeTable(db, kPeople, {{"A", "1"}, {"B", "2"}, {"C", "3"}});
    db.close();
  }
  TestDatabase db("T", &ctx);
  db.open();
  engine::Table* first = engineTable(db);
  // The second open reuses the table already open, not a new one, and moves from record 3 back to
  // record 1.
  db.go(3);
  db.open();
  EXPECT_EQ(engineTable(db), first);
  EXPECT_EQ(db.recordNumber(), 1);
  db.close();
  EXPECT_EQ(engineTable(db), nullptr);
  EXPECT_NO_THROW(db.close());
}

TEST_F(DatabaseTest, FieldIsFoundWhateverItsCaseButReportedAsPassed) {
  TestDatabase db("T", &ctx);
  makeTable(db, kPeople, {{"Alice", "42"}});
  for (const char* name : {"NAME", "name", "Name  "})
    EXPECT_EQ(engineField(db.field(name))->name(), "NAME") << name;
  EXPECT_EQ(databaseError([&] { db.field("Nope "); }), "Nope : Invalid Field.");
  EXPECT_EQ(databaseError([&] { db.memo("size2"); }), "size2: Invalid Field.");
  EXPECT_EQ(databaseError([&] { db.locate("x", "A", false); }), "x: Invalid Field.");
  EXPECT_EQ(databaseError([&] { db.sort("x"); }), "x: Invalid Field.");
}

TEST_F(DatabaseTest, EveryFieldCallReaimsTheSameObject) {
  TestDatabase db("T", &ctx);
  makeTable(db, kPeople, {{"Alice", "42"}});
  // field() re-aims one accessor per table, so name and size are the same object and name now
  // reads SIZE, its "42" padded to five.
  DataField& name = db.field("NAME");
  DataField& size = db.field("SIZE");
  EXPECT_EQ(&name, &size);
  EXPECT_STREQ(name.text(), "42   ");  // assign stores numbers' text as given
  db.close();
  // The engine's fields went with the table; the accessor reads nothing.
  EXPECT_EQ(name.length(), 0u);
  EXPECT_EQ(name.pointer(), nullptr);
}

TEST_F(DatabaseTest, DestroyingAnOpenDatabaseLeavesTheTableOpenUntilItsContextCloses) {
  {
    // The block ends with the table open and a blank record appended and changed; destroying the
    // object closes nothing.
    TestDatabase db("T", &ctx);
    makeTable(db, kPeople, {{"Alice", "42"}});
    db.appendBlank();
    db.field("NAME").assign("Bob");
  }
  EXPECT_EQ(ctx.tablesLeftOpen(), 1u);
  ctx.closeAll();
  EXPECT_EQ(ctx.tablesLeftOpen(), 0u);
  TestDatabase db("T", &ctx);
  db.open();
  // Two records after reopening show the appended record was written when closeAll closed the
  // table.
  EXPECT_EQ(db.recordCount(), 2) << "the change was written when the context closed it";
  db.go(2);
  EXPECT_STREQ(db.field("NAME").text(), "Bob       ");
}

struct MoveCase {
  long position;
  std::vector<std::string> afterInsert;
  std::vector<std::string> afterRemove;
};

TEST_F(DatabaseTest, InsertBlankAndRemoveRecordMoveTheRecordsAfter) {
  // Each case deletes B at record 2, inserts a blank at position, then removes twice there; e.g.
  // position 1 gives blank, A, B, C, D after the insert and B, C, D first after the removes.
  const MoveCase cases[] = {
      {1, {"", "A", "B", "C", "D"}, {"B", "C", "D", ""}},
      {2, {"A", "", "B", "C", "D"}, {"A", "C", "D", ""}},
      {4, {"A", "B", "C", "", "D"}, {"A", "B", "C", ""}},
  };
  // Names are stored padded to ten characters; trimming trailing blanks lets the cases use bare
  // names and "" for blank records.
  auto trimmed = [](std::vector<std::string> values) {
    for (auto& v : values) v.erase(v.find_last_not_of(' ') + 1);
    return values;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position));
    TestDatabase db("T" + std::to_string(c.position), &ctx);
    makeTable(db, kPeople, {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}});
    db.go(2);
    db.deleteRecord();  // the mark moves with B

    db.go(c.position);
    db.insertBlank();
    EXPECT_EQ(db.recordNumber(), c.position);
    EXPECT_EQ(trimmed(column(db, "NAME")), c.afterInsert);
    // B moves to record 3 when the blank went in at or before it (positions 1 and 2) and stays at
    // 2 for position 4; its deletion mark moves with it, and the new blank is not marked.
    long b = c.position <= 2 ? 3 : 2;
    db.go(b);
    EXPECT_TRUE(db.isDeleted());
    db.go(c.position);
    EXPECT_FALSE(db.isDeleted());

    db.go(c.position);
    db.removeRecord();
    EXPECT_EQ(db.recordNumber(), c.position);
    db.go(c.position);
    // Two removes at one position drop the blank and the record after it; the table keeps five
    // records with the last two marked deleted, so only the first four names are compared.
    db.removeRecord();
    EXPECT_EQ(trimmed(column(db, "NAME")).size(), 5u);
    db.go(5);
    EXPECT_TRUE(db.isDeleted());
    db.go(4);
    EXPECT_TRUE(db.isDeleted());
    std::vector<std::string> names = trimmed(column(db, "NAME"));
    names.resize(4);
    EXPECT_EQ(names, c.afterRemove);
  }
}

TEST_F(DatabaseTest, LocateSearchesFromTheCurrentRecord) {
  TestDatabase db("T", &ctx);
  // locate returns false when it stops on a match and true when it reaches the end; "  Alice" at
  // record 1 already matches Alice, and from record 2 the search with true lets ALICE find alice
  // at record 3.
  makeTable(db, kPeople, {{"  Alice", "1"}, {"Bob", "2"}, {"alice", "3"}});
  db.top();
  EXPECT_FALSE(db.locate("NAME", "Alice", false));
  EXPECT_EQ(db.recordNumber(), 1);
  db.skip(1);
  EXPECT_FALSE(db.locate("NAME", "ALICE", true));
  EXPECT_EQ(db.recordNumber(), 3);
  db.top();
  EXPECT_TRUE(db.locate("NAME", "Carol", true));
  EXPECT_TRUE(db.endOfTable());
  db.top();
  EXPECT_FALSE(db.locate("SIZE", "2", false));  // numbers compare trimmed
  EXPECT_EQ(db.recordNumber(), 2);
}

TEST_F(DatabaseTest, LocateReportsARecordThatCannotBeRead) {
  TestDatabase db("T", &ctx);
  makeTable(db, kPeople, {{"Alice", "1"}, {"Bob", "2"}, {"Carol", "3"}});
  db.close();
  db.open();
  // The last record's bytes are gone from the file.
  std::filesystem::resize_file("T.DBF", std::filesystem::file_size("T.DBF") - 10);
  db.top();
  // The cut-off record makes locate throw and also records a single report whose second entry is
  // "Reading File".
  EXPECT_EQ(databaseError([&] { db.locate("NAME", "Dave", false); }), "T.DBF cannot be read.");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][1], "Reading File");
  db.top();  // the table holds nothing: it reads on from its first record
  EXPECT_FALSE(db.locate("NAME", "Bob", false));
}

TEST_F(DatabaseTest, CopyStructureTakesEveryFieldOfAnotherTable) {
  TestDatabase source("SOURCE", &ctx);
  makeTable(source, {{"NAME", 'C', 12, 0},
                     {"PRICE", 'N', 8, 2},
                     {"WHEN", 'D', 8, 0},
                     {"OK", 'L', 1, 0},
                     {"NOTES", 'M', 10, 0}});
  TestDatabase copy("COPY", &ctx);
  // GONE was added before copyStructure, yet the created table has exactly the source's five
  // fields, each compared in order by name, type, length and decimals.
  copy.addField("GONE", 'C', 3);
  copy.copyStructure(source);
  copy.create();
  ASSERT_EQ(engineTable(copy)->fieldCount(), 5);
  for (int i = 0; i < 5; ++i) {
    engine::Field* a = engineTable(source)->field(i);
    engine::Field* b = engineTable(copy)->field(i);
    EXPECT_EQ(b->name(), a->name());
    EXPECT_EQ(b->type(), a->type());
    EXPECT_EQ(b->length(), a->length());
    EXPECT_EQ(b->decimals(), a->decimals());
  }
}

TEST_F(DatabaseTest, SelectTagChoosesTheOrderOfNavigation) {
  TestDatabase db("T", &ctx);
  // Tags are added before makeTable creates the table; an unknown name selects no tag, then
  // selectTag() with none selected picks the first, NAME, under which top lands on record 2, "A".
  db.addTag("NAME", "NAME");
  db.addTag("SIZE", "SIZE");
  makeTable(db, kPeople, {{"B", "1"}, {"A", "2"}});
  db.selectTag("SIZE");
  ASSERT_NE(engineTable(db)->selectedTag(), nullptr);
  EXPECT_EQ(engineTable(db)->selectedTag()->name(), "SIZE");
  db.selectTag();  // keeps the one selected
  EXPECT_EQ(engineTable(db)->selectedTag()->name(), "SIZE");
  db.selectTag("NOSUCH");
  EXPECT_EQ(engineTable(db)->selectedTag(), nullptr);
  db.selectTag();  // the first tag
  ASSERT_NE(engineTable(db)->selectedTag(), nullptr);
  EXPECT_EQ(engineTable(db)->selectedTag()->name(), "NAME");
  db.top();
  EXPECT_EQ(db.recordNumber(), 2);
}

TEST_F(DatabaseTest, LockAndUnlock) {
  TestDatabase db("T", &ctx);
  // Locking a table never opened fails like any access to a closed one.
  EXPECT_EQ(databaseError([&] { db.lock(); }), "Attempt to access invalid database.");
  makeTable(db, kPeople, {{"A", "1"}});
  EXPECT_NO_THROW(db.lock());
  EXPECT_NO_THROW(db.unlock());
}

// A DatabaseError says what kind of failure the engine met, for callers that
// act on it, and names the table's file as its text does.
TEST_F(DatabaseTest, ErrorsCarryTheEnginesKind) {
  using Kind = DatabaseError::Kind;
  {
    TestDatabase db("T", &ctx);
    makeTable(db, kPeople, {{"A", "1"}, {"B", "2"}});
    db.close();
  }
  std::ofstream("BAD.DBF") << "not a table";
  // Another process holds T's lock, until told to let go.
  Other other([](Other& self) {
    std::unique_ptr<engine::Table> t;
    bool locked = engine::open("T.DBF", {}, t).ok() && t->lockAll().ok();
    self.send(locked ? 'L' : 'E');
    self.receive();
    return locked;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.receive(), 'L');

  TestDatabase db("T", &ctx);
  struct Case {
    const char* what;
    std::function<void()> action;
    Kind kind;
    std::string text, file;
  };
  // The cases run in order on one db: "locked elsewhere" opens T with a 50 ms lock wait so lock()
  // fails as kBusy, and "write refused" uses that same open table; a field-name failure is kOther
  // and names no file.
  const Case cases[] = {
      {"missing", [&] { TestDatabase("NOFILE", &ctx).open(); }, Kind::kNotFound,
       "NOFILE.DBF cannot be opened.", "NOFILE.DBF"},
      {"damaged", [&] { TestDatabase("BAD", &ctx).open(); }, Kind::kCorruption,
       "BAD.DBF cannot be opened.", "BAD.DBF"},
      {"locked elsewhere",
       [&] {
         // The open itself succeeds though the other process holds the lock; only the lock() that
         // follows fails.
         db.open({.lockWaitMillis = 50});
         db.lock();
       },
       Kind::kBusy, "T.DBF cannot be locked.", "T.DBF"},
      {"write refused",
       [&] {
         db.go(2);
         db.field("NAME").assign("C");
         platform::failWriteAfter(1);
         db.flush();
       },
       Kind::kIo, "T.DBF cannot be written.", "T.DBF"},
      {"no such field", [&] { db.field("NOPE"); }, Kind::kOther, "NOPE: Invalid Field.", ""},
      {"no directory",
       [&] {
         TestDatabase made("NODIR\\T", &ctx);
         made.addField("NAME", 'C', 10);
         made.create();
       },
       Kind::kIo, "NODIR\\T.DBF cannot be created.", "NODIR\\T.DBF"},
  };
  // Each action must throw: its kind, text and file are all checked, and a silent return is a
  // failure.
  for (const Case& k : cases) {
    try {
      k.action();
      ADD_FAILURE() << k.what << ": no error";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind(), k.kind) << k.what;
      EXPECT_EQ(e.text(), k.text) << k.what;
      EXPECT_EQ(e.file(), k.file) << k.what;
    }
  }
  platform::failWriteAfter(0);
  // db is closed without throwing before the other process is told to let go; finished() then has
  // to report the true its lambda returned.
  db.closeQuietly();
  other.send('g');
  EXPECT_TRUE(other.finished());
}

}  // namespace

namespace {

// The program's own context has errOpen and safety off and errFieldName and errCreate on;
// setTableContext replaces it, and passing nullptr brings the program's own back.
TEST(TableContext, IsTheProgramsOwnUnlessReplaced) {
  TableContext* own = tableContext();
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->errOpen);
  EXPECT_FALSE(own->safety);
  EXPECT_TRUE(own->errFieldName);
  EXPECT_TRUE(own->errCreate);
  TableContext other;
  setTableContext(&other);
  EXPECT_EQ(tableContext(), &other);
  setTableContext(nullptr);
  EXPECT_EQ(tableContext(), own);
}

}  // namespace
