// Files the engine writes, read back by xBase software written by others
// (Debian's python3-dbfread, python3-dbf and Perl's XBase::Index), run as
// black boxes. Each test is skipped when its reader is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "platform/cp437.h"
#include "tables/engine/engine.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its standard output, and its exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool has(const std::string& check) {
  return run(check + " >/dev/null 2>&1").second == 0;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

void put(engine::Table& table, const char* name, const std::string& value) {
  engine::Field* field = table.field(name);
  ASSERT_NE(field, nullptr) << name;
  if (field->isMemo()) {
    enginetest::setMemo(table, name, value);
    return;
  }
  std::string text = value;
  if (field->type() == 'N' || field->type() == 'F') {
    text.insert(0, field->length() - std::min<size_t>(field->length(), text.size()), ' ');
  }
  text.resize(field->length(), ' ');
  std::memcpy(field->ptr(), text.data(), text.size());
  table.changed();
}

std::string hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// The two Python readers print every record alike: "*" for a deleted one,
// then per field the text as UTF-8 in hex ("S" before it), a number with
// the field's decimals, a date in ISO form, T or F, or None for a blank.
const char* kPythonReader = R"PY(
import sys
def norm(v, t, dec):
    if t in 'CM':
        return 'S' + ('' if v is None else str(v).rstrip(' ' if t == 'C' else '')).encode('utf-8').hex()
    if v is None or (t == 'D' and not v):
        return 'None'
    if t in 'NF':
        return '%.*f' % (dec, float(v))
    if t == 'D':
        return v.isoformat()
    if t == 'L':
        return 'T' if v else 'F'
    return repr(v)
kind, name = sys.argv[1], sys.argv[2]
if kind == 'dbfread':
    import dbfread
    t = dbfread.DBF(name, char_decode_errors='strict')
    specs = [(f.name, f.type, f.decimal_count) for f in t.fields]
    rows = [('', r) for r in t] + [('*', r) for r in t.deleted]
    for mark, r in rows:
        print(mark + '|'.join(norm(r[n], ty, d) for n, ty, d in specs))
else:
    import dbf
    t = dbf.Table(name); t.open(dbf.READ_ONLY)
    specs = []
    for n in t.field_names:
        info = t.field_info(n)
        specs.append((n, chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)[0], info.decimal))
    for r in t:
        print(('*' if dbf.is_deleted(r) else '') + '|'.join(norm(r[n], ty, d) for n, ty, d in specs))
    t.close()
)PY";

struct Row {
  bool deleted;
  std::vector<std::string> values;  // as the engine stores them (code page 437)
};

const std::vector<engine::FieldSpec> kAllTypes = {
    {"NAME", 'C', 12, 0}, {"COUNT", 'N', 6, 0}, {"PRICE", 'N', 10, 2}, {"RATIO", 'F', 12, 4},
    {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0},    {"NOTES", 'M', 10, 0}, {"MORE", 'M', 10, 0}};

std::string expectedLine(const Row& row) {
  std::string line = row.deleted ? "*" : "";
  for (size_t i = 0; i < kAllTypes.size(); ++i) {
    const engine::FieldSpec& f = kAllTypes[i];
    std::string v = row.values[i];
    if (i > 0) line += '|';
    switch (f.type) {
      case 'C': {
        while (!v.empty() && v.back() == ' ') v.pop_back();
        line += "S" + hex(platform::cp437ToUtf8(v));
        break;
      }
      case 'M':
        line += "S" + hex(platform::cp437ToUtf8(v));
        break;
      case 'D':
        line += v.empty() ? "None" : v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
        break;
      case 'L':
        line += v.empty() ? "None" : v;
        break;
      default:
        line += v.empty() ? "None" : v;
        break;
    }
  }
  return line;
}

using IndependentReaders = enginetest::ScratchDir;

// Beyond plain values of every type (independent_reader_test.cpp): text in
// code page 437 as the header declares it, a blank record, a deleted one,
// and memos rewritten shorter and longer after they were first written.
TEST_F(IndependentReaders, PythonReadersSeeCodePageBlanksDeletionsAndRewrittenMemos) {
  bool haveDbfread = has("/usr/bin/python3 -c 'import dbfread'");
  bool haveDbf = has("/usr/bin/python3 -c 'import dbf'");
  if (!haveDbfread && !haveDbf) GTEST_SKIP() << "neither python3-dbfread nor python3-dbf";

  std::string longMemo;
  for (int i = 0; longMemo.size() < 3000; ++i) {
    longMemo += "line " + std::to_string(i) + " \x81\x84\x94 ends\r\n";
  }
  const std::vector<Row> rows = {
      {false, {"Alpha", "42", "3.50", "0.1250", "19991231", "T", "short memo", ""}},
      {false,
       {"B\x81ro Stra\xE1", "-7", "-12.25", "1234.5000", "20000229", "F", longMemo,
        "line1\r\nline2"}},
      {false, {"", "", "", "", "", "", "", ""}},
      {true, {"Gone", "1", "0.01", "1.0000", "19800101", "T", "deleted but kept", "x"}},
  };

  {
    auto table = enginetest::createTable("ALLTYPES.DBF", kAllTypes);
    ASSERT_NE(table, nullptr);
    for (const Row& row : rows) {
      ASSERT_OK(table->appendStart());
      for (size_t i = 0; i < kAllTypes.size(); ++i) {
        put(*table, kAllTypes[i].name.c_str(), row.values[i]);
      }
      ASSERT_OK(table->append());
      if (row.deleted) table->deleteRecord();
    }
    // Shrink one memo and grow another after the fact, as an edit would.
    ASSERT_OK(table->go(1));
    put(*table, "NOTES", "short");
    put(*table, "MORE", longMemo);
    ASSERT_OK(table->close());
  }
  std::vector<Row> expected = rows;
  expected[0].values[6] = "short";
  expected[0].values[7] = longMemo;

  std::ofstream("reader.py") << kPythonReader;
  for (const char* reader : {"dbfread", "dbf"}) {
    if (std::string(reader) == "dbfread" ? !haveDbfread : !haveDbf) continue;
    SCOPED_TRACE(reader);
    auto [output, status] = run(std::string("PYTHONIOENCODING=utf-8 /usr/bin/python3 reader.py ") +
                                reader + " ALLTYPES.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    std::vector<std::string> got = lines(output);
    // dbfread lists the deleted records after the others; all are last here.
    ASSERT_EQ(got.size(), expected.size()) << output;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(got[i], expectedLine(expected[i])) << "record " << i + 1;
    }
  }
}

TEST_F(IndependentReaders, PerlXBaseIndexWalksTheFilenameTagInKeyOrder) {
  if (!has("perl -MXBase::Index -e 1")) GTEST_SKIP() << "Perl's XBase::Index is not installed";

  // The tag kept current through the appends, and written whole at the
  // close (as the batch check writes a file list's), in small sorted runs.
  for (bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "written at the close" : "kept current");
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    // Enough names for interior nodes, with duplicates, shared prefixes and
    // names shorter than the key.
    std::mt19937 random(4);
    std::vector<std::pair<std::string, long>> keys;
    {
      engine::OpenOptions options;
      options.buildIndexAtEnd = atEnd;
      options.indexAppendBuffer = 4096;
      std::vector<engine::FieldSpec> fields = {
          {"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}};
      std::vector<engine::TagSpec> tags = {{"FILENAME", "FILENAME", "", false, false}};
      auto table = enginetest::createTable("CD000001.DBF", fields, &tags, options);
      ASSERT_NE(table, nullptr);
      for (long recno = 1; recno <= 5000; ++recno) {
        std::string name;
        if (recno % 7 == 0) {
          name = "README.TXT";
        } else {
          name = "FILE" + std::to_string(random() % 100000) + "." +
                 std::string("TXTDOCEXE").substr(random() % 3 * 3, 3);
          name.resize(std::min<size_t>(name.size(), 12));
        }
        ASSERT_OK(table->appendStart());
        put(*table, "FILENAME", name);
        put(*table, "PATH", "\\DIR\\");
        put(*table, "SIZE", std::to_string(recno));
        put(*table, "DATE", "20240101");
        ASSERT_OK(table->append());
        keys.push_back({name, recno});
      }
      ASSERT_OK(table->close());
    }
    std::sort(keys.begin(), keys.end());

    std::string cdx;
    for (const auto& entry : fs::directory_iterator(".")) {
      std::string n = entry.path().filename().string();
      if (n.size() == 12 && (n.ends_with(".CDX") || n.ends_with(".cdx"))) cdx = n;
    }
    ASSERT_FALSE(cdx.empty()) << "no production index was written";
    auto [output, status] =
        run("perl -MXBase::Index -e 'my $ix = XBase::Index->new(\"" + cdx +
            "\", tag => \"FILENAME\", type => \"C\") or die XBase::Index->errstr; "
            "$ix->prepare_select; while (my ($k, $r) = $ix->fetch) { print \"$r\\t$k\\n\" }' 2>&1");
    ASSERT_EQ(status, 0) << output;
    std::vector<std::string> got = lines(output);
    ASSERT_EQ(got.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(got[i], std::to_string(keys[i].second) + "\t" + keys[i].first) << "entry " << i;
    }
  }
}

}  // namespace
