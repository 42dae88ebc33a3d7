/*
 * Tests runCommand and its text helpers on a memory device. The helpers are interpreterText, which
 * adds a redirection, and splitCommandWords, which splits on blanks. With -1 as the third
 * argument, the command goes to the interpreter named by COMSPEC, or to the shell when COMSPEC is
 * unset, and a failure there is not reported. With 0, the first word is looked up on PATH and
 * started directly, its exit status is returned, and a failed start throws SystemError. The
 * fixture paints a recognisable screen and snapshots it, so every test can check that cells,
 * attribute and cursor come back unchanged.
 */
#include "app/run_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "screen/command_screen.h"
#include "screen/screen.h"
#include "terminal/memory_device.h"

namespace {

namespace fs = std::filesystem;

// " > /dev/null" is appended only when clearScreen is false and the text has no '>' anywhere, as
// "a>b" shows. An empty command still gets the suffix with its leading space.
TEST(RunCommandText, RedirectionRule) {
  struct Case {
    const char* command;
    bool clearScreen;
    const char* expected;
  };
  const Case cases[] = {
      {"xdisk 1 E", false, "xdisk 1 E > /dev/null"},
      {"xdisk 1 E > log", false, "xdisk 1 E > log"},
      {"xdisk 1 E >> log", false, "xdisk 1 E >> log"},
      {"a>b", false, "a>b"},
      {"xdisk 1 E", true, "xdisk 1 E"},
      {"", false, " > /dev/null"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(interpreterText(c.command, c.clearScreen), c.expected) << c.command;
}

// Only blanks separate words, so a tab stays inside one. The passed text is cut back to its first
// word, which is empty when the text begins with a blank. Empty or all-blank text yields one empty
// word.
TEST(RunCommandText, WordSplitting) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
    std::string left;
  };
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}, "prog"},
      {"prog   a    b   ", {"prog", "a", "b"}, "prog"},
      {"   prog a", {"prog", "a"}, ""},
      {"a\tb c", {"a\tb", "c"}, "a\tb"},  // only blanks separate
      {"", {""}, ""},
      {"     ", {""}, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(splitCommandWords(text), c.words) << "'" << c.text << "'";
    EXPECT_EQ(text, c.left) << "'" << c.text << "'";
  }
  // 300 words w0 to w299 are split, but only the first 255 are kept, so the last word is w254.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "w" + std::to_string(i) + " ";
  std::vector<std::string> words = splitCommandWords(many);
  ASSERT_EQ(words.size(), 255u);
  EXPECT_EQ(words.back(), "w254");
}

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = &terminal::installMemoryDevice();
    // The process id in the name keeps test runs in separate processes from sharing a directory.
    dir = fs::temp_directory_path() / ("cdx_run_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // PATH is saved because tests replace it, and TearDown puts it back.
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::unsetenv("COMSPEC");
    // A recognisable screen: row letters, a colour, a block cursor at (12, 7).
    for (uint16_t row = 0; row < 25; ++row) {
      screen.gotoXY(0, row);
      screen.write(std::string(80, static_cast<char>('a' + row)));
    }
    screen.attribute = 0x1E;
    screen.setCursor(CursorBlock);
    screen.gotoXY(12, 7);
    // The snapshot is taken after the attribute, cursor shape and cursor position are set, so
    // those are compared too.
    saveScreen(before, screen);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("COMSPEC");
    fs::remove_all(dir);
  }

  void expectScreenAsBefore() {
    ScreenSnapshot after;
    saveScreen(after, screen);
    EXPECT_EQ(std::memcmp(before.cells, after.cells, sizeof before.cells), 0);
    EXPECT_EQ(after.state.attribute, 0x1E);
    EXPECT_EQ(after.state.cursorShape, CursorBlock);
    EXPECT_EQ(after.state.cursorColumn, 12);
    EXPECT_EQ(after.state.cursorRow, 7);
  }
  void writeScript(const std::string& name, const std::string& body) {
    fs::path path = dir / name;
    // Setting owner_all makes the script executable, and the shebang lets it start directly as
    // well as through an interpreter.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string readFile(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  terminal::MemoryDevice* device = nullptr;
  Screen& screen = *currentScreen;
  ScreenSnapshot before;
  fs::path dir;
  std::string savedPath;
};

TEST_F(RunCommandTest, InterpreterGetsDashCAndTheRedirectedText) {
  writeScript("interp", "printf '%s|%s' \"$1\" \"$2\" > \"" + (dir / "args").string() + "\"");
  ::setenv("COMSPEC", (dir / "interp").c_str(), 1);
  // The interpreter receives "-c" and the redirected text, and the terminal is suspended and
  // resumed once around the child.
  EXPECT_EQ(runCommand("xdisk 3 E", false, -1, keepCurrentScreenAround), 0);
  EXPECT_EQ(readFile("args"), "-c|xdisk 3 E > /dev/null");
  EXPECT_EQ(device->suspensions, 1);  // the child had the terminal
  EXPECT_EQ(device->resumptions, 1);
}

TEST_F(RunCommandTest, ShellRunsTheCommandAndAFailureIsNotNoticed) {
  std::string file = (dir / "out").string();
  EXPECT_EQ(runCommand("echo switched > " + file, false, -1, keepCurrentScreenAround), 0);
  EXPECT_EQ(readFile("out"), "switched\n");
  // Through the interpreter, a nonzero exit status and a missing interpreter both still return 0.
  EXPECT_EQ(runCommand("exit 3", true, -1, keepCurrentScreenAround), 0);
  ::setenv("COMSPEC", (dir / "no-such-interpreter").c_str(), 1);
  EXPECT_EQ(runCommand("xdisk 1 E", false, -1, keepCurrentScreenAround), 0);
  expectScreenAsBefore();
}

// The outcome tells an exit status from a signal, and a start that failed
// by its errno and reason.
TEST_F(RunCommandTest, OutcomeTellsHowTheInterpretedCommandEnded) {
  // The outcome starts holding a value, and each call overwrites it with how that run ended.
  platform::Result<platform::CommandEnd> outcome = platform::CommandEnd{};
  EXPECT_EQ(runCommand("exit 3", false, -1, keepCurrentScreenAround, &outcome), 0);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitStatus, 3);
  EXPECT_EQ(outcome->signal, 0);
  // The shell sends itself SIGTERM, so the outcome reports a signal instead of an exit status.
  runCommand("kill -TERM $$", false, -1, keepCurrentScreenAround, &outcome);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->signal, SIGTERM);
  ::setenv("COMSPEC", (dir / "no-such-interpreter").c_str(), 1);
  runCommand("exit 0", false, -1, keepCurrentScreenAround, &outcome);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), ENOENT);
  EXPECT_EQ(outcome.why(), "no such file or directory");
  expectScreenAsBefore();
}

TEST_F(RunCommandTest, ScreenComesBackAfterTheCommandClearedIt) {
  writeScript("check", "exit 0");
  ::setenv("PATH", dir.c_str(), 1);
  EXPECT_EQ(runCommand("check", true, 0, keepCurrentScreenAround), 0);
  expectScreenAsBefore();
}

TEST_F(RunCommandTest, DirectStartSearchesPathSplitsWordsAndGivesTheStatus) {
  writeScript("switcher", "echo \"$#:$1:$2\" > \"" + (dir / "args").string() + "\"; exit 7");
  ::setenv("PATH", ("/nonexistent:" + dir.string()).c_str(), 1);
  std::string command = "switcher   one     two   ";
  EXPECT_EQ(runCommand(command, false, 0, keepCurrentScreenAround), 7);
  // The caller's string is unchanged, although splitCommandWords trims the text it is given.
  EXPECT_EQ(command, "switcher   one     two   ");  // the caller's text unchanged
  EXPECT_EQ(readFile("args"), "2:one:two\n");
  expectScreenAsBefore();
}

TEST_F(RunCommandTest, FailedStartRaisesSystemErrorWithTheScreenPutBack) {
  ::setenv("PATH", dir.c_str(), 1);
  try {
    // The start fails because nothing named not-there is on PATH. Even so, the screen is restored
    // and every suspension is matched by a resumption before the error is thrown.
    runCommand("not-there arg", true, 0, keepCurrentScreenAround);
    FAIL() << "no error raised";
  } catch (const SystemError& e) {
    EXPECT_STREQ(e.text(), std::strerror(ENOENT));
  }
  expectScreenAsBefore();
  EXPECT_EQ(device->resumptions, device->suspensions);

  // The file is found on PATH but has no execute permission, so the direct start fails as well.
  std::ofstream(dir / "plainfile") << "not a program\n";  // not executable
  EXPECT_THROW(runCommand("plainfile", false, 0, keepCurrentScreenAround), SystemError);
  expectScreenAsBefore();
}

}  // namespace
