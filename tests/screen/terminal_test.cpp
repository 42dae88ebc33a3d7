// The screen and keyboard through a real terminal: tmux on a private
// socket runs a small program of the project; the pane is polled with a
// deadline, never a fixed sleep.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "tmux_session.h"

namespace {

std::string line(const std::string& pane, int row) {
  return TmuxSession::line(pane, row);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Terminal, DrawsTheGridAndDeliversKeys) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  // The shell keeps the terminal open after the program ends, so that tmux
  // reads everything the program wrote before it went away.
  std::string script = dir / "run.sh";
  std::ofstream(script) << SCREEN_DEMO << "\nexec sleep 60\n";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(script, 100, 30));
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "Keys:"); }))
      << tmux.pane();

  std::string pane = tmux.pane();
  std::string shade;
  for (int i = 0; i < 80; ++i) shade += "░";
  EXPECT_EQ(line(pane, 0).substr(0, shade.size()), shade);
  EXPECT_EQ(line(pane, 24).substr(0, 16), " CDROM Indexer  ");
  EXPECT_TRUE(contains(line(pane, 5), "░░░░░ Coloured line ░"));
  // Yellow on blue in the terminal's own colour codes.
  std::string coloured = line(tmux.pane(true), 5);
  EXPECT_TRUE(contains(coloured, "44m") || contains(coloured, ";44")) << coloured;

  tmux.keys("Up Down Left Right Home End PPage NPage IC DC BSpace Enter C-y a");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "key 0061"); }))
      << tmux.pane();
  tmux.keys("-l é");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "key 0082"); }));
  tmux.keys("Escape");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "key 001B"); }));

  pane = tmux.pane();
  const char* expected[] = {"key 4800", "key 5000", "key 4B00", "key 4D00", "key 4700", "key 4F00",
                            "key 4900", "key 5100", "key 5200", "key 5300", "key 0008", "key 000D",
                            "key 0019", "key 0061", "key 0082", "key 001B"};
  for (int n = 0; n < 16; ++n) {
    std::string row = line(pane, 8 + n % 14);
    EXPECT_TRUE(contains(row, expected[n])) << n << ": " << row;
  }

  // After the program ends, its last screen stays readable in the terminal.
  tmux.keys("q");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "Bye"); })) << tmux.pane();
  EXPECT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, " CDROM Indexer"); }));
}

}  // namespace
