// A form of two prompts driven through a real terminal (tmux, 80 x 25): the
// keys arrive as the terminal's own escape sequences, the terminal may be
// made smaller and larger again while the form is open, and the terminal is
// put back when the program ends.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "tmux_session.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string repeated(const std::string& glyph, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += glyph;
  return text;
}

TEST(FormTerminal, WalksEndsAndSurvivesAResize) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  // The shell stays after the program so that tmux reads its last screen,
  // and says how it found the terminal's modes.
  std::string script = dir / "run.sh";
  std::ofstream(script) << FORM_DEMO << "\n"
                        << "echo \"modes: $(stty -a | tr -s ' ;' '\\n\\n' | grep -x -e -icanon "
                           "-e icanon -e -echo -e echo | tr '\\n' ' ')\"\n"
                        << "exec sleep 60\n";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(script));
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "Disk Number:"); }))
      << tmux.pane();

  // e in the drive letter; Down twice goes round to it again, where f
  // replaces e (a letter typed into the disk number would be ignored).
  tmux.keys("e Down Down f Enter 2 Enter");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) {
    return contains(p, "Ended with 13: drive F, disk 2");
  })) << tmux.pane();

  // Smaller than 80 x 25 while the form is open: it goes on working.
  tmux.resize(60, 20);
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) {
    return TmuxSession::line(p, 0).size() < 80 * 3 && !contains(p, " CDROM Indexer");
  })) << tmux.pane();
  tmux.keys("g");
  tmux.resize(80, 25);
  // Large enough again: the whole page is there, nothing of the small
  // picture left.
  std::string shade = repeated("░", 80);
  ASSERT_TRUE(tmux.waitFor([&](const std::string& p) {
    return TmuxSession::line(p, 24).substr(0, 16) == " CDROM Indexer  " &&
           contains(TmuxSession::line(p, 8), "Drive Letter: G");
  })) << tmux.pane();
  std::string pane = tmux.pane();
  for (int row : {0, 1, 2, 3, 4, 15, 16, 17, 18, 19, 21, 22, 23})
    EXPECT_EQ(TmuxSession::line(pane, row), shade) << row;
  for (int row = 6; row <= 12; ++row)
    EXPECT_EQ(TmuxSession::line(pane, row).substr(TmuxSession::line(pane, row).size() - 3 * 12),
              repeated("░", 12))
        << row;

  tmux.keys("Escape");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "modes:"); }))
      << tmux.pane();
  pane = tmux.pane();
  EXPECT_TRUE(contains(pane, "Ended with 27: drive G, disk 2")) << pane;  // the last screen stays
  EXPECT_TRUE(contains(pane, "modes: icanon echo")) << pane;
}

}  // namespace
