#pragma once
// The sample tables that FoxPro wrote, kept outside this repository: in the
// directory $CDINDEX_FIXTURES names, else in ../shared/fixtures/xbase beside
// the source tree. A test that needs them starts with SKIP_WITHOUT_FIXTURES(),
// so a clone with nothing beside it still passes and says what it skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fixtures {

// The directory the samples are looked for in.
inline std::filesystem::path directory() {
  const char* named = std::getenv("CDINDEX_FIXTURES");
  if (named != nullptr && *named != '\0') return named;
  return (std::filesystem::path(CDINDEX_SOURCE_DIR) / ".." / "shared" / "fixtures" / "xbase")
      .lexically_normal();
}

inline bool present() {
  std::error_code ignored;
  return std::filesystem::is_regular_file(directory() / "FPROALL.DBF", ignored);
}

inline std::filesystem::path path(const std::string& name) {
  return directory() / name;
}

}  // namespace fixtures

#define SKIP_WITHOUT_FIXTURES()                                                                \
  do {                                                                                         \
    if (!fixtures::present())                                                                  \
      GTEST_SKIP() << "the FoxPro sample tables are not in " << fixtures::directory().string() \
                   << " (set CDINDEX_FIXTURES to their directory)";                            \
  } while (false)
