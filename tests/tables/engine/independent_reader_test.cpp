// A table with every field type and memos, written by the engine, read back
// by Debian's independent readers (dbfread and dbf) run as black boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// Returns everything the command writes to standard output; it returns an empty string when popen
// fails, and it ignores the exit status.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool importable(const char* module) {
  // The echo runs only when python3 imports the module without error, and stderr is discarded, so
  // the function is true only for an output of exactly "yes\n".
  return run(std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null && echo yes") ==
         "yes\n";
}

class IndependentReaderTest : public ScratchDir {
 protected:
  void writeTable() {
    engine::Context ctx;
    ctx.safety = false;
    // The scripts below open 'EVERY.DBF', so they expect the table created from the name "every"
    // under that file name.
    engine::Table* t = engine::create(ctx, "every",
                                      {{"NAME", 'C', 12, 0},
                                       {"COUNT", 'N', 7, 0},
                                       {"PRICE", 'N', 8, 2},
                                       {"RATIO", 'F', 10, 4},
                                       {"DAY", 'D', 8, 0},
                                       {"OK", 'L', 1, 0},
                                       {"NOTES", 'M', 10, 0}},
                                      nullptr);
    ASSERT_NE(t, nullptr);
    // Numbers are given already padded to their field widths (COUNT 7, PRICE 8, RATIO 10); a null
    // memo selects the long memo built below.
    const char* rows[][7] = {
        {"first", "     42", "   12.50", "    3.1416", "19951231", "T", "short memo"},
        {"second", "    -17", "    0.00", "   -2.5000", "20240229", "F", ""},
        {"third", "1234567", "99999.99", "    0.0000", "19800101", "T", nullptr}};
    for (auto& row : rows) {
      ASSERT_EQ(t->appendStart(), 0);
      const char* names[] = {"NAME", "COUNT", "PRICE", "RATIO", "DAY", "OK"};
      for (int i = 0; i < 6; ++i) put(t, names[i], row[i]);
      // The long memo is 3000 'q's, then CRLF, then "end"; kPrint's memo() counts 3000 q's and
      // takes "end" after the split, which gives "3000q+end".
      std::string memo = row[6] ? row[6] : std::string(3000, 'q') + "\r\nend";
      *t->field("NOTES")->memoText() = memo;
      t->field("NOTES")->memoChanged();
      ASSERT_EQ(t->append(), 0);
    }
    ASSERT_EQ(engine::close(t), 0);
  }
  // Python prints floats at their shortest, so "   12.50" gives 12.5 and "   -2.5000" gives -2.5;
  // an empty memo prints as nothing after the final '|'.
  const std::string expected_ =
      "first|42|12.5|3.1416|1995-12-31|True|short memo\n"
      "second|-17|0.0|-2.5|2024-02-29|False|\n"
      "third|1234567|99999.99|0.0|1980-01-01|True|3000q+end\n";
  static constexpr const char* kPrint =
      "def memo(m):\n"
      "  m = m or ''\n"
      "  return m if len(m) < 100 else '%dq+%s' % (m.count('q'), m.split('\\r\\n')[1])\n"
      "def show(r):\n"
      "  print('|'.join([r[0].strip(), str(r[1]), str(float(r[2])), str(float(r[3])), str(r[4]),"
      " str(r[5]), memo(r[6])]))\n";
};

TEST_F(IndependentReaderTest, DbfreadReadsEveryValue) {
  if (!importable("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  writeTable();
  std::string script = std::string(kPrint) +
                       "import dbfread\n"
                       "for r in dbfread.DBF('EVERY.DBF'): show(list(r.values()))\n";
  writeFile("read.py", script);
  // Stderr is merged into the output, so any Python traceback appears in the failed comparison.
  EXPECT_EQ(run("/usr/bin/python3 read.py 2>&1"), expected_);
}

TEST_F(IndependentReaderTest, DbfReadsEveryValue) {
  if (!importable("dbf")) GTEST_SKIP() << "python3-dbf not installed";
  writeTable();
  std::string script = std::string(kPrint) +
                       "import dbf\n"
                       "t = dbf.Table('EVERY.DBF'); t.open(dbf.READ_ONLY)\n"
                       "for r in t: show(list(r))\n"
                       "t.close()\n";
  writeFile("read.py", script);
  EXPECT_EQ(run("/usr/bin/python3 read.py 2>&1"), expected_);
}

}  // namespace
}  // namespace enginetest
