// The plain back end for output that is not a terminal: a scripted batch
// run through the screen driver and the exact text it leaves in the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "terminal/memory_device.h"
#include "terminal/plain_device.h"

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
    terminal::installTextDevice(std::make_unique<terminal::PlainDevice>(inputFd, fileno(log)));
  }
  void TearDown() override {
    terminal::installMemoryDevice();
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
  terminal::installTextDevice(nullptr);  // shutdown writes the rest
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
  terminal::installTextDevice(nullptr);
  EXPECT_EQ(written(), expected + "teletype\n");
}

// A line the 80-column page would cut at its right edge is written whole,
// also when it is written in pieces and at the bottom row, where the page
// scrolls; clearing the rows ends such lines.
TEST_F(PlainScreenTest, LinesLongerThanThePageAreWrittenWhole) {
  screen.clearRect(0, 0, 79, 24);
  std::string path = "D:\\" + std::string(60, 'A') + "\\" + std::string(40, 'B') + "\\";
  std::string warning = "WARNING: cannot verify - DISKINFO\\~CD000000-23253.TMP cannot be created.";
  std::string expected;
  for (int i = 0; i < 30; ++i) {  // on past the bottom row
    screen.write("Indexing ");
    screen.write(path);
    screen.newLine(1);
    expected += "Indexing " + path + "\n";
  }
  screen.write("Checking drive E Disk 12 ");
  screen.write(warning);
  screen.write(warning);
  screen.newLine(1);
  expected += "Checking drive E Disk 12 " + warning + warning + "\n";
  EXPECT_EQ(written(), expected);

  screen.write("Indexing " + path);
  screen.clearRect(0, 0, 79, 24);
  screen.write("short");
  terminal::installTextDevice(nullptr);
  // The cleared row is left as an empty line: its continuation went too.
  EXPECT_EQ(written(), expected + "\nshort\n");
}

// The memory back end, as a terminal, keeps the PC's page: a long write runs
// on into the next row and the cursor stays in its own.
TEST(LongLinesOnAPage, RunOnIntoTheNextRowAsOnThePc) {
  terminal::MemoryDevice& device = terminal::installMemoryDevice();
  Screen& screen = *currentScreen;
  screen.clearRect(0, 0, 79, 24);
  screen.write(std::string(85, 'x'));
  EXPECT_EQ(device.rowText(0), std::string(80, 'x'));
  EXPECT_EQ(device.rowText(1).substr(0, 6), "xxxxx ");
  EXPECT_EQ(screen.whereX(), 5);
  EXPECT_EQ(screen.whereY(), 0);
}

TEST_F(PlainScreenTest, KeysAtTheEndOfInputNeverWait) {
  EXPECT_EQ(currentKeyboard->readKey(1), 0);
  EXPECT_EQ(currentKeyboard->readKey(0), KeyEsc);
  EXPECT_EQ(currentKeyboard->peekKey(), 0);
}

}  // namespace
