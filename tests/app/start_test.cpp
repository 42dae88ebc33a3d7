/*
 * Tests the start-up path of cdindex. isBatchArgument picks batch mode from the first argument.
 * With a memory terminal device installed, prepareScreen, resetScreen and runWithErrorHandler are
 * checked cell by cell against the screen they leave. The built binary is run through popen with
 * standard input from /dev/null, to show that without a terminal it prints one line, exits 0 and
 * leaves its working directory empty.
 */
#include "app/start.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program_screen.h"
#include "errors/message_error.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "terminal/memory_device.h"

namespace {

// Only a leading "/" then C or c counts, and text may follow it ("/Check"); any prefix, even one
// space, or an empty argument means the configuration screens.
TEST(ModeChoice, BatchOnlyWithSlashCFirst) {
  EXPECT_TRUE(isBatchArgument("/C"));
  EXPECT_TRUE(isBatchArgument("/c"));
  EXPECT_TRUE(isBatchArgument("/Check"));
  EXPECT_FALSE(isBatchArgument(""));
  EXPECT_FALSE(isBatchArgument("x/C"));
  EXPECT_FALSE(isBatchArgument(" /C"));
  EXPECT_FALSE(isBatchArgument("-C"));
}

class StartTest : public ::testing::Test {
 protected:
  // The memory device is installed before each test, so rowText and attributeAt report exactly the
  // cells the screen code wrote.
  void SetUp() override { device = &terminal::installMemoryDevice(); }
  terminal::MemoryDevice* device = nullptr;
  Screen& screen = *currentScreen;
};

TEST_F(StartTest, PrepareAndResetScreen) {
  // Backdrop text and attribute 0x9C are set first, so that prepareScreen's blanking of row 24,
  // its 0x0F attribute, home cursor and hidden cursor show as changes.
  screen.paintBackdrop("X");
  screen.attribute = 0x9C;
  prepareScreen();
  EXPECT_EQ(screen.attribute, 0x0F);
  EXPECT_EQ(screen.getCursor(), CursorHidden);
  EXPECT_EQ(device->rowText(24), std::string(80, ' '));
  EXPECT_EQ(device->attributeAt(79, 24), 0x0F);
  EXPECT_EQ(screen.whereX(), 0);
  EXPECT_EQ(screen.whereY(), 0);
  EXPECT_TRUE(currentKeyboard->upperCase);

  // resetScreen restores attribute 0x07 and the normal cursor but keeps the text already on
  // screen.
  screen.write("kept");
  resetScreen();
  EXPECT_EQ(screen.attribute, 0x07);
  EXPECT_EQ(screen.getCursor(), CursorNormal);
  EXPECT_EQ(device->rowText(0).substr(0, 4), "kept");
}

TEST_F(StartTest, HandlerShowsTheErrorBelowWhatTheScreenHolds) {
  // The window write leaves the cursor on row 3, so the message goes to row 4, the cursor ends at
  // column 0 of row 5, and the rows above are kept.
  runWithErrorHandler([this] {
    prepareScreen();
    screen.gotoXY(0, 2);
    screen.write("Checking drive E");
    screen.gotoXY(40, 3);
    screen.writeColoured("window", 15, 1);
    throw DatabaseError(std::string("CTL\\_GSET.DBF cannot be opened."));
  });
  EXPECT_EQ(device->rowText(2).substr(0, 17), "Checking drive E ");
  EXPECT_EQ(device->rowText(3).substr(40, 6), "window");  // not cleared
  EXPECT_EQ(device->rowText(4).substr(0, 32), "CTL\\_GSET.DBF cannot be opened. ");
  EXPECT_EQ(device->attributeAt(0, 4), 0x0F);  // teletype keeps the cells' colour
  EXPECT_EQ(screen.whereX(), 0);
  EXPECT_EQ(screen.whereY(), 5);
  EXPECT_EQ(screen.attribute, 0x07);
  EXPECT_EQ(screen.getCursor(), CursorNormal);
}

TEST_F(StartTest, HandlerWrapsALongMessageAndScrollsAtTheBottom) {
  // The 100 characters are 80 that fill a row plus 20 on the next, which is why row 22 is full and
  // row 23 holds 20.
  std::string message(100, 'm');
  runWithErrorHandler([&] {
    prepareScreen();
    screen.gotoXY(0, 23);
    throw MessageError(message);
  });
  // Rows 24 and then the wrap and the last new line scrolled twice.
  EXPECT_EQ(device->rowText(22), std::string(80, 'm'));
  EXPECT_EQ(device->rowText(23), std::string(20, 'm') + std::string(60, ' '));
  EXPECT_EQ(screen.whereY(), 24);
}

// The configuration without a terminal: one line, exit code 0, nothing
// touched.
TEST(StartProgram, ConfigurationWithoutATerminalSaysSoInOneLine) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("cdx_start_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // /dev/null as input means there is no terminal, and 2>&1 folds standard error into what the
  // pipe reads.
  std::string command =
      "cd '" + dir.string() + "' && '" CDINDEX_BINARY_DIR "/cdindex' </dev/null 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  for (int c; (c = std::fgetc(pipe)) != EOF;) out.push_back(static_cast<char>(c));
  // pclose returns the wait status, which WIFEXITED and WEXITSTATUS decode.
  int status = ::pclose(pipe);
  // Runs in a directory named by the process id, so an empty directory shows that the program
  // wrote no tables.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "The configuration screens need a terminal; cdindex /C checks without one.\n");
}

// --help, -h and --version answer on standard output; any other argument,
// however close, still opens the configuration screens.
TEST(StartProgram, HelpAndVersionAnswerOtherArgumentsKeepTheirMeaning) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("cdx_args_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* argument;
    const char* startsWith;  // none: the configuration screens' message
  };
  // Matching is exact and case-sensitive: near misses such as "--HELP" or "--version=2" fall
  // through to the configuration screens.
  const Case cases[] = {
      {"--help", "usage: cdindex [/C]\n"},
      {"-h", "usage: cdindex [/C]\n"},
      {"--version", "cdindex " CDINDEX_VERSION "\n"},
      {"--HELP", nullptr},
      {"-help", nullptr},
      {"--version=2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::string command = "cd '" + dir.string() + "' && '" CDINDEX_BINARY_DIR "/cdindex' " +
                          c.argument + " </dev/null 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) out.push_back(static_cast<char>(ch));
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (c.startsWith != nullptr)
      EXPECT_EQ(out.rfind(c.startsWith, 0), 0u) << out;
    else  // the configuration screens, which need a terminal
      EXPECT_EQ(out, "The configuration screens need a terminal; cdindex /C checks without one.\n");
  }
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
