#include "terminal/text_device.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/sound.h"
#include "platform/stop_request.h"
#include "terminal/console.h"
#include "terminal/plain_device.h"
#include "terminal/terminal_device.h"

namespace terminal {

namespace {

// Where a cell of the page starts; callers have put row and column on the
// page, so the offset is never negative.
size_t cellOffset(int row, int column) {
  return static_cast<size_t>((row * kTextColumns + column) * 2);
}

}  // namespace

TextDevice::TextDevice() {
  for (size_t i = 0; i < page_.size(); i += 2) {
    page_[i] = ' ';
    page_[i + 1] = 0x07;
  }
}

TextDevice::~TextDevice() = default;

void TextDevice::setCursorPosition(int row, int column) {
  int old = row_;
  row_ = row;
  column_ = column;
  if (old != row) rowChanged(old, row);
}

void TextDevice::setCursorShape(uint8_t start, uint8_t end) {
  cursorStart_ = start;
  cursorEnd_ = end;
}

std::string_view TextDevice::beyondEdge(int row) const {
  if (row < 0 || row >= kTextRows) return {};
  return beyondEdge_[static_cast<size_t>(row)];
}

void TextDevice::writeBeyondEdge(int row, size_t offset, const char* text, size_t length) {
  if (!keepsLongLines() || row < 0 || row >= kTextRows || length == 0) return;
  std::string& kept = beyondEdge_[static_cast<size_t>(row)];
  if (kept.size() < offset + length) kept.resize(offset + length, ' ');
  kept.replace(offset, length, text, length);
}

void TextDevice::clearBeyondEdge(int row) {
  if (row >= 0 && row < kTextRows) beyondEdge_[static_cast<size_t>(row)].clear();
}

void TextDevice::scrollUp(int left, int top, int right, int bottom, int lines, uint8_t attribute) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kTextColumns - 1);
  bottom = std::min(bottom, kTextRows - 1);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  if (lines < 0 || lines >= height) lines = 0;
  if (lines > 0 && left == 0 && right == kTextColumns - 1) aboutToScroll(top, bottom, lines);
  int width = (right - left + 1) * 2;
  bool fullRows = left == 0 && right == kTextColumns - 1;
  for (int row = top; row <= bottom; ++row) {
    if (fullRows) {
      int from = lines == 0 ? kTextRows : row + lines;
      if (from <= bottom)
        beyondEdge_[static_cast<size_t>(row)].swap(beyondEdge_[static_cast<size_t>(from)]);
      else
        beyondEdge_[static_cast<size_t>(row)].clear();
    }
    uint8_t* target = &page_[cellOffset(row, left)];
    int source = lines == 0 ? kTextRows : row + lines;
    if (source <= bottom) {
      std::memmove(target, &page_[cellOffset(source, left)], static_cast<size_t>(width));
    } else {
      for (int i = 0; i < width; i += 2) {
        target[i] = ' ';
        target[i + 1] = attribute;
      }
    }
  }
}

void TextDevice::teletype(char character) {
  // The teletype never writes off the page, wherever the cursor was put.
  int row = std::clamp(row_, 0, kTextRows - 1);
  int column = std::clamp(column_, 0, kTextColumns - 1);
  auto lineDown = [&] {
    if (row < kTextRows - 1) {
      setCursorPosition(row + 1, column);
      ++row;
    } else {
      scrollUp(0, 0, kTextColumns - 1, kTextRows - 1, 1, page_[cellOffset(row, column) + 1]);
    }
  };
  switch (character) {
    case '\a':
      bell();
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case '\n':
      lineDown();
      break;
    case '\r':
      column = 0;
      break;
    default:
      page_[cellOffset(row, column)] = static_cast<uint8_t>(character);
      if (++column == kTextColumns) {
        column = 0;
        lineDown();
      }
      break;
  }
  setCursorPosition(row, column);
}

namespace {

// Never freed: the screen object's destructor and the termination hooks may
// reach for it after static destructors have begun.
TextDevice* device = nullptr;
volatile std::sig_atomic_t deviceShutDown = 0;

void ringDeviceBell() {
  if (TextDevice* d = activeTextDevice()) d->bell();
}

void* lendTerminal() {
  TextDevice* d = activeTextDevice();
  if (d) d->suspend();
  return d;
}

void takeTerminalBack(void* lent) {
  static_cast<TextDevice*>(lent)->resume();
}

// The bell and the terminal lent to a child go through the active device.
void installDeviceHooks() {
  platform::setBellHandler(ringDeviceBell);
  platform::setTerminalLender({lendTerminal, takeTerminalBack});
}

// SIGINT, SIGTERM and SIGHUP ask the program to stop: the handler only
// records the request; the program stops at its next safe point and leaves
// through its normal path, which closes its tables and gives the terminal
// back (the handler cannot: the main flow may be inside a screen update,
// whose output would land on the restored screen). A second signal while a
// stop is pending ends the process at once, with the terminal put back
// first, as no normal path will.
void onTerminationSignal(int signalNumber) {
  if (platform::stopRequested() != 0) {
    if (device && !deviceShutDown && device->showsOnTerminal()) {
      deviceShutDown = 1;
      device->emergencyShutdown();
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  platform::requestStop(signalNumber);
}

void shutdownAtExit() {
  shutdownTextDevice();
}

void startDefaultDevice() {
  std::unique_ptr<TextDevice> chosen;
  if (terminalStarter != nullptr && outputIsTerminal() && !terminalTooSmall())
    chosen = terminalStarter();
  if (!chosen) chosen = std::make_unique<PlainDevice>(STDIN_FILENO, STDOUT_FILENO);
  device = chosen.release();
  deviceShutDown = 0;
  installDeviceHooks();
  installTerminationSignals();
  std::atexit(shutdownAtExit);
}

}  // namespace

void installTerminationSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onTerminationSignal;
  // Reads and writes of tables go on after the handler; a key read still
  // wakes up, as poll is never restarted.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

std::unique_ptr<TextDevice> (*terminalStarter)() = nullptr;

TextDevice* activeTextDevice() {
  return deviceShutDown ? nullptr : device;
}

TextDevice& textDevice() {
  if (!device) startDefaultDevice();
  return *device;
}

void installTextDevice(std::unique_ptr<TextDevice> replacement) {
  if (device && !deviceShutDown) device->shutdown();
  delete device;
  device = replacement.release();
  deviceShutDown = 0;
  installDeviceHooks();
}

void shutdownTextDevice() {
  if (!device || deviceShutDown) return;
  deviceShutDown = 1;
  device->shutdown();
}

bool outputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool terminalTooSmall() {
  if (!outputIsTerminal()) return false;
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return false;  // size unknown: assume a full screen
  return size.ws_col < kTextColumns || size.ws_row < kTextRows;
}

}  // namespace terminal
