// Locks between processes: a second process holds the table; ours waits
// its bounded time and fails, and sees the other's appends once it locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine_test_support.h"
#include "other_process.h"

namespace enginetest {
namespace {

TEST_F(ScratchDir, LocksExcludeAnotherProcessAndShowItsAppends) {
  engine::Context ctx;
  ctx.safety = false;
  engine::OpenOptions quick;
  quick.lockWaitMillis = 100;
  engine::Table* t = engine::create(ctx, "SHARED", {{"N", 'N', 4, 0}}, nullptr, quick);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->appendBlank(), 0);
  ASSERT_EQ(t->flush(), 0);

  // The other process: lock the table, append, signal, wait, release.
  Other other([](Other& self) {
    engine::Context otherCtx;
    engine::Table* o = engine::open(otherCtx, "SHARED");
    bool ok = o != nullptr && o->lockAll() == 0 && o->appendBlank() == 0;
    self.send(ok ? 'L' : 'E');
    self.receive();
    ok = ok && o->unlock() == 0;
    self.send(ok ? 'U' : 'E');
    self.receive();
    engine::close(o);
    return ok;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.receive(), 'L');
  testing::internal::CaptureStdout();
  EXPECT_EQ(t->lockAll(), -1);
  EXPECT_EQ(t->status().code(), -engine::kErrLock);
  EXPECT_TRUE(t->status().isBusy());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Locking File"), std::string::npos);
  t->forgetError();
  testing::internal::CaptureStdout();
  EXPECT_EQ(t->lockRecord(1), -1) << "a table lock covers every record";
  EXPECT_TRUE(t->status().isBusy());
  testing::internal::GetCapturedStdout();
  t->forgetError();

  other.send('g');
  ASSERT_EQ(other.receive(), 'U');
  EXPECT_EQ(t->recCount(), 1);
  EXPECT_EQ(t->lockAll(), 0);
  EXPECT_EQ(t->recCount(), 2) << "the other's append is visible under the lock";
  EXPECT_EQ(t->lockRecord(2), 0);
  EXPECT_EQ(t->unlock(), 0);
  other.send('g');
  EXPECT_TRUE(other.finished());
  EXPECT_EQ(engine::close(t), 0);
}

engine::Table* makeLettersTable(engine::Context& ctx, const std::string& letters) {
  engine::Table* t = engine::create(ctx, "LETTERS", {{"L", 'C', 1, 0}, {"M", 'M', 10, 0}}, nullptr);
  if (t == nullptr) return nullptr;
  for (char c : letters) {
    t->appendStart();
    put(t, "L", std::string(1, c));
    *t->field("M")->memoText() = std::string(20, c);
    t->field("M")->memoChanged();
    t->append();
  }
  return t;
}

// Appends a letter (its memo twenty of it) to the table as it is open.
bool appendLetter(engine::Table* t, char c) {
  if (t->appendStart() != 0) return false;
  put(t, "L", std::string(1, c));
  *t->field("M")->memoText() = std::string(20, c);
  t->field("M")->memoChanged();
  return t->append() == 0;
}

// The letters and their memos as a fresh open reads them.
std::string lettersInFile(engine::Context& ctx) {
  engine::Table* t = engine::open(ctx, "LETTERS");
  if (t == nullptr) return "(not opened)";
  std::string seen;
  for (int r = t->top(); r == 0; r = t->skip(1)) {
    std::string letter = value(t, "L");
    std::string* memo = t->field("M")->memoText();
    seen += memo != nullptr && *memo == std::string(20, letter[0]) ? letter : "?";
  }
  engine::close(t);
  return seen;
}

// One table's error is its own. Table A holds a reported error; B, another
// table of the same context, reads, writes under its lock, releases it and
// closes as if there were none, and an open leaves A's error held. (The
// error was once the context's: B then read as at its end, B's unlock wrote
// nothing, B's close returned A's error, and any open cleared it.) B's own
// held error still lets its lock go.
TEST_F(ScratchDir, AHeldErrorStopsItsOwnTableOnly) {
  engine::Context ctx;
  ctx.safety = false;
  ctx.reportHook = [](const std::vector<std::string>&) {};
  engine::Table* a = engine::create(ctx, "A", {{"N", 'N', 4, 0}}, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->appendBlank(), 0);
  engine::Table* b = makeLettersTable(ctx, "AB");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->field("NOPE"), nullptr);
  ASSERT_EQ(a->status().code(), -engine::kErrFieldName);

  // Another process may lock B at once: B holds no lock.
  auto lockedElsewhere = [] {
    Other other([](Other&) {
      engine::Context own;
      own.reportHook = [](const std::vector<std::string>&) {};
      engine::OpenOptions quick;
      quick.lockWaitMillis = 50;
      engine::Table* o = engine::open(own, "LETTERS", quick);
      return o != nullptr && o->lockAll() == 0 && o->unlock() == 0 && engine::close(o) == 0;
    });
    return other.finished();
  };
  struct Case {
    const char* fault;
    std::function<bool()> fixed;
  };
  const Case cases[] = {
      {"B reads as at its end", [&] { return b->top() == 0 && !b->eof() && value(b, "L") == "A"; }},
      {"B's unlock writes nothing",
       [&] {
         if (b->lockAll() != 0 || b->go(2) != 0) return false;
         put(b, "L", "Z");
         *b->field("M")->memoText() = std::string(20, 'Z');
         b->field("M")->memoChanged();
         return b->unlock() == 0 && lockedElsewhere() && lettersInFile(ctx) == "AZ";
       }},
      {"B's held error keeps its lock",
       [&] {
         if (b->lockAll() != 0 || b->field("NOPE") != nullptr) return false;
         return b->unlock() == -1 && lockedElsewhere();
       }},
      {"B's close returns A's error",
       [&] {
         b->forgetError();
         return engine::close(b) == 0;
       }},
      {"an open clears A's error",
       [&] {
         b = engine::open(ctx, "LETTERS");
         return b != nullptr && a->top() == -1 && a->status().code() == -engine::kErrFieldName;
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.fixed()) << c.fault;
  EXPECT_EQ(engine::close(b), 0);
  EXPECT_EQ(engine::close(a), -engine::kErrFieldName) << "A's own error is passed on";
}

// The lost-append sequence: a pack, then appends under the same lock, while
// another process waits for the lock on the file the pack replaces. The
// pack keeps the lock on its new file, so the other process, once it has
// the old file's lock, sees the replacement and waits again on the new
// file; nothing either side writes is lost.
TEST_F(ScratchDir, AWriterWaitingOnAPackedTableWaitsForThePackersAppends) {
  engine::Context ctx;
  ctx.safety = false;
  engine::Table* t = makeLettersTable(ctx, "ABCD");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(engine::close(t), 0);
  Other other([](Other& self) {
    engine::Context own;
    engine::Table* o = engine::open(own, "LETTERS");
    self.send(o != nullptr ? 'O' : 'E');
    if (o == nullptr || self.receive() != 'P') return false;
    self.send('T');  // about to lock
    bool ok = o->lockAll() == 0 && o->replaced();
    // As Database::lock does: the file in place is opened and locked.
    ok = ok && o->unlock() == 0 && engine::close(o) == 0;
    o = ok ? engine::open(own, "LETTERS") : nullptr;
    ok = o != nullptr && o->lockAll() == 0 && !o->replaced() && o->recCount() == 4;
    ok = ok && appendLetter(o, 'F') && o->unlock() == 0;
    return ok && engine::close(o) == 0;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.receive(), 'O');
  t = engine::open(ctx, "LETTERS");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->lockAll(), 0);
  ASSERT_EQ(t->go(2), 0);
  t->deleteRecord();
  other.send('P');
  ASSERT_EQ(other.receive(), 'T');
  ASSERT_EQ(t->pack(), 0);
  EXPECT_FALSE(t->replaced());
  ASSERT_TRUE(appendLetter(t, 'E'));
  ASSERT_EQ(t->unlock(), 0);
  ASSERT_EQ(engine::close(t), 0);
  EXPECT_TRUE(other.finished());
  EXPECT_EQ(lettersInFile(ctx), "ACDEF");
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
}

// A program that opens the table while another packs it: its open never
// takes the pack's files for a dead pack's, and waits for the lock only when
// such files are there.
TEST_F(ScratchDir, AnOpenDuringAPackLeavesThePackAlone) {
  engine::Context ctx;
  ctx.safety = false;
  engine::Table* t = makeLettersTable(ctx, "ABC");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->lockAll(), 0);
  ASSERT_EQ(t->go(1), 0);
  t->deleteRecord();
  // The files of a pack in progress, under this process's lock.
  std::string suffix = "." + std::to_string(::getpid()) + ".pack";
  writeFile("LETTERS.DBF" + suffix, "in progress");
  writeFile("LETTERS.FPT" + suffix, "in progress");
  {
    // An open that cannot have the lock in time fails and removes nothing.
    Other impatient([](Other&) {
      engine::Context own;
      engine::OpenOptions quick;
      quick.lockWaitMillis = 50;
      testing::internal::CaptureStdout();
      engine::Status why;
      engine::Table* o = engine::open(own, "LETTERS", quick, why);
      testing::internal::GetCapturedStdout();
      return o == nullptr && why.code() == -engine::kErrLock && why.isBusy();
    });
    EXPECT_TRUE(impatient.finished());
  }
  EXPECT_EQ(packLeftovers().size(), 2u);
  // One that waits gets the table once the pack is done, and appends to it.
  Other patient([](Other& self) {
    engine::Context own;
    self.send('S');
    engine::Table* o = engine::open(own, "LETTERS");
    bool ok = o != nullptr && o->lockAll() == 0 && !o->replaced() && appendLetter(o, 'D');
    return ok && o->unlock() == 0 && engine::close(o) == 0;
  });
  ASSERT_EQ(patient.receive(), 'S');
  ASSERT_EQ(t->pack(), 0);
  ASSERT_TRUE(appendLetter(t, 'E'));
  ASSERT_EQ(t->unlock(), 0);
  EXPECT_TRUE(patient.finished());
  ASSERT_EQ(engine::close(t), 0);
  std::string letters = lettersInFile(ctx);
  EXPECT_TRUE(letters == "BCED" || letters == "BCDE") << letters;
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace enginetest
