// How the batch check numbers new discs: never a number whose list exists,
// nothing without settings or past the last number, nothing from a damaged
// catalogue.

#include "app/batch_check_fixture.h"

namespace {

using namespace batchtest;
using namespace batchcheck;

// Writes raw text into a field of the first record (or, with none, deletes
// every record and packs) through the engine.
void editSettings(const std::string& hostPath, const char* highest) {
  std::unique_ptr<engine::Table> t;
  ASSERT_TRUE(engine::open(hostPath, {}, t).ok());
  ASSERT_TRUE(t->top().ok());
  if (highest == nullptr) {
    for (engine::Status s; s.ok() && !t->eof(); s = t->skip(1)) t->deleteRecord();
    ASSERT_TRUE(t->pack().ok());
  } else {
    engine::Field* f = t->field("HIGHNDX");
    ASSERT_NE(f, nullptr);
    std::string text(f->length(), ' ');
    text.replace(text.size() - std::strlen(highest), std::strlen(highest), highest);
    std::memcpy(f->ptr(), text.data(), text.size());
    t->changed();
  }
  ASSERT_TRUE(t->close().ok());
}

class Numbering : public BatchCheck {
 protected:
  void SetUp() override {
    for (char letter : std::string("DEFG")) {
      std::string disc = makeDisc(ws, std::string("disc-") + letter, 2);
      ws.mapDrive(letter, disc);
    }
  }
  std::string highest() { return readTable(ws.work() + "/CTL/_GSET.DBF")[0]["HIGHNDX"]; }
};

// Control tables made anew over a file-list directory that keeps its lists
// (and a list another run is writing): numbers in use are passed over.
TEST_F(Numbering, ANumberWhoseFileListExistsIsNeverIssued) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  fs::remove_all(ws.work() + "/CTL");
  std::ofstream(ws.work() + "/DISKINFO/~CD000001-" + std::to_string(::getpid()) + ".TMP");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  RunResult run = ws.check();
  EXPECT_NE(run.output.find("Indexing E:\\"), std::string::npos) << run.output;
  EXPECT_EQ(readTable(ws.work() + "/CTL/_MDC.DBF")[0]["NDXFILE"], "CD000002.DBF");
  EXPECT_EQ(
      listedFiles(ws.work() + "/DISKINFO/CD000002.DBF"),
      (std::multiset<std::pair<std::string, std::string>>{{"\\", "E0.TXT"}, {"\\", "E1.TXT"}}));
  EXPECT_EQ(highest(), "       3");
  EXPECT_EQ(readTable(ws.work() + "/DISKINFO/CD000000.DBF").size(), 2u);  // D's, untouched
}

TEST_F(Numbering, WithoutASettingsRecordNothingIsIssued) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  editSettings(ws.work() + "/CTL/_GSET.DBF", nullptr);
  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0);
  // (A plain line is cut at the page's 80 columns.)
  EXPECT_EQ(
      lines(run.output)[2].substr(0, 79),
      std::string("Checking drive D WARNING: cannot verify - CTL\\_GSET.DBF holds no settings "
                  "record.")
          .substr(0, 79));
  EXPECT_TRUE(readTable(ws.work() + "/CTL/_CDNDX.DBF").empty());
  EXPECT_TRUE(fs::is_empty(ws.work() + "/DISKINFO"));
}

// The last six-digit number is issued; after it, and for a value that
// cannot be a number, the catalogue is full and nothing is written.
TEST_F(Numbering, TheCatalogueIsFullAfterTheLastSixDigitNumber) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  editSettings(ws.work() + "/CTL/_GSET.DBF", "999999");
  RunResult run = ws.check();
  std::vector<std::string> got = lines(run.output);
  ASSERT_GE(got.size(), 5u) << run.output;
  EXPECT_EQ(got[4].substr(0, 79),
            std::string("Checking drive E WARNING: cannot verify - the catalogue is full: no disc "
                        "number left")
                .substr(0, 79));
  EXPECT_EQ(readTable(ws.work() + "/CTL/_MDC.DBF")[0]["NDXFILE"], "CD999999.DBF");
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 1u);
  EXPECT_EQ(highest(), " 1000000");

  for (const char* value : {"99999999", "********", "-1"}) {
    editSettings(ws.work() + "/CTL/_GSET.DBF", value);
    run = ws.check();
    EXPECT_NE(run.output.find("Checking drive E WARNING: cannot verify - the catalogue is full"),
              std::string::npos)
        << value << "\n"
        << run.output;
    EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 1u) << value;
    EXPECT_EQ(trimRight(highest()).substr(trimRight(highest()).find_first_not_of(' ')), value);
  }
}

// A catalogue whose memo file was cut short cannot be searched: the drive
// fails and nothing is issued or appended. The run, its output in a file
// and a terminal as its input with no key ever typed, never waits for one.
TEST_F(Numbering, ADamagedCatalogueIssuesNothingAndNeverWaitsForAKey) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  std::string memo = ws.work() + "/CTL/_CDNDX.FPT";
  ASSERT_GT(fs::file_size(memo), 600u);
  fs::resize_file(memo, 600);
  std::string settingsBefore = highest();
  fs::remove(ws.work() + "/DISKINFO/CD000001.DBF");

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string terminal = ::ptsname(master);
  auto start = std::chrono::steady_clock::now();
  RunResult run =
      ws.run("timeout 60 sh -c " + quote("exec " + quote(binary("cdindex")) + " /C < " + terminal));
  auto took = std::chrono::steady_clock::now() - start;
  ::close(master);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_LT(took, std::chrono::seconds(50));
  EXPECT_NE(run.output.find("Memo File is Damaged"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Press a key"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WARNING: cannot verify - CTL\\_CDNDX.DBF cannot b"), std::string::npos)
      << run.output;
  EXPECT_EQ(highest(), settingsBefore);
  EXPECT_EQ(fs::file_size(memo), 600u);
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 2u);
  EXPECT_FALSE(fs::exists(ws.work() + "/DISKINFO/CD000002.DBF"));
}

// A flipped byte in the catalogue memo's header: a new disc cannot be
// added (nothing is written, the memo file does not grow), a known disc
// is still verified.
TEST_F(Numbering, AFlippedCatalogueMemoHeaderGrowsNothing) {
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  std::string memo = ws.work() + "/CTL/_CDNDX.FPT";
  {
    std::fstream fpt(memo, std::ios::in | std::ios::out | std::ios::binary);
    fpt.seekp(0);
    fpt.put('\x7F');
  }
  auto size = fs::file_size(memo);
  ws.mapDrive('E', makeDisc(ws, "disc-x", 3));  // a new disc in E
  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Checking drive D - verified."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Memo File is Damaged"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WARNING: cannot verify - "), std::string::npos) << run.output;
  EXPECT_EQ(fs::file_size(memo), size);
  EXPECT_EQ(readTable(ws.work() + "/CTL/_CDNDX.DBF").size(), 2u);
}

}  // namespace
