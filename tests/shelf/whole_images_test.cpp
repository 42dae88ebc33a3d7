// Disc images made by the authoring tools users have (xorriso and
// genisoimage, Rock Ridge and Joliet; mkudffs and wrudf, UDF), holding
// names no DOS name can hold:
// cdindex-add catalogues each whole, and cdindex-find finds and shows every
// entry by its whole name and path, the dot-files and folders among them.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "shelf/shelf_test_support.h"

namespace {

using namespace shelftest;
using Json = nlohmann::json;

const std::string kLong70 = "A Very Long Track Title That Goes On And On - Live At The Hall.flac";
const std::string kLong200 = std::string(190, 'n') + " long.txt";

// A search (cdindex-find's arguments) and the one entry it finds on every
// disc catalogued.
struct Case {
  std::string arguments, path, name;
  const char* type;
};

void expectEachFoundWhole(Workspace& ws, const std::vector<Case>& cases, int discCount) {
  for (const Case& c : cases) {
    ToolRun run = tool(ws, "cdindex-find", "--json " + c.arguments);
    ASSERT_EQ(run.status, 0) << c.arguments << "\n" << run.err;
    std::set<std::string> discs;
    for (const std::string& line : lines(run.out)) {
      Json hit = Json::parse(line);
      EXPECT_EQ(hit["name"], c.name) << c.arguments;
      EXPECT_EQ(hit["path"], c.path) << c.arguments;
      EXPECT_EQ(hit["type"], c.type) << c.arguments;
      discs.insert(hit["disc"].get<std::string>());
    }
    EXPECT_EQ(discs.size(), static_cast<std::size_t>(discCount)) << c.arguments << "\n" << run.out;
  }
}

struct Authoring {
  const char* tool;
  const char* command;  // %I the image, %T the tree
};

TEST(WholeImages, EveryEntryOfAnImageIsFoundWhole) {
  ASSERT_EQ(kLong70.size(), 67u);
  const Authoring tools[] = {
      {"xorriso",
       "xorriso -as mkisofs -R -J -joliet-long -V 'Whole Names Test Disc 2019' -o %I %T"},
      {"genisoimage",
       "genisoimage -quiet -R -J -joliet-long -V 'Whole Names Test Disc 2019' -o %I %T"},
  };
  Workspace ws;
  std::string tree = ws.root() + "/tree";
  makeFile(tree + "/Music/Sigur Rós/" + kLong70, 700, 2019, 7, 14, 15, 30, 12);
  makeFile(tree + "/" + kLong200, 200, 2019, 7, 14);
  makeFile(tree + "/日本語/写真の説明.txt", 30, 2019, 7, 14);
  makeFile(tree + "/Документы/Привет мир.txt", 31, 2019, 7, 14);
  makeFile(tree + "/Ελληνικά.doc", 32, 2019, 7, 14);
  makeFile(tree + "/Cafe\u0301 menu.txt", 33, 2019, 7, 14);
  makeFile(tree + "/.disk/info", 34, 2020, 1, 1);
  makeFile(tree + "/.bashrc", 35, 2020, 1, 1);
  std::string paths;
  int made = 0;
  for (const Authoring& authoring : tools) {
    if (!disc_images::haveTool(authoring.tool)) continue;
    // A root file of its own: two images of one tree would be one disc.
    std::filesystem::remove(tree + "/made by xorriso");
    makeFile(tree + "/made by " + authoring.tool, 1, 2019, 7, 14);
    std::string image = ws.root() + "/" + authoring.tool + ".iso";
    ASSERT_TRUE(disc_images::make(disc_images::authoringCommand(authoring.command, image, tree)))
        << authoring.tool;
    paths += " ../" + std::string(authoring.tool) + ".iso";
    ++made;
  }
  if (made == 0) GTEST_SKIP() << "neither xorriso nor genisoimage is installed";
  ToolRun add = tool(ws, "cdindex-add", paths);
  ASSERT_EQ(add.status, 0) << add.out << add.err;

  // One search per kind of name; each finds the entry on every image, whole.
  const std::vector<Case> cases = {
      {"--ext FLAC", "/Music/Sigur Rós/", kLong70, "file"},
      {"--contains 'LIVE AT THE HALL'", "/Music/Sigur Rós/", kLong70, "file"},
      {"--regex '^n{190} long'", "/", kLong200, "file"},
      {"'写真*'", "/日本語/", "写真の説明.txt", "file"},
      {"--path --glob '/ДОКУМЕНТЫ/*'", "/Документы/", "Привет мир.txt", "file"},
      {"ελληνικά.DOC", "/", "Ελληνικά.doc", "file"},
      {"--contains 'e\u0301 m'", "/", "Cafe\u0301 menu.txt", "file"},
      {"info", "/.disk/", "info", "file"},
      {".bashrc", "/", ".bashrc", "file"},
      {"--type d .disk", "/", ".disk", "folder"},
      {"--type d --contains 'rós'", "/Music/", "Sigur Rós", "folder"},
  };
  expectEachFoundWhole(ws, cases, made);
  // The label is the ISO 9660 one, not its Joliet cut at 16 characters.
  ToolRun labelled =
      tool(ws, "cdindex-find", "--disc 'Whole Names Test Disc 2019' --count .bashrc");
  EXPECT_EQ(labelled.status, 0) << labelled.err;
  EXPECT_EQ(labelled.out, std::to_string(made) + "\n");
}

// A UDF image as mkudffs makes it for a rewritable disc, filled by wrudf
// (its shell copies files in by name, so no name holds a blank): the same
// kinds of names, and the label blkid shows (the logical volume's, not
// the shorter volume identifier).
TEST(WholeImages, AUdfImageFilledByWrudfIsFoundWhole) {
  if (!disc_images::haveTool("mkudffs") || !disc_images::haveTool("wrudf"))
    GTEST_SKIP() << "mkudffs and wrudf (udftools) are not installed";
  const std::string long70 = "A_Very_Long_Track_Title_That_Goes_On_And_On_-_Live_At_The_Hall.flac";
  const std::string long200 = std::string(196, 'n') + ".txt";
  Workspace ws;
  std::string tree = ws.root() + "/tree";
  makeFile(tree + "/" + long200, 200, 2019, 7, 14);
  makeFile(tree + "/Ελληνικά.doc", 32, 2019, 7, 14);
  makeFile(tree + "/Cafe\u0301_menu.txt", 33, 2019, 7, 14);
  makeFile(tree + "/.bashrc", 35, 2020, 1, 1);
  makeFile(tree + "/Music/" + long70, 700, 2019, 7, 14, 15, 30, 12);
  makeFile(tree + "/日本語/写真の説明.txt", 30, 2019, 7, 14);
  makeFile(tree + "/Документы/Привет_мир.txt", 31, 2019, 7, 14);
  makeFile(tree + "/.disk/info", 34, 2020, 1, 1);
  std::string image = ws.root() + "/udf.img";
  ASSERT_TRUE(
      disc_images::make("mkudffs --media-type=cdrw --udfrev=0x0150 "
                        "--lvid='Whole Names UDF Disc 2019 label' "
                        "--vid='Whole Names UDF' '" +
                        image + "' 20000"));
  // wrudf asks before it changes a file set; mkdir goes into the folder made.
  std::string script =
      "y\ncdh " + tree + "\ncp " + long200 + " Ελληνικά.doc Cafe\u0301_menu.txt .bashrc .\n";
  for (const char* folder : {"Music", "日本語", "Документы", ".disk"}) {
    script += "cdc /\nmkdir " + std::string(folder) + "\ncdh " + tree + "/" + folder + "\ncp ";
    for (const auto& entry : std::filesystem::directory_iterator(tree + "/" + folder))
      script += entry.path().filename().string() + " ";
    script += ".\n";
  }
  disc_images::writeFile(ws.root() + "/wrudf.txt", script + "quit\n");
  ASSERT_TRUE(disc_images::make("wrudf '" + image + "' < '" + ws.root() + "/wrudf.txt'"));

  ToolRun add = tool(ws, "cdindex-add", "../udf.img");
  ASSERT_EQ(add.status, 0) << add.out << add.err;
  EXPECT_NE(add.out.find("8 files"), std::string::npos) << add.out;
  expectEachFoundWhole(
      ws,
      {
          {"--ext FLAC", "/Music/", long70, "file"},
          {"--contains live_at_the", "/Music/", long70, "file"},
          {"--regex '^n{196}\\.txt$'", "/", long200, "file"},
          {"'写真*'", "/日本語/", "写真の説明.txt", "file"},
          {"--path --glob '/ДОКУМЕНТЫ/*'", "/Документы/", "Привет_мир.txt", "file"},
          {"ελληνικά.DOC", "/", "Ελληνικά.doc", "file"},
          {"--contains 'e\u0301_m'", "/", "Cafe\u0301_menu.txt", "file"},
          {"info", "/.disk/", "info", "file"},
          {".bashrc", "/", ".bashrc", "file"},
          {"--type d .disk", "/", ".disk", "folder"},
      },
      1);
  ToolRun sized = tool(ws, "cdindex-find", "--json --ext flac");
  ASSERT_EQ(lines(sized.out).size(), 1u) << sized.out;
  Json hit = Json::parse(lines(sized.out).front());
  EXPECT_EQ(hit["size"], 700);
  EXPECT_EQ(hit["label"], "Whole Names UDF Disc 2019 label");
}

}  // namespace
