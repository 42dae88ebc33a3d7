// Damaged tables and memo files: each fails with an engine error naming the
// file, never a crash (run these under the sanitizer build too); the same
// checks hold for the scan.
#include <gtest/gtest.h>

#include <functional>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// A valid table: C(5) and M fields, two records, the second with a memo.
void writeSample() {
  // Each record is 16 bytes: the deletion flag, the C field of 5 and the M field of 10.
  auto t = createTable("S.DBF", {{"C", 'C', 5, 0}, {"M", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  // Record 1 stays blank, so it holds no memo block; only record 2 has a memo, which is the one
  // the read-time damages aim at.
  ASSERT_OK(t->appendBlank());
  ASSERT_OK(t->appendStart());
  setMemo(*t, "M", "memo text");
  ASSERT_OK(t->append());
  ASSERT_OK(t->close());
}

// One way to damage the pair of files. apply edits the table bytes, the memo bytes or both in
// place; error is the engine number expected; atOpen says whether open itself must fail.
struct Damage {
  const char* name;
  std::function<void(std::string& dbf, std::string& fpt)> apply;
  int error;
  bool atOpen;  // else when the second record's memo is read
};

// Writes v little-endian into two bytes. The layout test's header shows the header length at
// offset 8 and the record width at offset 10 in this form.
void putU16(std::string& s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Offsets used here: 4 and 7 are the low and high bytes of the record count, 32 + 16 is the first
// descriptor's width byte, 6 and 7 of the memo file hold its block size, and the first memo block
// starts at 512 (eight 64-byte header blocks).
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
       // Offset 96 holds the 0x0D that ends the two descriptors; overwriting it leaves a header
       // without its terminator.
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
  // The file is a 97-byte header (32 fixed bytes, two 32-byte descriptors and a terminator), two
  // 16-byte records and an end byte: 130 bytes. Record 2's memo reference therefore starts at 97 +
  // 16 + 6 = 119, after its flag and the C field.
  ASSERT_EQ(dbf.size(), 97u + 2 * 16 + 1);
  GetParam().apply(dbf, fpt);
  writeFile("S.DBF", dbf);
  writeFile("S.FPT", fpt);

  std::unique_ptr<engine::Table> t;
  engine::Status why = engine::open("S.DBF", {}, t);
  if (GetParam().atOpen) {
    // On a failed open the out-parameter stays empty.
    EXPECT_EQ(t, nullptr);
  } else {
    ASSERT_OK(why);
    ASSERT_NE(t, nullptr);
    // Only record 2 has a memo, so damage to its reference or its block shows up at this read, not
    // at open.
    ASSERT_OK(t->go(2));
    std::string* text = nullptr;
    why = t->field("M")->memoText(text);
    EXPECT_EQ(text, nullptr);
    // A failed memo read leaves nothing broken behind it: moving back to record 1 and closing both
    // succeed.
    EXPECT_OK(t->skip(-1)) << "the next operation is tried afresh";
    EXPECT_OK(t->close());
  }
  EXPECT_EQ(why.number(), GetParam().error);
  EXPECT_TRUE(why.isCorruption());
  // The expected number decides which file is blamed: memo errors name S.FPT and the memo part,
  // and all others name S.DBF and the table part.
  bool memoFile = GetParam().error == engine::kErrMemo;
  EXPECT_EQ(why.part(), memoFile ? engine::Part::kMemo : engine::Part::kTable);
  EXPECT_EQ(why.path(), memoFile ? "S.FPT" : "S.DBF");

  // The scan refuses what open refuses.
  if (!memoFile) {
    // Only table damages go through the scan, which opens the .DBF alone. It must give the same
    // number and the same detail text as open.
    engine::Scan scan;
    engine::Status scanned = scan.open("S.DBF");
    EXPECT_EQ(scanned.number(), why.number());
    EXPECT_EQ(scanned.detail(), why.detail());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedTest, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScratchDir, MissingMemoFileOrIndexFailsTheOpen) {
  writeSample();
  std::string dbf = readFile("S.DBF");
  // With the memo file gone, the open fails as not found rather than as corruption.
  fs::remove("S.FPT");
  std::unique_ptr<engine::Table> t;
  engine::Status why = engine::open("S.DBF", {}, t);
  EXPECT_EQ(why.number(), engine::kErrMemo);
  EXPECT_TRUE(why.isNotFound()) << "reported as damaged, the memo file is not there";
  EXPECT_EQ(why.path(), "S.FPT");
  dbf[28] = 1;  // says a production index exists
  writeFile("S.DBF", dbf);
  // A 512-byte memo header of zeros has block size 0.
  writeFile("S.FPT", std::string(512, '\0'));
  why = engine::open("S.DBF", {}, t);
  EXPECT_EQ(why.number(), engine::kErrMemo) << "block size 0";
  EXPECT_TRUE(why.isCorruption());
  std::string fpt(512, '\0');
  // Byte 7 set to 64 gives a usable block size. The open now gets past the memo file and stops at
  // the missing index.
  fpt[7] = 64;
  writeFile("S.FPT", fpt);
  why = engine::open("S.DBF", {}, t);
  EXPECT_EQ(why.number(), engine::kErrOpen);
  EXPECT_TRUE(why.isNotFound());
  EXPECT_EQ(why.part(), engine::Part::kIndex);
  EXPECT_EQ(why.path(), "S.CDX");
  // Turning off index opening lets the same table open without S.CDX.
  t = openTable("S.DBF", {.openIndex = false});
  EXPECT_NE(t, nullptr);
  // The memo file and index where the caller says they are.
  fs::rename("S.FPT", "memo.bin");
  writeFile("S.CDX", "");
  engine::OpenOptions elsewhere;
  // The callback maps each extension to a path. The memo file is found as memo.bin, while the
  // index is looked for as gone.cdx, so the existing S.CDX does not help.
  elsewhere.companion = [](std::string_view extension) {
    return extension == ".FPT" ? std::string("memo.bin") : std::string("gone.cdx");
  };
  why = engine::open("S.DBF", elsewhere, t);
  EXPECT_EQ(why.part(), engine::Part::kIndex);
  EXPECT_EQ(why.path(), "gone.cdx");
  elsewhere.openIndex = false;
  t = openTable("S.DBF", elsewhere);
  EXPECT_NE(t, nullptr);
}

}  // namespace
}  // namespace enginetest
