#pragma once
// The screen in memory only, for tests: the page and cursor are inspected
// directly, keystrokes come from a script, bells are counted. An empty
// script behaves as an input that has ended: a read gives Esc at once.

#include <deque>
#include <string>
#include <string_view>

#include "terminal/text_device.h"

namespace terminal {

class MemoryDevice : public TextDevice {
 public:
  bool keyWaiting() override { return !script_.empty(); }
  KeyStroke readKeystroke() override;
  KeyStroke peekKeystroke() override { return script_.empty() ? KeyStroke{} : script_.front(); }
  bool inputEnded() override { return script_.empty(); }
  void bell() override { ++bells; }
  void suspend() override { ++suspensions; }
  void resume() override { ++resumptions; }

  // A key code as the program sees it: below 256 a character, else a scan
  // code times 256 (a grey cursor-block key).
  void feedKey(int code);
  // Terminal bytes, decoded as the terminal back end decodes them (a
  // trailing lone Esc counts as the Esc key).
  void feedBytes(std::string_view bytes);

  // The row's characters (80 bytes, code page 437) and one cell's attribute.
  std::string rowText(int row) const;
  uint8_t attributeAt(int column, int row) const;

  int bells = 0;
  int suspensions = 0;
  int resumptions = 0;

 private:
  std::deque<KeyStroke> script_;
};

// Installs a fresh memory device as the one in use and returns it.
MemoryDevice& installMemoryDevice();

}  // namespace terminal
