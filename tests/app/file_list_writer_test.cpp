// The walk over a drive tree whose reads fail or that is asked to stop,
// run in this process over a tree held in memory, its lines written to an
// output of its own (no screen).
#include "app/file_list_writer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "app/recording_output.h"
#include "app/stop_point.h"
#include "scratch_dir.h"
#include "tables/engine/engine.h"

namespace {

using drives::DriveEntry;

DriveEntry file(const std::string& name) {
  return {name, name, 1, 946728000, false, false};
}
DriveEntry directory(const std::string& name) {
  return {name, name, 0, 946728000, true, false};
}

// Directories by their host path ("" for the root); a directory listed in
// failing gives its entries and then the failure, as a read error part way
// through a scratched disc's directory would. Stops are asked for on
// entering the directory named in stopAt.
class MemoryTree : public drives::DriveTree {
 public:
  std::map<std::string, std::vector<DriveEntry>> directories;
  std::map<std::string, std::string> failing;
  std::string stopAt;
  std::string throwAt;  // a directory whose listing raises an error
  std::size_t deepest = 0;

  platform::Result<void> list(std::vector<DriveEntry>& entries) override {
    if (!throwAt.empty() && current() == throwAt) throw std::runtime_error("listing failed");
    entries = directories[current()];
    auto failure = failing.find(current());
    if (failure == failing.end()) return {};
    return platform::failure(failure->second);
  }
  platform::Result<void> enter(const DriveEntry& entry) override {
    path_.push_back(entry.hostName);
    deepest = std::max(deepest, path_.size());
    if (current() == stopAt) platform::requestStop(SIGINT);
    return {};
  }
  void leave() override { path_.pop_back(); }

 private:
  std::string current() const {
    std::string text;
    for (const auto& part : path_) text += "/" + part;
    return text;
  }
  std::vector<std::string> path_;
};

class FileListWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.enter();
    std::filesystem::create_directory("DISKINFO");
    tree.directories[""] = {file("A.TXT"), directory("BAD"), file("B.TXT")};
    tree.directories["/BAD"] = {file("KEPT.TXT"), directory("SUB")};
    tree.directories["/BAD/SUB"] = {file("DEEP.TXT")};
  }
  void TearDown() override { platform::clearStopRequest(); }

  std::vector<std::string> names(const char* table) {
    std::vector<std::string> result;
    std::unique_ptr<engine::Table> t;
    if (!engine::open(table, {}, t).ok()) return result;
    for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
      engine::Field* f = t->field("FILENAME");
      std::string name(f->ptr(), f->length());
      result.push_back(name.substr(0, name.find(' ')));
    }
    (void)t->close();
    return result;
  }
  RecordingOutput output;
  ScratchDir scratch;
  MemoryTree tree;
};

TEST_F(FileListWriter, ADirectoryReadOnlyInPartKeepsWhatWasReadAndSaysWhy) {
  tree.failing["/BAD"] = "input/output error";
  indexDisk("DISKINFO\\CD000007.DBF", 'E', tree, output);
  EXPECT_EQ(names("DISKINFO/CD000007.DBF"),
            (std::vector<std::string>{"A.TXT", "KEPT.TXT", "DEEP.TXT", "B.TXT"}));
  EXPECT_NE(output.text.find("Indexing E:\\BAD\\\nCannot read E:\\BAD\\ (input/output error)\n"
                             "Indexing E:\\BAD\\SUB\\"),
            std::string::npos)
      << output.text;
}

// A stop part way through: Stopped leaves indexDisk, the temporary list is
// gone and no file list takes its place.
TEST_F(FileListWriter, AStopRemovesTheUnfinishedListQuietly) {
  tree.stopAt = "/BAD/SUB";
  EXPECT_THROW(indexDisk("DISKINFO\\CD000007.DBF", 'E', tree, output), Stopped);
  EXPECT_TRUE(std::filesystem::is_empty("DISKINFO"));
  EXPECT_EQ(output.text.find("Error"), std::string::npos) << output.text;
}

// A tree deeper than 1,000 levels: the walk goes down 1,000 levels (on a
// stack of its own, however deep the tree), names the directory it does not
// enter, and lists everything above it.
TEST_F(FileListWriter, DirectoriesBelowAThousandLevelsAreNotEntered) {
  std::string path;
  for (int level = 0; level <= 1005; ++level) {
    tree.directories[path] = {file("F.TXT"), directory("D")};
    path += "/D";
  }
  indexDisk("DISKINFO\\CD000007.DBF", 'E', tree, output);
  EXPECT_EQ(tree.deepest, 1000u);
  EXPECT_EQ(names("DISKINFO/CD000007.DBF").size(), 1001u);
  EXPECT_NE(output.text.find("\nCannot read E:\\D\\D\\"), std::string::npos) << output.text;
}

// An error raised while the drive is read (on the walk's own thread) reaches
// the caller as it was raised, and no list is left behind.
TEST_F(FileListWriter, AnErrorWhileReadingReachesTheCaller) {
  tree.throwAt = "/BAD/SUB";
  EXPECT_THROW(indexDisk("DISKINFO\\CD000007.DBF", 'E', tree, output), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty("DISKINFO"));
}

}  // namespace
