// What the tools say of an argument they do not take: one line in the same
// words in every tool, before anything else that is wrong, exit status 2.

#include <gtest/gtest.h>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

TEST(ToolArguments, AnArgumentNotTakenReadsAlikeInEveryTool) {
  Workspace ws;
  struct Case {
    const char* tool;
    const char* arguments;
    const char* named;
  };
  const Case cases[] = {
      {"cdindex-setup", "--frobnicate", "argument was not expected: --frobnicate"},
      {"cdindex-find", "--frobnicate X", "argument was not expected: --frobnicate"},
      {"cdindex-find", "--frobnicate", "argument was not expected: --frobnicate"},
      {"dbfdump", "--frobnicate A.DBF", "argument was not expected: --frobnicate"},
      // Named before the table that is missing.
      {"dbfdump", "--frobnicate", "argument was not expected: --frobnicate"},
      {"cdindex-web", "--frobnicate", "argument was not expected: --frobnicate"},
      // A value after an unknown option is not named as well.
      {"cdindex-web", "--frobnicate 3 -z", "arguments were not expected: --frobnicate -z"},
      {"dbfdump", "A.DBF B.DBF", "argument was not expected: B.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    RunResult run = ws.run(quote(binary(c.tool)) + " " + c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, std::string(c.tool) + ": The following " + c.named + " (see " + c.tool +
                              " --help)\n");
  }
}

}  // namespace
