#include "terminal/terminal_device.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "platform/cp437.h"
#include "terminal/key_input.h"
#include "terminal/page_text.h"

// Functions only: curses' macro forms (move, refresh, timeout...) would
// collide with ordinary member names.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace terminal {

namespace {

void ignoreSignal(int) {}

// A resized terminal must interrupt the wait for a key, so that the page is
// shown again at once. Curses normally catches SIGWINCH itself; if nothing
// does, a handler that only interrupts (no restart) does it.
void wakeOnResize() {
  struct sigaction current {};
  if (::sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction wake {};
  wake.sa_handler = ignoreSignal;
  sigemptyset(&wake.sa_mask);
  ::sigaction(SIGWINCH, &wake, nullptr);
}

// PC colour numbers in curses' order (the PC has blue and red swapped).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A terminfo string capability, or empty when the terminal lacks it.
std::string capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

enum class Shape { Hidden, Underline, Block };

class TerminalDevice : public TextDevice {
 public:
  TerminalDevice() : keys_(STDIN_FILENO) {
    keys_.setInterruptHandler([this] { flush(); });
  }
  ~TerminalDevice() override { shutdown(); }

  bool start();

  bool keyWaiting() override { return keys_.waiting(); }
  KeyStroke readKeystroke() override {
    flush();
    return keys_.read();
  }
  KeyStroke peekKeystroke() override { return keys_.peek(); }
  bool inputEnded() override { return keys_.ended(); }
  bool showsOnTerminal() const override { return true; }

  void flush() override;
  void bell() override;
  void suspend() override;
  void resume() override;
  void shutdown() override;
  void emergencyShutdown() override;
  void keepScrolledRows() override { keepScrolled_ = true; }

 protected:
  // A line of output is done: show it now, so progress appears as the work
  // goes on.
  void rowChanged(int, int) override { flush(); }
  void aboutToScroll(int top, int bottom, int lines) override;

 private:
  void setUpColours();
  void drawCell(int row, int column);
  Shape wantedShape() const;
  void showShape(Shape shape);
  void printFinalScreen(int fd);
  void followTerminalSize();

  KeyInput keys_;
  SCREEN* screen_ = nullptr;
  std::array<uint8_t, kTextPageBytes> shown_{};
  bool drawnAll_ = false;
  bool running_ = false;
  bool suspended_ = false;
  bool colours_ = false;
  bool sixteenColours_ = false;
  bool alternateScreen_ = false;
  bool haveTermios_ = false;
  struct termios savedTermios_ {};
  int shownShape_ = -1;
  int terminalRows_ = 0;
  int terminalColumns_ = 0;
  std::string shapeSet_;
  std::string shapeReset_;
  // What a signal handler sends to put the terminal back: written without
  // allocating or touching curses.
  std::string emergencyReset_;
  // The rows that scrolled off the page, the oldest first (at most
  // kKeptRows), when keepScrolledRows asked for them.
  static constexpr size_t kKeptRows = 10000;
  bool keepScrolled_ = false;
  std::deque<std::string> scrolled_;
};

bool TerminalDevice::start() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  haveTermios_ = ::tcgetattr(STDIN_FILENO, &savedTermios_) == 0;
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) return false;
  set_term(screen_);
  // A terminal that cannot move the cursor (TERM=dumb) cannot show the page:
  // left to the plain lines, instead of blank lines and a bell.
  if (capability("cup").empty()) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    return false;
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  setUpColours();
  terminalRows_ = LINES;
  terminalColumns_ = COLS;
  wakeOnResize();

  std::string exitAlternate = capability("rmcup");
  alternateScreen_ = !exitAlternate.empty();
  shapeSet_ = capability("Ss");
  shapeReset_ = capability("Se");
  emergencyReset_ = exitAlternate + capability("sgr0") + capability("cnorm") + shapeReset_;
  running_ = true;
  return true;
}

void TerminalDevice::setUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  colours_ = true;
  sixteenColours_ = COLORS >= 16 && COLOR_PAIRS > 128;
  // Pair numbers reach 1 + 7 * 16 + 15 = 128 and colours 15: both fit a short.
  for (short bg = 0; bg < 8; ++bg) {
    if (sixteenColours_) {
      for (short fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
    } else {
      for (short fg = 0; fg < 8; ++fg)
        init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
    }
  }
}

void TerminalDevice::drawCell(int row, int column) {
  const uint8_t* cell = page() + (row * kTextColumns + column) * 2;
  uint8_t attribute = cell[1];
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  attr_t look = A_NORMAL;
  short pair = 0;
  if (colours_ && sixteenColours_) {
    pair = static_cast<short>(1 + bg * 16 + fg);
  } else if (colours_) {
    pair = static_cast<short>(1 + bg * 8 + (fg & 7));
    if (fg & 8) look |= A_BOLD;  // bright foreground where only 8 colours exist
  } else {
    if (bg != 0) look |= A_REVERSE;
    if (fg & 8) look |= A_BOLD;
  }
  if (attribute & 0x80) look |= A_BLINK;
  wchar_t glyph[2] = {static_cast<wchar_t>(platform::cp437Glyph(cell[0])), 0};
  cchar_t drawn;
  setcchar(&drawn, glyph, look, pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot advance past
  // it) but is drawn.
  mvwadd_wch(stdscr, row, column, &drawn);
}

Shape TerminalDevice::wantedShape() const {
  if ((cursorStart() & 0x20) != 0 || cursorEnd() == 0) return Shape::Hidden;
  return cursorStart() == 0 ? Shape::Block : Shape::Underline;
}

void TerminalDevice::showShape(Shape shape) {
  if (static_cast<int>(shape) == shownShape_) return;
  shownShape_ = static_cast<int>(shape);
  curs_set(shape == Shape::Hidden ? 0 : 1);
  if (shape != Shape::Hidden && !shapeSet_.empty()) {
    // DECSCUSR styles: 1 blinking block, 3 blinking underline, as the PC's.
    putp(tparm(shapeSet_.c_str(), shape == Shape::Block ? 1 : 3));
  }
}

// The page stays 80 x 25 whatever the terminal's size: a smaller terminal
// shows what fits, and a resized terminal gets every cell again, so nothing
// of the old picture is left once it is large enough.
void TerminalDevice::followTerminalSize() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return;
  if (size.ws_row == terminalRows_ && size.ws_col == terminalColumns_) return;
  terminalRows_ = size.ws_row;
  terminalColumns_ = size.ws_col;
  resizeterm(terminalRows_, terminalColumns_);
  clearok(curscr, TRUE);
  drawnAll_ = false;
}

void TerminalDevice::flush() {
  if (!running_ || suspended_) return;
  followTerminalSize();
  const uint8_t* now = page();
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      auto at = static_cast<size_t>((row * kTextColumns + column) * 2);
      if (drawnAll_ && now[at] == shown_[at] && now[at + 1] == shown_[at + 1]) continue;
      drawCell(row, column);
    }
  }
  std::memcpy(shown_.data(), now, kTextPageBytes);
  drawnAll_ = true;
  int row = cursorRow() < 0 ? 0 : cursorRow() >= kTextRows ? kTextRows - 1 : cursorRow();
  int column = cursorColumn() < 0               ? 0
               : cursorColumn() >= kTextColumns ? kTextColumns - 1
                                                : cursorColumn();
  wmove(stdscr, row, column);
  wnoutrefresh(stdscr);
  doupdate();
  showShape(wantedShape());
  std::fflush(stdout);
}

void TerminalDevice::bell() {
  if (!running_ || suspended_) return;
  flush();
  beep();
}

void TerminalDevice::suspend() {
  if (!running_ || suspended_) return;
  flush();
  if (!shapeReset_.empty()) putp(shapeReset_.c_str());
  def_prog_mode();
  endwin();
  std::fflush(stdout);
  suspended_ = true;
}

void TerminalDevice::resume() {
  if (!running_ || !suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  // Whatever the child wrote is on the terminal, not in curses' picture of
  // it: send every cell again.
  clearok(curscr, TRUE);
  shownShape_ = -1;
  drawnAll_ = false;
  flush();
}

void TerminalDevice::aboutToScroll(int top, int bottom, int lines) {
  if (!keepScrolled_ || !alternateScreen_ || top != 0) return;
  char line[kRowLineBytes];
  for (int row = 0; row < lines && row <= bottom; ++row) {
    scrolled_.emplace_back(line, formatRowLine(page(), row, line));
    if (scrolled_.size() > kKeptRows) scrolled_.pop_front();
  }
}

void TerminalDevice::printFinalScreen(int fd) {
  // Leaving the alternate screen took the grid away; what it showed at the
  // end (a batch run's lines, an error under a dialog) stays as text.
  if (!alternateScreen_) return;
  int last = kTextRows - 1;
  while (last >= 0 && rowIsBlank(page(), last)) --last;
  writeRowLines(fd, page(), 0, last);
}

void TerminalDevice::shutdown() {
  if (!running_) return;
  if (suspended_) resume();
  flush();
  if (!shapeReset_.empty()) putp(shapeReset_.c_str());
  curs_set(1);
  endwin();
  std::fflush(stdout);
  running_ = false;
  // The lines that scrolled off first, then the page (not from a signal
  // handler: the main flow may be adding to them).
  for (const std::string& line : scrolled_) writeFully(STDOUT_FILENO, line.data(), line.size());
  scrolled_.clear();
  printFinalScreen(STDOUT_FILENO);
  delscreen(screen_);
  screen_ = nullptr;
}

void TerminalDevice::emergencyShutdown() {
  if (!running_) return;
  running_ = false;
  if (haveTermios_) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios_);
  writeFully(STDOUT_FILENO, emergencyReset_.data(), emergencyReset_.size());
  printFinalScreen(STDOUT_FILENO);
}

}  // namespace

std::unique_ptr<TextDevice> startTerminalDevice() {
  auto device = std::make_unique<TerminalDevice>();
  if (!device->start()) return nullptr;
  return device;
}

void drawFullScreensOnTerminal() {
  terminalStarter = startTerminalDevice;
}

}  // namespace terminal
