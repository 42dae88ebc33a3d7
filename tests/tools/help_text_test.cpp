// Every program's --help, byte for byte: the texts in tests/tools/golden are
// what users and scripts have seen, and a change to a declaration that
// changes them shows here first.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

std::string golden(const std::string& program) {
  std::ifstream file(std::string(CDINDEX_SOURCE_DIR) + "/tests/tools/golden/" + program + ".help",
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(HelpText, EveryProgramPrintsItsUsageUnchanged) {
  Workspace ws;
  struct Case {
    const char* program;
    const char* arguments;
  };
  const Case cases[] = {
      {"cdindex", "--help"},
      {"cdindex", "-h"},
      {"cdindex-find", "--help"},
      {"cdindex-find", "-h"},
      // --help wins over any other argument, a wrong one too.
      {"cdindex-find", "--glob --help"},
      {"cdindex-setup", "--help"},
      {"cdindex-setup", "--frobnicate -h"},
      {"dbfdump", "--help"},
      {"dbfdump", "--csv --help A.DBF"},
      {"cdindex-web", "--help"},
      {"cdindex-web", "--listen nowhere -h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    std::string expected = golden(c.program);
    ASSERT_FALSE(expected.empty());
    RunResult run = ws.run(quote(binary(c.program)) + " " + c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected);  // standard error too: nothing there
  }
}

}  // namespace
