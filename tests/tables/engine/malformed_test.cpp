// Damaged tables and memo files: each fails with an engine error and the
// report, never a crash (run these under the sanitizer build too).
#include <gtest/gtest.h>

#include <functional>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// A valid table: C(5) and M fields, two records, the second with a memo.
void writeSample() {
  engine::Context ctx;
  ctx.safety = false;
  engine::Table* t = engine::create(ctx, "S", {{"C", 'C', 5, 0}, {"M", 'M', 10, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->appendBlank(), 0);
  ASSERT_EQ(t->appendStart(), 0);
  *t->field("M")->memoText() = "memo text";
  t->field("M")->memoChanged();
  ASSERT_EQ(t->append(), 0);
  ASSERT_EQ(engine::close(t), 0);
}

struct Damage {
  const char* name;
  std::function<void(std::string& dbf, std::string& fpt)> apply;
  int error;
  bool atOpen;  // else when the second record's memo is read
};

void putU16(std::string& s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

const Damage kDamages[] = {
    {"TruncatedHeader", [](std::string& d, std::string&) { d.resize(20); }, engine::kErrData, true},
    {"HeaderLengthBeyondFile", [](std::string& d, std::string&) { putU16(d, 8, 5000); },
     engine::kErrData, true},
    {"RecordCountBeyondFile", [](std::string& d, std::string&) { d[4] = 3; }, engine::kErrData,
     true},
    {"HugeRecordCount", [](std::string& d, std::string&) { d[7] = '\x7F'; }, engine::kErrData,
     true},
    {"ZeroRecordLength", [](std::string& d, std::string&) { putU16(d, 10, 0); }, engine::kErrData,
     true},
    {"NoTerminator",
     [](std::string& d, std::string&) {
       d[96] = 'X';
       putU16(d, 8, 97);
     },
     engine::kErrData, true},
    {"FieldWidthZero", [](std::string& d, std::string&) { d[32 + 16] = 0; }, engine::kErrData,
     true},
    {"FieldWidth255", [](std::string& d, std::string&) { d[32 + 16] = '\xFF'; }, engine::kErrData,
     true},
    {"NotATable", [](std::string& d, std::string&) { d[0] = 'P'; }, engine::kErrData, true},
    {"EmptyFile", [](std::string& d, std::string&) { d.clear(); }, engine::kErrData, true},
    {"FptBlockSizeZero", [](std::string&, std::string& f) { f[6] = f[7] = 0; }, engine::kErrMemo,
     true},
    {"FptTruncatedHeader", [](std::string&, std::string& f) { f.resize(100); }, engine::kErrMemo,
     true},
    {"MemoReferenceBeyondFpt",
     [](std::string& d, std::string&) { d.replace(97 + 16 + 6, 10, "     99999"); },
     engine::kErrMemo, false},
    {"MemoReferenceNotANumber",
     [](std::string& d, std::string&) { d.replace(97 + 16 + 6, 10, "      x8  "); },
     engine::kErrMemo, false},
    {"MemoLengthBeyondFpt", [](std::string&, std::string& f) { f[512 + 4] = '\x7F'; },
     engine::kErrMemo, false},
    {"MemoInHeaderBlocks",
     [](std::string& d, std::string&) { d.replace(97 + 16 + 6, 10, "         1"); },
     engine::kErrMemo, false},
};

class MalformedTest : public ScratchDir, public ::testing::WithParamInterface<Damage> {};

TEST_P(MalformedTest, FailsWithAnEngineError) {
  writeSample();
  std::string dbf = readFile("S.DBF"), fpt = readFile("S.FPT");
  ASSERT_EQ(dbf.size(), 97u + 2 * 16 + 1);
  GetParam().apply(dbf, fpt);
  writeFile("S.DBF", dbf);
  writeFile("S.FPT", fpt);

  engine::Context ctx;
  testing::internal::CaptureStdout();
  engine::Status why;
  engine::Table* t = engine::open(ctx, "S", {}, why);
  if (GetParam().atOpen) {
    EXPECT_EQ(t, nullptr);
  } else {
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->go(2), 0);
    EXPECT_EQ(t->field("M")->memoText(), nullptr);
    EXPECT_EQ(t->skip(1), -1);
    why = t->status();
    engine::close(t);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(why.code(), -GetParam().error);
  EXPECT_TRUE(why.isCorruption());
  EXPECT_NE(out.find("File Name:\r\nS."), std::string::npos) << out;
  EXPECT_TRUE(ctx.openTables.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedTest, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScratchDir, FailedOpenIsQuietWhenSwitchedOffAndReportedOtherwise) {
  engine::Context ctx;
  testing::internal::CaptureStdout();
  engine::Status why;
  EXPECT_EQ(engine::open(ctx, "NONE", {}, why), nullptr);
  EXPECT_EQ(why.code(), -engine::kErrOpen);
  ctx.errOpen = false;
  EXPECT_EQ(engine::open(ctx, "none.dbf", {}, why), nullptr);
  EXPECT_EQ(why.code(), engine::kErrOpen);
  EXPECT_TRUE(why.isNotFound());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r\n\r\nError Number   -70\r\nOpening File\r\nFile Name:\r\nNONE.DBF");
}

TEST_F(ScratchDir, MissingMemoFileOrIndexFailsTheOpen) {
  writeSample();
  std::string dbf = readFile("S.DBF");
  fs::remove("S.FPT");
  engine::Context ctx;
  testing::internal::CaptureStdout();
  engine::Status why;
  EXPECT_EQ(engine::open(ctx, "S", {}, why), nullptr);
  EXPECT_EQ(why.code(), -engine::kErrMemo);
  EXPECT_TRUE(why.isNotFound()) << "reported as damaged, the memo file is not there";
  EXPECT_EQ(why.file(), "S.FPT");
  dbf[28] = 1;  // says a production index exists
  writeFile("S.DBF", dbf);
  writeFile("S.FPT", std::string(512, '\0'));
  EXPECT_EQ(engine::open(ctx, "S", {}, why), nullptr);
  EXPECT_EQ(why.code(), -engine::kErrMemo) << "block size 0";
  EXPECT_TRUE(why.isCorruption());
  std::string fpt(512, '\0');
  fpt[7] = 64;
  writeFile("S.FPT", fpt);
  EXPECT_EQ(engine::open(ctx, "S", {}, why), nullptr);
  EXPECT_EQ(why.code(), -engine::kErrOpen);
  EXPECT_TRUE(why.isNotFound());
  EXPECT_EQ(why.file(), "S.CDX");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("S.CDX"), std::string::npos);
  engine::Table* t = engine::open(ctx, "S", {.openIndex = false});
  EXPECT_NE(t, nullptr);
  engine::close(t);
}

}  // namespace
}  // namespace enginetest
