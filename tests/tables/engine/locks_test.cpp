// Locks between processes: a second process holds the table; ours waits
// its bounded time and fails, and sees the other's appends once it locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_test_support.h"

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

  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other process: lock the table, append, signal, wait, release.
    engine::Context other;
    engine::Table* o = engine::open(other, "SHARED");
    int ok = o != nullptr && o->lockAll() == 0 && o->appendBlank() == 0;
    char c = ok ? 'L' : 'E';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    ok = ok && o->unlock() == 0;
    c = ok ? 'U' : 'E';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    engine::close(o);
    ::_exit(ok ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  testing::internal::CaptureStdout();
  EXPECT_EQ(t->lockAll(), -1);
  EXPECT_EQ(ctx.errorCode, -engine::kErrLock);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Locking File"), std::string::npos);
  ctx.errorCode = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(t->lockRecord(1), -1) << "a table lock covers every record";
  testing::internal::GetCapturedStdout();
  ctx.errorCode = 0;

  ::write(toChild[1], "g", 1);
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'U');
  EXPECT_EQ(t->recCount(), 1);
  EXPECT_EQ(t->lockAll(), 0);
  EXPECT_EQ(t->recCount(), 2) << "the other's append is visible under the lock";
  EXPECT_EQ(t->lockRecord(2), 0);
  EXPECT_EQ(t->unlock(), 0);
  ::write(toChild[1], "g", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(engine::close(t), 0);
}

}  // namespace
}  // namespace enginetest
