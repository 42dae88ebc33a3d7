// Every program's --help, byte for byte: the texts in tests/tools/golden are
// what users and scripts have seen, and a change to a declaration that
// changes them shows here first. With CDINDEX_UPDATE_GOLDEN=1 in the
// environment the texts are written instead (on purpose, after reading the
// new --help).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

std::string goldenPath(const std::string& program) {
  return std::string(CDINDEX_SOURCE_DIR) + "/tests/tools/golden/" + program + ".help";
}

std::string golden(const std::string& program) {
  std::ifstream file(goldenPath(program), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool updatingGolden() {
  const char* update = std::getenv("CDINDEX_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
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
      {"cdindex-publish", "--help"},
      {"cdindex-add", "--help"},
      {"cdindex-add", "--label --help x.iso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    RunResult run = ws.run(quote(binary(c.program)) + " " + c.arguments);
    if (updatingGolden() && std::string(c.arguments) == "--help")
      std::ofstream(goldenPath(c.program), std::ios::binary) << run.output;
    std::string expected = golden(c.program);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected);  // standard error too: nothing there
  }
}

}  // namespace
