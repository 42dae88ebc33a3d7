// cdindex-setup: the control tables as the installer makes them, and never
// a table overwritten.

#include <gtest/gtest.h>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

TEST(SetupTool, RefusesToOverwriteAnyTable) {
  Workspace ws;
  ASSERT_EQ(ws.setup("changer %DRIVE% %DISKNUM%", {"E:1"}).exitCode, 0);
  std::string before;
  {
    std::ifstream in(ws.work() + "/CTL/_MDC.DBF", std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(ws.work() + "/CTL/_GSET.DBF");  // only the changer and catalogue tables remain
  RunResult again = ws.setup("other", {"D"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("_MDC.DBF exists already"), std::string::npos) << again.output;
  EXPECT_FALSE(fs::exists(ws.work() + "/CTL/_GSET.DBF"));
  std::ifstream in(ws.work() + "/CTL/_MDC.DBF", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST(SetupTool, HelpAndBadArguments) {
  Workspace ws;
  RunResult help = ws.run(quote(binary("cdindex-setup")) + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--switch-command"), std::string::npos);
  for (const char* bad :
       {"--drive EE", "--drive E:1000", "--drive E:x", "--bogus", "--switch-command"}) {
    EXPECT_EQ(ws.run(quote(binary("cdindex-setup")) + " " + bad).exitCode, 1) << bad;
  }
  EXPECT_FALSE(fs::exists(ws.work() + "/CTL"));
}

}  // namespace
