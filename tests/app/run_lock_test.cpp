// Two batch checks started at once in one catalogue directory: the second
// says that one is running, waits for it to end and then does its own
// check; neither loses what the other wrote. The first check is held in
// its switch command by a pair of FIFOs, so every step is a handshake.

#include "app/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

// Waits up to a minute for a writer on the FIFO and reads its one line.
bool heardFrom(const std::string& fifo) {
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  bool heard = ::poll(&p, 1, 60000) == 1 && (p.revents & POLLIN) != 0;
  ::close(fd);
  return heard;
}

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disc = ws.root() + "/disc-e";
    makeFile(disc + "/README.TXT", 10, 2004, 5, 6);
    makeFile(disc + "/DATA/ONE.BIN", 20, 2004, 5, 6);
    ASSERT_EQ(::mkfifo((ws.root() + "/started").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((ws.root() + "/go").c_str(), 0600), 0);
    // Only the first switch of the test waits: it says it has started and
    // waits for the go; every later one returns at once.
    std::string script = ws.root() + "/switch.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "r=" +
                                 ws.root() +
                                 "\n"
                                 "if mkdir \"$r/once\" 2>/dev/null; then\n"
                                 "  echo started > \"$r/started\"\n"
                                 "  read go < \"$r/go\"\n"
                                 "fi\n";
    ASSERT_EQ(ws.setup("sh " + script + " %DRIVE% %DISKNUM%", {"E:1"}).exitCode, 0);
    environment = "CDINDEX_DRIVE_E=" + quote(disc);
  }

  void letTheFirstGo() { std::ofstream(ws.root() + "/go") << "go\n"; }

  Workspace ws;
  std::string disc;
  std::string environment;
};

TEST_F(RunLockTest, TheSecondCheckWaitsForTheFirstAndNeitherLosesAnything) {
  RunningCheck first(ws, environment);
  ASSERT_NE(first.pid, 0);
  ASSERT_TRUE(heardFrom(ws.root() + "/started"));  // the first holds the lock

  RunningCheck second(ws, environment);
  std::string secondOutput;
  ASSERT_TRUE(second.readUntil(kRunLockWaiting, secondOutput)) << secondOutput;
  // Waiting, it has not begun its own check.
  EXPECT_EQ(secondOutput.find("Checking"), std::string::npos) << secondOutput;

  letTheFirstGo();
  std::string firstOutput;
  int firstStatus = first.finish(firstOutput);
  int secondStatus = second.finish(secondOutput);
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstOutput;
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondOutput;
  EXPECT_EQ(firstOutput.find(kRunLockWaiting), std::string::npos) << firstOutput;
  // The first indexed the disc; the second found it in the catalogue.
  EXPECT_NE(firstOutput.find("Indexing E:\\DATA"), std::string::npos) << firstOutput;
  EXPECT_NE(secondOutput.find("Checking drive E Disk 1 - verified."), std::string::npos)
      << secondOutput;
  EXPECT_TRUE(fs::exists(ws.work() + "/DISKINFO/CD000000.DBF"));
  EXPECT_FALSE(fs::exists(ws.work() + "/DISKINFO/CD000001.DBF"));
}

TEST_F(RunLockTest, AWaitingCheckStoppedBySignalEndsWithoutTouchingTheCatalogue) {
  RunningCheck first(ws, environment);
  ASSERT_NE(first.pid, 0);
  ASSERT_TRUE(heardFrom(ws.root() + "/started"));

  RunningCheck second(ws, environment);
  std::string secondOutput;
  ASSERT_TRUE(second.readUntil(kRunLockWaiting, secondOutput)) << secondOutput;
  ::kill(second.pid, SIGTERM);
  int secondStatus = second.finish(secondOutput);
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 128 + SIGTERM)
      << secondOutput;
  EXPECT_EQ(secondOutput.find("Checking"), std::string::npos) << secondOutput;

  // The first is unaffected and finishes its check.
  letTheFirstGo();
  std::string firstOutput;
  int firstStatus = first.finish(firstOutput);
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstOutput;
  EXPECT_NE(firstOutput.find("Indexing E:\\DATA"), std::string::npos) << firstOutput;
}

TEST_F(RunLockTest, TheConfigurationToolsNeverWaitForARunningCheck) {
  RunningCheck first(ws, environment);
  ASSERT_NE(first.pid, 0);
  ASSERT_TRUE(heardFrom(ws.root() + "/started"));
  // cdindex-setup changes the drive list while the check holds its lock.
  RunResult setup = ws.run(quote(binary("cdindex-setup")) + " --add-drive F");
  EXPECT_EQ(setup.exitCode, 0) << setup.output;
  letTheFirstGo();
  std::string firstOutput;
  int firstStatus = first.finish(firstOutput);
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstOutput;
}

}  // namespace
