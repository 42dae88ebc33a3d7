// CDX files from elsewhere (the FoxPro fixtures, damaged copies of ours) and
// ours read by an independent reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cdx_test_support.h"
#include "fixtures.h"
#include "tables/engine/index.h"

namespace {

namespace fs = std::filesystem;
using cdxtest::MemorySource;
using engine::Index;

// Gives each test an empty directory under the system temp path, named by process id and test name
// so runs and tests never share files, and removes it afterwards.
class CdxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cdx-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Copies a fixture into the test's directory and returns the copy's path, so opening and writing
  // never touch the fixture itself.
  std::string copy(const std::string& fixture) {
    fs::path to = dir_ / fixture;
    fs::copy_file(fixtures::path(fixture), to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  fs::path dir_;
};

// The fields and records of a fixture table, read from its bytes.
MemorySource loadTable(const std::string& name) {
  // Reads the header: a 32-bit little-endian record count from bytes 4 to 7, the header length
  // from bytes 8 and 9, the record width from bytes 10 and 11, then 32-byte field descriptors from
  // byte 32.
  std::string f = cdxtest::readBytes(fixtures::path(name));
  auto u8 = [&](size_t o) { return unsigned(static_cast<unsigned char>(f[o])); };
  unsigned count = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
  unsigned headerLength = u8(8) | u8(9) << 8, width = u8(10) | u8(11) << 8;
  std::vector<engine::FieldLayout> fields;
  // Fields start at byte 1 because byte 0 of every record is its deletion flag; each offset is the
  // sum of the lengths before it, so lengths 10 and 4 give offsets 1 and 11.
  unsigned offset = 1;
  // Stops at the 0x0D or 0x0A byte that ends the descriptors, or when a whole descriptor no longer
  // fits in the header.
  for (size_t d = 32; d + 32 <= headerLength && f[d] != 0x0D && f[d] != 0x0A; d += 32) {
    std::string fieldName(f.c_str() + d);
    // The name is read up to its NUL and cut to 11 characters; the type is byte 11, the length
    // byte 16, and byte 17 is kept as the last member.
    fields.push_back({fieldName.substr(0, 11), f[d + 11], offset, u8(d + 16), u8(d + 17)});
    offset += u8(d + 16);
  }
  MemorySource source(fields);
  // Records follow the header back to back, each width bytes long, flag byte included.
  for (unsigned r = 0; r < count; ++r)
    source.add(f.substr(headerLength + size_t(r) * width, width));
  return source;
}

// Record numbers of a whole walk; a negative result is an error kept as the last element, and the
// guard ends a walk that never reaches zero so a sibling loop cannot hang the test.
std::vector<long> walk(Index& index, engine::Tag* tag, bool backwards = false) {
  std::vector<long> out;
  long r = backwards ? index.last(tag) : index.first(tag);
  for (size_t guard = 0; r > 0 && guard < 1000000; ++guard) {
    out.push_back(r);
    r = backwards ? index.prev(tag) : index.next(tag);
  }
  if (r < 0) out.push_back(r);
  return out;
}

TEST_F(CdxFiles, FixtureIndexesWalkInTheOrderTheIndependentReaderGives) {
  SKIP_WITHOUT_FIXTURES();
  // Each tag's order is the one an independent reader gives for these fixtures; the backward walk
  // must be its exact reverse.
  struct Expect {
    const char* table;
    const char* index;
    std::vector<std::string> tags;  // in the order they were created
    std::vector<std::vector<long>> orders;
  };
  const std::vector<Expect> fixtures = {
      {"rooms.dbf",
       "rooms.cdx",
       {"ROOMNAME", "FACILITY", "AUDIO", "MAIN", "FILM"},
       {{42, 1,  23, 40, 41, 2,  4,  8,  9,  5,  7,  11, 10, 6,  13, 3,  14, 15, 16, 17, 26,
         36, 37, 27, 29, 30, 31, 28, 12, 38, 24, 18, 19, 20, 21, 22, 33, 34, 35, 39, 32, 25},
        {1, 42, 18, 19, 20, 21, 22, 23, 24, 25, 28, 33, 34, 35, 39, 29, 30, 31, 32, 36, 37,
         2, 3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 26, 27, 38, 40, 41},
        {23, 28, 24, 18, 19, 20, 21, 22, 33, 34, 35, 39, 25},
        {40, 41, 2, 4, 8, 9, 5, 7, 11, 10, 6, 13, 3, 14, 15, 16, 17, 26, 27, 12, 38},
        {36, 37, 29, 30, 31, 32}}},
      {"setup.dbf", "setup.CDX", {"KEY_NAME"}, {{1, 2, 3}}},
      {"calls.dbf",
       "calls.CDX",
       {"CALL_ID", "CONTACT_ID"},
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
  };
  for (const Expect& e : fixtures) {
    SCOPED_TRACE(e.index);
    MemorySource source = loadTable(e.table);
    int error = 0;
    // Index::open signals failure by returning null and setting error, which the assertion prints.
    auto index = Index::open(source, copy(e.index), error);
    ASSERT_TRUE(index) << error;
    ASSERT_EQ(index->tagCount(), int(e.tags.size()));
    for (size_t t = 0; t < e.tags.size(); ++t) {
      engine::Tag* tag = index->tag(int(t));
      EXPECT_EQ(tag->name(), e.tags[t]);
      EXPECT_EQ(walk(*index, tag), e.orders[t]) << e.tags[t];
      auto back = e.orders[t];
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(walk(*index, tag, true), back) << e.tags[t];
    }
  }
}

TEST_F(CdxFiles, TagsTheEngineCannotKeepAreReadButNeverLeftStale) {
  SKIP_WITHOUT_FIXTURES();
  MemorySource source = loadTable("rooms.dbf");
  const std::string path = copy("rooms.cdx");
  const std::string before = cdxtest::readBytes(path);
  int error = 0;
  auto index = Index::open(source, path, error);
  ASSERT_TRUE(index);
  bool exact = false;
  // The first tag, ROOMNAME, is still readable: seeking "Mix" must land on record 18 and count as
  // exact.
  EXPECT_EQ(index->seek(index->tag(0), "Mix", exact), 18);
  EXPECT_TRUE(exact);
  // The expression comes back in lower case.
  EXPECT_EQ(index->tag(2)->expression(), "roomname");
  // AUDIO, MAIN and FILM have FOR clauses.
  std::string image = source.records[0];
  // Changing record 1, appending record 43 after the 42 records, and rebuilding must each be
  // refused with kErrIndexUnsupported.
  EXPECT_EQ(index->recordWritten(1, image.data(), image.data()), engine::kErrIndexUnsupported);
  EXPECT_EQ(index->recordWritten(43, nullptr, image.data()), engine::kErrIndexUnsupported);
  EXPECT_EQ(index->rebuild(), engine::kErrIndexUnsupported);
  // flush still succeeds, and after closing, the byte comparison shows the refusals wrote nothing
  // to the file.
  ASSERT_EQ(index->flush(), 0);
  index.reset();
  EXPECT_EQ(cdxtest::readBytes(path), before);

  // A FoxPro file whose tag we can keep: rebuilt, it walks the same.
  MemorySource setup = loadTable("setup.dbf");
  index = Index::open(setup, copy("setup.CDX"), error);
  ASSERT_TRUE(index);
  // The single tag is rebuilt from the table and must still walk 1, 2, 3, its expression read back
  // in lower case.
  ASSERT_EQ(index->rebuild(), 0);
  EXPECT_EQ(walk(*index, index->tag(0)), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(index->tag(0)->expression(), "key_name");
}

// An index of random file names, 2 levels deep, flushed to path.
MemorySource fileList(const std::string& path, size_t count, bool rebuild) {
  // A single 12-byte character field at offset 1 holds the name.
  MemorySource source({{"FILENAME", 'C', 1, 12, 0}});
  // A fixed seed gives every call with the same count the same names, so the file contents are
  // repeatable.
  std::mt19937 rng(42);
  int error = 0;
  auto index = Index::create(source, path, {{"FILENAME", "FILENAME", "", false, false}}, error);
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    // Names are 1 to 8 capital letters plus ".TXT", at most 12 bytes, so they fit the field.
    for (unsigned j = 0, n = 1 + rng() % 8; j < n; ++j) name += char('A' + rng() % 26);
    name += ".TXT";
    source.add(source.image({name}));
    // A null old image marks a new record; numbers start at 1, so the new record's number is the
    // count after adding it.
    index->recordWritten(source.recordCount(), nullptr, source.records.back().data());
  }
  // With rebuild false the file keeps the tree the appends grew; with true it is rebuilt before
  // the flush.
  if (rebuild) index->rebuild();
  index->flush();
  return source;
}

TEST_F(CdxFiles, DamagedIndexesAreErrorsWhenMet) {
  const std::string good = (dir_ / "GOOD.CDX").string();
  MemorySource source = fileList(good, 3000, true);
  const std::string bytes = cdxtest::readBytes(good);
  // Reads a 32-bit little-endian value from the good file's bytes.
  auto u32 = [&](size_t o) {
    return uint32_t(static_cast<unsigned char>(bytes[o])) |
           uint32_t(static_cast<unsigned char>(bytes[o + 1])) << 8 |
           uint32_t(static_cast<unsigned char>(bytes[o + 2])) << 16 |
           uint32_t(static_cast<unsigned char>(bytes[o + 3])) << 24;
  };
  // The root pointer is read from byte 1536, where the root damage cases write; the second leaf is
  // the value at byte 8 of the first leaf at 2560, which the sibling cases treat as the
  // right-sibling link.
  const uint32_t root = u32(1536);
  const uint32_t firstLeaf = 2560;
  const uint32_t secondLeaf = u32(firstLeaf + 8);
  // The damage cases write this child pointer big-endian, unlike the little-endian header values.
  const size_t firstChild = root + 12 + 12 + 4;  // child pointer of the root's first entry
  // Writes v at byte at, least significant byte first unless bigEndian is set.
  auto put32 = [](std::string& f, size_t at, uint32_t v, bool bigEndian = false) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (bigEndian ? 24 - 8 * i : 8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"root outside the file", [&](std::string& f) { put32(f, 1536, 0x7FFFFE00); }},
      {"root not on a page", [&](std::string& f) { put32(f, 1536, root + 3); }},
      {"child outside the file",
       [&](std::string& f) { put32(f, firstChild, uint32_t(f.size()), true); }},
      {"child loops to the root", [&](std::string& f) { put32(f, firstChild, root, true); }},
      {"interior key count beyond the node", [&](std::string& f) { put32(f, root + 2, 0xFFFF); }},
      {"leaf key count beyond the node", [&](std::string& f) { f[secondLeaf + 2] = '\xFF'; }},
      {"leaf is its own right sibling",
       [&](std::string& f) { put32(f, secondLeaf + 8, secondLeaf); }},
      {"right siblings loop", [&](std::string& f) { put32(f, secondLeaf + 8, firstLeaf); }},
      {"left siblings loop", [&](std::string& f) { put32(f, firstLeaf + 4, secondLeaf); }},
      {"free bytes do not add up", [&](std::string& f) { f[secondLeaf + 12] ^= 1; }},
      {"no bytes per entry", [&](std::string& f) { f[secondLeaf + 23] = 0; }},
      {"counts beyond the key", [&](std::string& f) { f[secondLeaf + 26] = '\xFF'; }},
      {"tag header outside the file", [&](std::string& f) { f[0x418 + 1] = '\x7F'; }},
      {"directory root outside", [&](std::string& f) { put32(f, 0, 0x00FFFE00); }},
      {"length not whole pages", [&](std::string& f) { f.resize(f.size() - 100); }},
      {"key length zero", [&](std::string& f) { f[1536 + 12] = 0; }},
  };
  // Each damage is applied to a fresh copy of the good bytes and written over BAD.CDX.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    c.damage(damaged);
    const std::string path = (dir_ / "BAD.CDX").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    int error = 0;
    auto index = Index::open(source, path, error);
    // Damage found at open must be reported as an index or read error; otherwise some walk or seek
    // must meet it later and return a negative value.
    if (!index) {
      EXPECT_TRUE(error == engine::kErrIndex || error == engine::kErrRead) << error;
      continue;
    }
    bool met = false;
    for (int t = 0; t < index->tagCount(); ++t) {
      for (bool back : {false, true}) {
        auto order = walk(*index, index->tag(t), back);
        met |= !order.empty() && order.back() < 0;
        // 3000 records plus one trailing error make at most 3001 entries, so 3002 or more means a
        // record came back twice and a loop went unnoticed.
        EXPECT_LT(order.size(), 3002u);
      }
      bool exact = false;
      met |= index->seek(index->tag(t), "M", exact) < 0;
    }
    // Every damage must be met by at least one tag's walk in one direction or by its seek.
    EXPECT_TRUE(met);
  }
}

// std::system returns 0 only when Perl can load XBase::Index; all output is discarded.
bool perlHasXBaseIndex() {
  return std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") == 0;
}

TEST_F(CdxFiles, PerlXBaseIndexReadsOurFileNameTagInKeyOrder) {
  if (!perlHasXBaseIndex()) GTEST_SKIP() << "Perl's XBase::Index is not installed";
  // Both the tree grown by appends and the rebuilt one must read back in key order.
  for (bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt" : "appended");
    const std::string path = (dir_ / "CD000001.CDX").string();
    MemorySource source = fileList(path, 5000, rebuilt);
    const std::string out = (dir_ / "walk.txt").string();
    // Walks the FILENAME tag with the Perl reader and prints one record number per line into
    // walk.txt.
    const std::string command =
        "perl -MXBase::Index -e 'my $ix = XBase::Index->new(\"" + path +
        "\", tag => \"FILENAME\", type => \"C\") or die XBase::Index->errstr; "
        "$ix->prepare_select; while (my ($k, $r) = $ix->fetch) { print \"$r\\n\" }' > " +
        out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::vector<long> got;
    for (long r; in >> r;) got.push_back(r);
    std::vector<std::pair<std::string, long>> want;
    // Pairs compare the name bytes first and the record number second, so equal names are expected
    // in record order.
    for (size_t i = 0; i < source.records.size(); ++i)
      want.emplace_back(source.records[i].substr(1, 12), long(i + 1));
    std::sort(want.begin(), want.end());
    std::vector<long> order;
    for (auto& w : want) order.push_back(w.second);
    EXPECT_EQ(got, order);
  }
}

}  // namespace
