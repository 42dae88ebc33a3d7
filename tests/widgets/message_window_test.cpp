// The message window on the memory device: wrapping, scrolling, print,
// input, the log, and the engine's report in a window.

#include "widgets/message_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "errors/message_error.h"
#include "golden_screen.h"
#include "scratch_dir.h"
#include "tables/database.h"
#include "tables/database_engine.h"
#include "terminal/memory_device.h"
#include "widgets/window_reports.h"

namespace {

// Fixture: a fresh memory device with the backdrop painted, so any cell outside a window shows the
// backdrop.
class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = &terminal::installMemoryDevice();
    currentScreen->paintBackdrop("CDROM Indexer");
  }
  // The text area's row, from its left edge.
  std::string areaRow(const MessageWindow& window, int line, size_t width) const {
    // top and left are the text area's origin, and line counts down from it.
    return device->rowText(window.top + line).substr(window.left, width);
  }
  std::string readFile(const std::string& path) const {
    // Binary mode compares the file's bytes exactly as written, carriage returns included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  terminal::MemoryDevice* device = nullptr;
};

// Position i holds i mod 10, so any slice shows where a wrap fell; digits(60).substr(51) is
// "123456789".
std::string digits(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('0' + i % 10));
  return text;
}

TEST_F(MessageWindowTest, WrapsByCharacterCountAndScrollsOnTheLastLine) {
  FramedMessageWindow window(15, 6, 65, 16);  // 51 columns, 11 lines
  window.setTitle("Multi-Disk Changer Configuration");
  window.saveUnder();
  window.draw();
  window.clear();
  window.writeText(digits(60));
  EXPECT_EQ(areaRow(window, 0, 51), digits(51));
  EXPECT_EQ(areaRow(window, 1, 10), digits(60).substr(51) + " ");
  EXPECT_EQ(window.column, 9);
  EXPECT_EQ(window.line, 1);

  // Ten lines, then the long text again on the last line: it wraps there,
  // and the area scrolls up one line to take the rest.
  window.clear();
  for (int i = 1; i <= 10; ++i) window.print("Line " + std::to_string(i) + "\n");
  EXPECT_EQ(window.line, 10);
  window.writeText(digits(60));
  EXPECT_EQ(window.line, 10);  // stays on the last line
  EXPECT_EQ(window.column, 9);
  EXPECT_EQ(areaRow(window, 0, 8), "Line 2  ");
  EXPECT_EQ(areaRow(window, 9, 51), digits(51));
  EXPECT_EQ(areaRow(window, 10, 10), digits(60).substr(51) + " ");
  EXPECT_GOLDEN_SCREEN(*device, "widgets/golden/message_window.txt");

  // restoreUnder puts back what saveUnder copied, so the cell at column 14, row 5 shows the
  // backdrop's byte and attribute again.
  window.restoreUnder();
  EXPECT_EQ(static_cast<uint8_t>(device->rowText(5)[14]), 176);
  EXPECT_EQ(device->attributeAt(14, 5), 0x79);
}

// A 10-by-3 area at (10, 2): the three printed lines fill it, and nextLine on the last line
// scrolls "one" away and blanks the bottom line in the text attribute 0x1E.
TEST_F(MessageWindowTest, NextLineOnTheLastLineScrollsInABlankLineInTheTextColours) {
  MessageWindow window(10, 2, 19, 4);
  window.clear();
  window.print("one\ntwo\nthree");
  window.nextLine();
  EXPECT_EQ(window.line, 2);
  EXPECT_EQ(window.column, 0);
  EXPECT_EQ(areaRow(window, 0, 10), "two       ");
  EXPECT_EQ(areaRow(window, 1, 10), "three     ");
  EXPECT_EQ(areaRow(window, 2, 10), std::string(10, ' '));
  EXPECT_EQ(device->attributeAt(10, 4), 0x1E);
  EXPECT_EQ(static_cast<uint8_t>(device->rowText(4)[20]), 176);  // nothing outside the area
}

// Each case prints into a fresh 50-column area from a given start column. Tabs go to the next
// multiple of 8, even from a stop; carriage returns are dropped; filling the line exactly moves to
// column 0 of the next line. Example: from column 3, "a" leaves column 4, the tab goes to 8, and
// "b" leaves 9.
TEST_F(MessageWindowTest, Print) {
  struct Case {
    const char* name;
    int startColumn;
    const char* text;
    const char* line0;
    const char* line1;
    int column, line;
  };
  // clang-format off
  const Case cases[] = {
    {"dialog text", 0, " Enter the drive letter of the first CDROM: ", " Enter the drive letter of the first CDROM: ", "", 44, 0},
    {"tab to the next stop", 3, "a\tb", "   a    b", "", 9, 0},
    {"tab at a stop", 0, "abcdefgh\tX", "abcdefgh        X", "", 17, 0},
    {"line feed in the middle", 0, "before\nafter", "before", "after", 5, 1},
    {"tab after a line feed", 0, "ab\n\tX", "ab", "        X", 9, 1},
    {"carriage returns dropped", 0, "a\r\nb\r", "a", "b", 1, 1},
    {"exactly the rest of the line", 40, "0123456789", "                                        0123456789", "", 0, 1},
    {"ends with a line feed", 0, "x\n", "x", "", 0, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageWindow window(15, 6, 64, 16);  // 50 columns
    window.clear();
    // The start column is set directly on the cleared area.
    window.column = static_cast<uint16_t>(c.startColumn);
    window.print(c.text);
    // Pads the expected text to the area's 50 columns, since the row read back includes the
    // blanks.
    auto padded = [](std::string text) { return text.append(50 - text.size(), ' '); };
    EXPECT_EQ(areaRow(window, 0, 50), padded(c.line0));
    EXPECT_EQ(areaRow(window, 1, 50), padded(c.line1));
    EXPECT_EQ(window.column, c.column);
    EXPECT_EQ(window.line, c.line);
  }
}

// The KeyPrompt skips 'x', Enter and Esc and takes 'y'. The answer is shown at the writing
// position in the text attribute, the column stays at 21, and the screen attribute comes back.
TEST_F(MessageWindowTest, InputShowsAKeyAnswerWhereItWasAsked) {
  FramedMessageWindow window;
  window.clear();
  window.print(" Add disk now (Y/N)? ");
  for (int key : std::vector<int>{'x', 13, 27, 'y'}) device->feedKey(key);
  currentScreen->attribute = 0x07;
  EXPECT_EQ(window.input(std::make_unique<KeyPrompt>("YyNn")), 'y');
  EXPECT_EQ(areaRow(window, 0, 23), " Add disk now (Y/N)? y ");
  EXPECT_EQ(device->attributeAt(41, 7), 0x1E);
  EXPECT_EQ(window.column, 21);  // not advanced
  EXPECT_EQ(currentScreen->attribute, 0x07);
}

// pause prints "Press any key..." and then the key if it is a letter or digit, or a blank
// otherwise.
TEST_F(MessageWindowTest, PauseShowsTheKeyAfterThePromptOnlyForALetterOrDigit) {
  FramedMessageWindow window;
  window.clear();
  device->feedKey('x');
  window.pause();
  EXPECT_EQ(areaRow(window, 0, 17), "Press any key...x");
  window.clear();
  device->feedKey(13);
  window.pause();
  EXPECT_EQ(areaRow(window, 0, 17), "Press any key... ");
}

// The log is appended to the existing file: CR LF becomes LF, nextLine writes LF, flushLog empties
// logBuffer, and the destructor writes what is left.
TEST_F(MessageWindowTest, LogIsAppendedWithoutCarriageReturns) {
  ScratchDir dir;
  dir.enter();
  std::ofstream("OUT.LOG") << "before\n";
  {
    MessageWindow window(0, 0, 39, 4);
    window.setLogFile("OUT.LOG");
    window.print("one\r\ntwo");
    window.nextLine();
    window.flushLog();
    EXPECT_EQ(window.logBuffer, "");
    window.writeText("three");
  }  // the rest is appended when the window goes
  EXPECT_EQ(readFile("OUT.LOG"), "before\none\ntwo\nthree");
}

// A logLimit of 10 makes the first print go over it and flush to a path whose directory is
// missing. The failure is shown once in the window, the text stays buffered, and an explicit
// flushLog throws.
TEST_F(MessageWindowTest, ALogThatCannotBeWrittenIsReportedInTheWindowOnce) {
  ScratchDir dir;
  dir.enter();
  MessageWindow window(0, 0, 59, 9);
  window.clear();
  window.logLimit = 10;
  // The backslash is read as a directory separator, as the later read through "NODIR/OUT.LOG"
  // shows.
  window.setLogFile("NODIR\\OUT.LOG");
  window.print("first line of output");  // over the limit: the flush fails
  EXPECT_EQ(areaRow(window, 1, 38), "Failed to log output to: NODIR\\OUT.LOG");
  EXPECT_NE(areaRow(window, 2, 59).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(areaRow(window, 2, 59).substr(window.column), std::string(59 - window.column, ' '));
  for (int i = 0; i < 20; ++i) window.writeText("more");
  int reports = 0;
  for (int line = 0; line < 10; ++line)
    reports += areaRow(window, line, 59).find("Failed to log") != std::string::npos;
  EXPECT_EQ(reports, 1);  // reported once, not for every write
  EXPECT_EQ(window.logBuffer.substr(0, 20), "first line of output");  // nothing lost
  EXPECT_EQ(window.logBuffer.find("Failed"), std::string::npos);      // the report is not logged
  EXPECT_THROW(window.flushLog(), SystemError);

  // Once the directory exists, the buffered text reaches the file.
  dir.dir("NODIR");
  window.flushLog();
  EXPECT_EQ(readFile(dir / "NODIR/OUT.LOG").substr(0, 20), "first line of output");
  // Points the log at another missing path, so the flush in the destructor fails.
  window.setLogFile("NODIR\\MISSING\\X.LOG");
  window.writeText("y");
}  // the destructor's failed flush stays inside it

// useWindowReports routes the context's reports into a window that waits for a key and then
// restores the page, the attribute and the cursor. When the returned object goes, the previous
// hook, here the console counter, is back.
TEST_F(MessageWindowTest, EngineReportsShowInAWindowAndThePreviousHookComesBack) {
  TableContext context;
  int consoleCalls = 0;
  context.reportHook = [&](const TableFailure&) { ++consoleCalls; };
  // A report built by hand, shown without any table.
  const TableFailure failure(70, DatabaseError::Kind::kNotFound, "MISSING.DBF", 2, "");
  std::vector<uint8_t> before(device->page(), device->page() + 4000);
  currentScreen->attribute = 0x2A;
  currentScreen->gotoXY(3, 4);
  {
    WindowReports reports = useWindowReports(context);
    device->feedKey('x');
    // Shows the report, waits for the key, and puts the screen back.
    context.report(failure);
    EXPECT_TRUE(device->inputEnded());  // the window took the key
    EXPECT_EQ(std::memcmp(before.data(), device->page(), 4000), 0);
    EXPECT_EQ(currentScreen->attribute, 0x2A);
    EXPECT_EQ(currentScreen->whereX(), 3);

    // A real failure of the engine goes the same way.
    context.errOpen = true;
    ScratchDir dir;
    dir.enter();
    device->feedKey(13);
    Database missing("MISSING.DBF", &context);
    EXPECT_THROW(missing.open(), DatabaseError);
    EXPECT_TRUE(device->inputEnded());  // the window took the key
  }
  // After the scope ends, the report reaches only the saved hook, which counts it once.
  context.report(failure);
  EXPECT_EQ(consoleCalls, 1);
}

// A keyboard that copies the page as a window shows it when the window
// reads its key, then answers Enter.
struct PageAtKey : Keyboard {
  // Copies the page at the moment the report window asks for a key, while the window is still on
  // screen, and answers Enter.
  int32_t readKey(int) override {
    page.assign(device->page(), device->page() + 4000);
    return 13;
  }
  // 0 tells the caller that no key is waiting.
  int32_t peekKey() override { return 0; }
  terminal::MemoryDevice* device = nullptr;
  std::vector<uint8_t> page;
};

TEST_F(MessageWindowTest, EngineReportWindowLayout) {
  TableContext context;
  PageAtKey keyboard;
  keyboard.device = device;
  // Built with an explicit screen and keyboard, so the report reads its key from PageAtKey.
  WindowReports shown(context, *currentScreen, keyboard);
  shown.show({"Error Number  -120", "Opening File", "CTL\\_MDC.DBF"});
  std::vector<uint8_t> after(device->page(), device->page() + 4000);
  // The snapshot is put on the device only for the golden comparison; the page left after the
  // report is then put back.
  std::memcpy(device->page(), keyboard.page.data(), 4000);
  EXPECT_GOLDEN_SCREEN(*device, "widgets/golden/engine_report.txt");
  std::memcpy(device->page(), after.data(), 4000);
}

// A failure of a real table comes to the window as the lines of its report.
TEST_F(MessageWindowTest, EngineReportWindowShowsAFailuresLines) {
  TableContext context;
  PageAtKey keyboard;
  keyboard.device = device;
  ScratchDir dir;
  dir.enter();
  // A 64-byte file of 'x' that is not a valid table, so opening it fails with a damaged-table
  // report.
  std::ofstream("BAD.DBF") << std::string(64, 'x');
  {
    WindowReports shown(context, *currentScreen, keyboard);
    // The table is opened as "bad", and the report names it "BAD.DBF".
    Database bad("bad", &context);
    EXPECT_THROW(bad.open(), DatabaseError);
  }
  ASSERT_EQ(keyboard.page.size(), 4000u);
  std::memcpy(device->page(), keyboard.page.data(), 4000);
  std::string page;
  for (int row = 0; row < 25; ++row) page += device->rowText(row) + "\n";
  // at makes the lines match in order, each searched for from where the previous one was found.
  size_t at = 0;
  for (const char* line : {"Error Number   -80", "Table File is Damaged", "File Name:", "BAD.DBF",
                           "Header length beyond the end of the file", "Press any key..."}) {
    // Each report line follows the window's left frame byte and a blank.
    size_t found = page.find(std::string("\xBA ") + line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << page;
    if (found != std::string::npos) at = found;
  }
}

}  // namespace
