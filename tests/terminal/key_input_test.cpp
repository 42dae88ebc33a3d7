#include "terminal/key_input.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/stop_request.h"

namespace {

class KeyInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds), 0); }
  void TearDown() override {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void send(const char* bytes, size_t n) { ASSERT_EQ(::write(fds[1], bytes, n), ssize_t(n)); }
  int fds[2] = {-1, -1};
};

TEST_F(KeyInputTest, LoneEscAfterTheShortWaitAndSequencesWhole) {
  terminal::KeyInput input(fds[0]);
  EXPECT_FALSE(input.waiting());
  send("\x1b", 1);
  auto start = std::chrono::steady_clock::now();
  terminal::KeyStroke key = input.read();
  EXPECT_EQ(key.character, 27);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  send("\x1b[6~q", 5);
  EXPECT_TRUE(input.waiting());
  EXPECT_EQ(input.peek().scan, 0x51);
  EXPECT_EQ(input.read().scan, 0x51);  // PgDn
  EXPECT_EQ(input.read().character, 'q');
}

TEST_F(KeyInputTest, EndOfInputGivesEscWithoutWaiting) {
  terminal::KeyInput input(fds[0]);
  send("a", 1);
  ::close(fds[1]);
  fds[1] = -1;
  EXPECT_EQ(input.read().character, 'a');
  EXPECT_FALSE(input.waiting());
  EXPECT_EQ(input.read().character, 27);
  EXPECT_EQ(input.read().character, 27);
}

void recordStop(int signalNumber) {
  platform::requestStop(signalNumber);
}

// A stop request ends a read that waits for a key: made before the read,
// or by a signal while it waits.
TEST_F(KeyInputTest, AStopRequestEndsTheWaitWithEsc) {
  terminal::KeyInput input(fds[0]);
  platform::requestStop(SIGTERM);
  EXPECT_EQ(input.read().character, 27);
  platform::clearStopRequest();

  struct sigaction action, saved;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = recordStop;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &action, &saved), 0);
  // The signal is sent only once the reader waits inside ppoll: the kernel
  // says so in the thread's /proc entry (a handshake, not a guess at time).
  std::atomic<pid_t> readerTask{0};
  terminal::KeyStroke key{};
  std::thread reader([&] {
    readerTask = static_cast<pid_t>(::syscall(SYS_gettid));
    key = input.read();
  });
  bool waiting = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    pid_t task = readerTask;
    if (task != 0) {
      std::ifstream state("/proc/self/task/" + std::to_string(task) + "/syscall");
      long number = -1;
      waiting = (state >> number) && number == SYS_ppoll;
    }
    if (!waiting) std::this_thread::yield();
  }
  ::pthread_kill(reader.native_handle(), SIGINT);
  reader.join();
  ::sigaction(SIGINT, &saved, nullptr);
  ASSERT_TRUE(waiting) << "the reader never waited in ppoll";
  EXPECT_EQ(platform::stopRequested(), SIGINT);
  platform::clearStopRequest();
  EXPECT_EQ(key.character, 27);
  // Keys typed before still come first once the request is answered.
  send("x", 1);
  EXPECT_EQ(input.read().character, 'x');
}

}  // namespace
