// Locks between processes: a second process holds the table; ours waits
// its bounded time and fails, and sees the other's appends once it locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine_test_support.h"
#include "other_process.h"
#include "platform/faulty_file_system.h"

namespace enginetest {
namespace {

TEST_F(ScratchDir, LocksExcludeAnotherProcessAndShowItsAppends) {
  engine::OpenOptions quick;
  quick.lockWaitMillis = 100;
  auto t = createTable("SHARED.DBF", {{"N", 'N', 4, 0}}, nullptr, quick);
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->appendBlank());
  ASSERT_OK(t->flush());

  // The other process: lock the table, append, signal, wait, release.
  Other other([](Other& self) {
    std::unique_ptr<engine::Table> o;
    bool ok = engine::open("SHARED.DBF", {}, o).ok() && o->lockAll().ok() && o->appendBlank().ok();
    self.send(ok ? 'L' : 'E');
    self.receive();
    ok = ok && o->unlock().ok();
    self.send(ok ? 'U' : 'E');
    self.receive();
    return ok && o->close().ok();
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.receive(), 'L');
  engine::Status locked = t->lockAll();
  EXPECT_EQ(locked.number(), engine::kErrLock);
  EXPECT_TRUE(locked.isBusy());
  locked = t->lockRecord(1);
  EXPECT_TRUE(locked.isBusy()) << "a table lock covers every record";

  other.send('g');
  ASSERT_EQ(other.receive(), 'U');
  EXPECT_EQ(t->recCount(), 1);
  EXPECT_OK(t->lockAll());
  EXPECT_EQ(t->recCount(), 2) << "the other's append is visible under the lock";
  EXPECT_OK(t->lockRecord(2));
  EXPECT_OK(t->unlock());
  other.send('g');
  EXPECT_TRUE(other.finished());
  EXPECT_OK(t->close());
}

std::unique_ptr<engine::Table> makeLettersTable(const std::string& letters) {
  auto t = createTable("LETTERS.DBF", {{"L", 'C', 1, 0}, {"M", 'M', 10, 0}});
  if (t == nullptr) return nullptr;
  for (char c : letters) {
    EXPECT_OK(t->appendStart());
    put(*t, "L", std::string(1, c));
    setMemo(*t, "M", std::string(20, c));
    EXPECT_OK(t->append());
  }
  return t;
}

// Appends a letter (its memo twenty of it) to the table as it is open.
bool appendLetter(engine::Table& t, char c) {
  if (!t.appendStart().ok()) return false;
  put(t, "L", std::string(1, c));
  std::string* text = nullptr;
  if (!t.field("M")->memoText(text).ok()) return false;
  *text = std::string(20, c);
  return t.field("M")->memoChanged().ok() && t.append().ok();
}

// The letters and their memos as a fresh open reads them.
std::string lettersInFile() {
  std::unique_ptr<engine::Table> t;
  if (!engine::open("LETTERS.DBF", {}, t).ok()) return "(not opened)";
  std::string seen;
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    std::string letter = value(*t, "L");
    std::string* text = nullptr;
    bool read = t->field("M")->memoText(text).ok();
    seen += read && *text == std::string(20, letter[0]) ? letter : "?";
  }
  (void)t->close();
  return seen;
}

// Two writers taking turns under the lock, each appending a letter with its
// memo: the memo values wait in a buffer between writes, yet each writer
// finds the other's values on file, and the next free block after them,
// once it has the lock. None overwrites the other's.
TEST_F(ScratchDir, WritersTakingTurnsKeepEachOthersMemos) {
  auto a = makeLettersTable("");
  ASSERT_NE(a, nullptr);
  ASSERT_OK(a->flush());
  std::unique_ptr<engine::Table> b;
  ASSERT_OK(engine::open("LETTERS.DBF", {}, b));
  const std::string turns = "ABCDEFGH";
  for (size_t i = 0; i < turns.size(); ++i) {
    engine::Table& writer = i % 2 == 0 ? *a : *b;
    ASSERT_OK(writer.lockAll());
    ASSERT_TRUE(appendLetter(writer, turns[i]));
    ASSERT_OK(writer.unlock());
  }
  EXPECT_EQ(lettersInFile(), turns);
  EXPECT_OK(a->close());
  EXPECT_OK(b->close());
  EXPECT_EQ(lettersInFile(), turns);
}

// One table's failure is its own. Table A's write failed; B, open in the
// same process, reads, writes under its lock, releases it and closes as if
// there were none. A failure of B's own (a lock wanted past a record that is
// not there) still lets B's lock go.
TEST_F(ScratchDir, OneTablesFailureIsItsOwn) {
  FaultyFileSystem files;
  engine::OpenOptions faulty;
  faulty.files = &files;
  auto a = createTable("A.DBF", {{"N", 'N', 4, 0}}, nullptr, faulty);
  ASSERT_NE(a, nullptr);
  ASSERT_OK(a->appendBlank());
  auto b = makeLettersTable("AB");
  ASSERT_NE(b, nullptr);
  ASSERT_OK(b->flush());
  files.failAt(1);
  engine::Status failed = a->flush();
  ASSERT_EQ(failed.number(), engine::kErrWrite);

  // Another process may lock B at once: B holds no lock.
  auto lockedElsewhere = [] {
    Other other([](Other&) {
      engine::OpenOptions quick;
      quick.lockWaitMillis = 50;
      std::unique_ptr<engine::Table> o;
      return engine::open("LETTERS.DBF", quick, o).ok() && o->lockAll().ok() && o->unlock().ok() &&
             o->close().ok();
    });
    return other.finished();
  };
  ASSERT_OK(b->top());
  EXPECT_EQ(value(*b, "L"), "A");
  ASSERT_OK(b->lockAll());
  ASSERT_OK(b->go(2));
  put(*b, "L", "Z");
  setMemo(*b, "M", std::string(20, 'Z'));
  ASSERT_OK(b->unlock());
  EXPECT_TRUE(lockedElsewhere());
  EXPECT_EQ(lettersInFile(), "AZ");
  ASSERT_OK(b->lockRecord(1));
  EXPECT_EQ(b->lockRecord(0).kind(), engine::Status::Kind::kInvalidArgument);
  EXPECT_OK(b->unlock());
  EXPECT_TRUE(lockedElsewhere());
  EXPECT_OK(b->close());
  EXPECT_TRUE(a->close().repeated()) << "A's own failure is told again";
}

// The lost-append sequence: a pack, then appends under the same lock, while
// another process waits for the lock on the file the pack replaces. The
// pack keeps the lock on its new file, so the other process, once it has
// the old file's lock, sees the replacement and waits again on the new
// file; nothing either side writes is lost.
TEST_F(ScratchDir, AWriterWaitingOnAPackedTableWaitsForThePackersAppends) {
  auto t = makeLettersTable("ABCD");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->close());
  Other other([](Other& self) {
    std::unique_ptr<engine::Table> o;
    bool opened = engine::open("LETTERS.DBF", {}, o).ok();
    self.send(opened ? 'O' : 'E');
    if (!opened || self.receive() != 'P') return false;
    self.send('T');  // about to lock
    bool ok = o->lockAll().ok() && o->replaced();
    // As Database::lock does: the file in place is opened and locked.
    ok = ok && o->unlock().ok() && o->close().ok();
    ok = ok && engine::open("LETTERS.DBF", {}, o).ok();
    ok = ok && o->lockAll().ok() && !o->replaced() && o->recCount() == 4;
    ok = ok && appendLetter(*o, 'F') && o->unlock().ok();
    return ok && o->close().ok();
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.receive(), 'O');
  t = openTable("LETTERS.DBF");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->lockAll());
  ASSERT_OK(t->go(2));
  t->deleteRecord();
  other.send('P');
  ASSERT_EQ(other.receive(), 'T');
  ASSERT_OK(t->pack());
  EXPECT_FALSE(t->replaced());
  ASSERT_TRUE(appendLetter(*t, 'E'));
  ASSERT_OK(t->unlock());
  ASSERT_OK(t->close());
  EXPECT_TRUE(other.finished());
  EXPECT_EQ(lettersInFile(), "ACDEF");
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
}

// A program that opens the table while another packs it: its open never
// takes the pack's files for a dead pack's, and waits for the lock only when
// such files are there.
TEST_F(ScratchDir, AnOpenDuringAPackLeavesThePackAlone) {
  auto t = makeLettersTable("ABC");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->lockAll());
  ASSERT_OK(t->go(1));
  t->deleteRecord();
  // The files of a pack in progress, under this process's lock.
  std::string suffix = "." + std::to_string(::getpid()) + ".pack";
  writeFile("LETTERS.DBF" + suffix, "in progress");
  writeFile("LETTERS.FPT" + suffix, "in progress");
  {
    // An open that cannot have the lock in time fails and removes nothing.
    Other impatient([](Other&) {
      engine::OpenOptions quick;
      quick.lockWaitMillis = 50;
      std::unique_ptr<engine::Table> o;
      engine::Status why = engine::open("LETTERS.DBF", quick, o);
      return o == nullptr && why.number() == engine::kErrLock && why.isBusy();
    });
    EXPECT_TRUE(impatient.finished());
  }
  EXPECT_EQ(packLeftovers().size(), 2u);
  // One that waits gets the table once the pack is done, and appends to it.
  Other patient([](Other& self) {
    self.send('S');
    std::unique_ptr<engine::Table> o;
    bool ok = engine::open("LETTERS.DBF", {}, o).ok() && o->lockAll().ok() && !o->replaced() &&
              appendLetter(*o, 'D');
    return ok && o->unlock().ok() && o->close().ok();
  });
  ASSERT_EQ(patient.receive(), 'S');
  ASSERT_OK(t->pack());
  ASSERT_TRUE(appendLetter(*t, 'E'));
  ASSERT_OK(t->unlock());
  EXPECT_TRUE(patient.finished());
  ASSERT_OK(t->close());
  std::string letters = lettersInFile();
  EXPECT_TRUE(letters == "BCED" || letters == "BCDE") << letters;
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace enginetest
