// The plain back end for output that is not a terminal: a scripted batch
// run through the screen driver and the exact text it leaves in the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/memory_device.h"
#include "platform/plain_device.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

class PlainScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ::close(input[1]);  // input at its end at once
    inputFd = input[0];
    platform::installTextDevice(std::make_unique<platform::PlainDevice>(inputFd, fileno(log)));
  }
  void TearDown() override {
    platform::installMemoryDevice();
    std::fclose(log);
    ::close(inputFd);
  }
  std::string written() {
    std::string text;
    std::rewind(log);
    for (int c; (c = std::fgetc(log)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  std::FILE* log = nullptr;
  int inputFd = -1;
  Screen& screen = *currentScreen;
};

TEST_F(PlainScreenTest, LinesAppearWhenTheCursorLeavesThem) {
  screen.clearRect(0, 0, 79, 24);
  screen.newLine(1);
  screen.write("Checking disk changers...");
  EXPECT_EQ(written(), "\n");  // the line under the cursor is not done yet
  screen.newLine(1);
  screen.write("Checking drive E Disk 3");
  screen.newLine(1);
  EXPECT_EQ(written(), "\nChecking disk changers...\nChecking drive E Disk 3\n");

  // A name from a disc holding a line feed, an escape and bytes above 126.
  screen.write("Indexing \\A\nB\x1b[2J\x82\xB0");
  screen.newLine(2);  // the blank row passed over is a line too
  screen.write("WARNING: cannot verify - drive not ready");
  platform::installTextDevice(nullptr);  // shutdown writes the rest
  EXPECT_EQ(written(),
            "\nChecking disk changers...\nChecking drive E Disk 3\n"
            "Indexing \\A\xE2\x97\x99"
            "B\xE2\x86\x90[2J\xC3\xA9\xE2\x96\x91\n"
            "\n"
            "WARNING: cannot verify - drive not ready\n");
}

TEST_F(PlainScreenTest, ScrollingAtTheBottomWritesEachLineOnce) {
  screen.clearRect(0, 0, 79, 24);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string line = "line " + std::to_string(i);
    screen.write(line);
    screen.newLine(1);
    expected += line + "\n";
  }
  EXPECT_EQ(written(), expected);
  screen.writeTty("teletype\r\n");
  platform::installTextDevice(nullptr);
  EXPECT_EQ(written(), expected + "teletype\n");
}

TEST_F(PlainScreenTest, KeysAtTheEndOfInputNeverWait) {
  EXPECT_EQ(currentKeyboard->readKey(1), 0);
  EXPECT_EQ(currentKeyboard->readKey(0), KeyEsc);
  EXPECT_EQ(currentKeyboard->peekKey(), 0);
}

}  // namespace
