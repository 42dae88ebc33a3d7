// The batch check over disc images: drives mapped to ISO 9660 and UDF
// image files, and a changer whose discs are a shelf of images named by
// %DISKNUM%. The images are made by xorriso or genisoimage; a test skips,
// saying why, when its tool is missing.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/batch_test_support.h"
#include "app/file_list_reading.h"
#include "disc_images.h"
#include "tables/engine/engine.h"

namespace {

using namespace batchtest;
using disc_images::haveTool;
using disc_images::make;

// Every record of a table, its fields' raw texts joined by "|".
std::vector<std::string> records(const std::string& hostPath) {
  std::vector<std::string> rows;
  std::unique_ptr<engine::Table> t;
  if (!engine::open(hostPath, {}, t).ok()) return rows;
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    std::string row;
    for (int i = 0; i < t->fieldCount(); ++i) {
      engine::Field* f = t->field(i);
      std::string* memo = nullptr;
      if (f->isMemo() && !f->memoText(memo).ok()) return {};
      row += (f->isMemo() ? *memo : std::string(f->ptr(), f->length())) + "|";
    }
    rows.push_back(row);
  }
  (void)t->close();
  return rows;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The root listing of a catalogue record, one line per root entry.
std::vector<std::string> listingLines(const std::string& row) {
  std::vector<std::string> out;
  std::string memo = row.substr(0, row.find('|'));
  for (std::size_t at = 0, end; (end = memo.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(memo.substr(at, end - at));
  return out;
}

std::string imageCommand(const std::string& format, const std::string& image,
                         const std::string& tree) {
  if (format == "rockridge")
    return "xorriso -as mkisofs -R -J -o " + quote(image) + " " + quote(tree);
  return "genisoimage -udf -R -J -o " + quote(image) + " " + quote(tree);
}

class ImageDrive : public ::testing::TestWithParam<const char*> {};

// A disc read from its image gives the file list and root listing the same
// tree gives as a directory drive: the same records, byte for byte, whole
// names and folders included. Only their order may differ, and the test
// compares them sorted: a host directory lists its entries in its file
// system's order (hash order on ext4), a disc in the order of its
// directory records, sorted by name. So in one catalogue the image is the
// directory's disc, verified; read on its own, into a catalogue of its own,
// its list is the directory's. genisoimage's UDF holds names of 64
// characters at most; Rock Ridge holds them whole.
TEST_P(ImageDrive, FileListEqualsTheDirectoryDrives) {
  std::string format = GetParam();
  const char* tool = format == "rockridge" ? "xorriso" : "genisoimage";
  if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  Workspace ws;
  std::string d = ws.root() + "/tree";
  const std::string cyrillic = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE";               // Фото
  const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";  // Ελλάδα
  const std::string longest = std::string(format == "rockridge" ? 190 : 54, 'w') + ".long.text";
  makeFile(d + "/" + cyrillic + "/" + greek + " e\xCC\x81t\xC3\xA9.jpg", 5, 2019, 7, 14, 15, 30,
           12);
  makeFile(d + "/" + cyrillic + "/" + longest, 6, 2019, 7, 14);
  makeFile(d + "/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D.txt", 7,
           2021, 3, 4);  // 日本語の名前
  makeFile(d + "/.disk/info", 8, 2022, 2, 2);
  makeFile(d + "/.config/app/settings.conf", 9, 2022, 2, 3);
  makeFile(d + "/README", 10, 2000, 1, 1, 8, 30, 0);
  makeFile(d + "/Mixed Case Long Name.text", 4096, 1999, 12, 31, 23, 59, 59);
  makeFile(d + "/caf\xC3\xA9.txt", 3, 2010, 6, 1, 0, 0, 1);
  makeFile(d + "/old.txt", 1, 1975, 5, 5);  // before 1980: clamped alike
  makeFile(d + "/.hidden", 1, 2001, 1, 1);
  makeFile(d + "/SUB/Y.DAT", 12345678, 1996, 2, 29, 13, 41, 31);
  makeFile(d + "/SUB/BIG.BIN", 1234567, 2024, 7, 4);
  makeFile(d + "/SUB/A_VERY_LONG_DIRECTORY_NAME/ANOTHER_LONG_DIRECTORY/DEEP.TXT", 1, 2024, 7, 4);
  dateDirectory(d + "/SUB/EMPTY", 2003, 3, 3);
  dateDirectory(d + "/SUB/A_VERY_LONG_DIRECTORY_NAME", 2005, 5, 5);
  dateDirectory(d + "/SUB", 1999, 12, 31, 23, 59, 58);
  std::string image = ws.root() + "/disc.iso";
  ASSERT_TRUE(make(imageCommand(format, image, d)));
  ws.mapDrive('D', d);
  ws.mapDrive('I', image);
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "I"}).exitCode, 0);
  RunResult run = ws.check();
  std::vector<std::string> got = lines(run.output);
  EXPECT_NE(std::find(got.begin(), got.end(), "Checking drive I - verified."), got.end())
      << run.output;

  Workspace alone;
  alone.mapDrive('I', image);
  ASSERT_EQ(alone.setup("x %DRIVE% %DISKNUM%", {"I"}).exitCode, 0);
  run = alone.check();
  got = lines(run.output);
  ASSERT_NE(std::find(got.begin(), got.end(), "Indexing I:\\SUB\\EMPTY\\"), got.end())
      << run.output;
  auto catalogue = records(ws.work() + "/CTL/_CDNDX.DBF");
  auto imageCatalogue = records(alone.work() + "/CTL/_CDNDX.DBF");
  ASSERT_EQ(catalogue.size(), 1u) << run.output;
  ASSERT_EQ(imageCatalogue.size(), 1u);
  EXPECT_EQ(sorted(listingLines(imageCatalogue[0])), sorted(listingLines(catalogue[0])));
  EXPECT_EQ(listingLines(imageCatalogue[0]).size(), 7u);
  // The records with each file's folder as its whole path: the folders'
  // numbers follow the walk's order.
  auto entries = [&](const Workspace& at) {
    std::vector<std::string> rows;
    for (const auto& f :
         file_list_reading::readFileList(at.work() + "/DISKINFO/CD000000.DBF").files)
      rows.push_back(f.fileName + f.path + f.size + f.date + "|" + f.name + "|" + f.wholePath +
                     "|" + f.bytes + "|" + f.modified);
    return sorted(rows);
  };
  auto fromDirectory = entries(ws);
  EXPECT_EQ(fromDirectory.size(), 13u);  // ".hidden" among them, not in the root listing
  auto fromImage = entries(alone);
  EXPECT_EQ(fromImage, fromDirectory);
  std::string whole = "|" + longest + "|/" + cyrillic + "/|6|";
  EXPECT_EQ(std::count_if(fromImage.begin(), fromImage.end(),
                          [&](const std::string& row) { return row.find(whole) != row.npos; }),
            1)
      << whole;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageDrive, ::testing::Values("rockridge", "udf"),
                         [](const auto& test) { return std::string(test.param); });

class ImageChanger : public ::testing::TestWithParam<bool> {};

// A changer of images: E/1..E/3 are disc1.iso..disc3.iso, E/4 has none.
// No switch command is needed; one configured still runs for each disc.
// The missing image is that slot's warning; the second run verifies every
// disc there is.
TEST_P(ImageChanger, DiscNumberNamesTheImage) {
  bool withCommand = GetParam();
  if (!haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  Workspace ws;
  for (int n = 1; n <= 3; ++n) {
    std::string tree = ws.root() + "/t" + std::to_string(n);
    makeFile(tree + "/DISC" + std::to_string(n) + ".TXT", static_cast<size_t>(n), 2001, 2, n);
    makeFile(tree + "/DATA/FILE.BIN", static_cast<size_t>(100 * n), 2002, 3, n);
    ASSERT_TRUE(
        make(imageCommand("rockridge", ws.root() + "/disc" + std::to_string(n) + ".iso", tree)));
  }
  ws.mapDrive('E', ws.root() + "/disc%DISKNUM%.iso");
  std::string log = ws.root() + "/switch.log";
  std::string command = withCommand ? "echo %DRIVE% %DISKNUM% >> " + quote(log) : "";
  ASSERT_EQ(ws.setup(command, {"E:1", "E:2", "E:3", "E:4"}).exitCode, 0);
  std::string missing = "Checking drive E Disk 4 WARNING: cannot verify - Cannot find E:\\*.* (" +
                        ws.root() + "/disc4.iso does not exist)";
  // The output as lines, a line the 80-column screen wrapped joined again.
  auto output = [&ws] {
    std::vector<std::string> got = lines(ws.check().output);
    for (std::size_t i = 1; i < got.size(); ++i) {
      if (got[i - 1].size() == 80) {
        got[i - 1] += got[i];
        got.erase(got.begin() + static_cast<long>(i--));
      }
    }
    return got;
  };

  std::vector<std::string> first = output();
  EXPECT_EQ(first, (std::vector<std::string>{
                       "", "Checking disk changers...", "Checking drive E Disk 1", "Indexing E:\\",
                       "Indexing E:\\DATA\\", "Checking drive E Disk 2", "Indexing E:\\",
                       "Indexing E:\\DATA\\", "Checking drive E Disk 3", "Indexing E:\\",
                       "Indexing E:\\DATA\\", missing}));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    auto rows = records(ws.work() + "/DISKINFO/CD00000" + std::to_string(n - 1) + ".DBF");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 12), "FILE.BIN    ");
    EXPECT_EQ(rows[0].substr(12 + 1 + 45 + 1, 8), "     " + std::to_string(100 * n));
    EXPECT_EQ(rows[1].substr(0, 12), "DISC" + std::to_string(n) + ".TXT   ");
  }

  std::vector<std::string> second = output();
  EXPECT_EQ(second, (std::vector<std::string>{"", "Checking disk changers...",
                                              "Checking drive E Disk 1 - verified.",
                                              "Checking drive E Disk 2 - verified.",
                                              "Checking drive E Disk 3 - verified.", missing}));
  EXPECT_EQ(disc_images::readFile(log),
            withCommand ? "E 1\nE 2\nE 3\nE 4\nE 1\nE 2\nE 3\nE 4\n" : "");
  EXPECT_EQ(records(ws.work() + "/CTL/_CDNDX.DBF").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(SwitchCommand, ImageChanger, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Configured" : "None"; });

}  // namespace

namespace {

// A mapping's spelling: an image path with a "/" at its end is the image,
// and a variable set but empty is told as such.
TEST(DriveMapping, ATrailingSlashAndAnEmptyVariable) {
  if (!haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  Workspace ws;
  makeFile(ws.root() + "/t/A.TXT", 1, 2001, 2, 3);
  ASSERT_TRUE(make(imageCommand("rockridge", ws.root() + "/disc.iso", ws.root() + "/t")));
  ws.mapDrive('E', ws.root() + "/disc.iso/");
  ws.mapDrive('F', "");
  ASSERT_EQ(ws.setup("", {"E", "F"}).exitCode, 0);
  EXPECT_EQ(lines(ws.check().output),
            (std::vector<std::string>{"", "Checking disk changers...", "Checking drive E",
                                      "Indexing E:\\",
                                      "Checking drive F WARNING: cannot verify - Cannot find "
                                      "F:\\*.* (CDINDEX_DRIVE_F is empty)"}));
}

}  // namespace
