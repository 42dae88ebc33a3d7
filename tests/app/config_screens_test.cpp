// The configuration screens end to end: the program in a real terminal.

#include <gtest/gtest.h>

#include "app/terminal_session.h"
#include "scratch_dir.h"

namespace {

using configtest::TerminalSession;

TEST(ConfigurationScreens, InstallMessageInAnEmptyDirectory) {
  if (!configtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.start());
  EXPECT_EQ(session.exitCode(), 0);
  ASSERT_TRUE(session.waitForText("Please run")) << session.pane();
  std::string pane = session.pane();
  EXPECT_EQ(configtest::paneRow(pane, 1), "Please run QX4_DOS.EXE to install Quillet.") << pane;
  for (int row : {0, 2, 12, 24}) EXPECT_EQ(configtest::paneRow(pane, row), "") << row;
}

}  // namespace
