#include "shelf/add_paths.h"

#include <memory>
#include <new>
#include <utility>

#include "app/changer_check.h"
#include "app/file_list_writer.h"
#include "app/stop_point.h"
#include "errors/message_error.h"
#include "platform/cp437.h"
#include "shelf/disc_lines.h"
#include "shelf/disc_source.h"
#include "shelf/shelf_journal.h"
#include "tables/table_context.h"

namespace {

// The tree as the walk reads it, counting the files and bytes of every
// directory it lists for the progress line (on the walk's thread).
class CountingTree : public drives::DriveTree {
 public:
  CountingTree(std::unique_ptr<drives::DriveTree> tree, AddWatcher& watcher)
      : tree_(std::move(tree)), watcher_(watcher) {}

  platform::Result<void> list(std::vector<drives::DriveEntry>& entries) override {
    platform::Result<void> listed = tree_->list(entries);
    count(entries);
    return listed;
  }
  platform::Result<void> listPart(std::vector<drives::DriveEntry>& entries, std::size_t most,
                                  drives::ListingPlace& place) override {
    platform::Result<void> listed = tree_->listPart(entries, most, place);
    count(entries);
    return listed;
  }
  platform::Result<void> enter(const drives::DriveEntry& directory) override {
    return tree_->enter(directory);
  }
  void leave() override { tree_->leave(); }

  // From nothing again (the root's listing, read before the walk, is not
  // the walk's).
  void restart() {
    files_ = 0;
    bytes_ = 0;
    watcher_.counted(0, 0);
  }

 private:
  void count(const std::vector<drives::DriveEntry>& entries) {
    for (const drives::DriveEntry& entry : entries) {
      if (entry.isDirectory) continue;
      ++files_;
      bytes_ += entry.size;
    }
    watcher_.counted(files_, bytes_);
  }

  std::unique_ptr<drives::DriveTree> tree_;
  AddWatcher& watcher_;
  std::uint64_t files_ = 0;
  std::uint64_t bytes_ = 0;
};

// The table engine's report of a failure, kept as the cause of the error
// that follows (nothing on the console, nothing waits for a key).
class ReportedCause {
 public:
  ReportedCause() : context_(*tableContext()) {
    previous_ = setTableReport(context_, [this](const TableFailure& failure) {
      if (cause_.empty()) cause_ = failure.text();
    });
  }
  ~ReportedCause() { setTableReport(context_, previous_); }
  ReportedCause(const ReportedCause&) = delete;
  ReportedCause& operator=(const ReportedCause&) = delete;

  std::string take() {
    std::string cause = std::move(cause_);
    cause_.clear();
    std::size_t first = cause.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return cause.substr(first, cause.find_last_not_of(' ') + 1 - first);
  }

 private:
  TableContext& context_;
  TableReport previous_;
  std::string cause_;
};

// A failure's text for the terminal: file lists by the names users know,
// code page 437 shown in UTF-8, one line.
std::string failureText(const std::string& text, const std::string& cause) {
  std::string line = withFileListNames(text);
  if (!cause.empty() && line.find(cause) == std::string::npos) line += " (" + cause + ")";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

AddResult addOne(const std::string& path, const AddOptions& options, AddWatcher& watcher,
                 ReportedCause& reports) {
  AddResult result;
  result.path = path;
  DiscLines lines(kPathDriveLetter);
  CountingTree* counting = nullptr;
  try {
    PathDisc opened = openPathDisc(path, [&](std::unique_ptr<drives::DriveTree> tree) {
      auto wrapped = std::make_unique<CountingTree>(std::move(tree), watcher);
      counting = wrapped.get();
      return wrapped;
    });
    counting->restart();
    DiscSteps steps;
    // What a killed --forget or --rescan of this disc left is settled
    // before the disc is looked at.
    steps.afterLock = [](const std::string& fileList) { settleDisc(fileList); };
    steps.finished = [&options](const std::string& fileList) {
      if (options.haveLabel) storeDiscOwnerLabel(fileList, options.label);
      if (options.haveNote) storeDiscNote(fileList, options.note);
    };
    CataloguedDisc disc = catalogueDisc(opened.disc, opened.origin(), lines, steps);
    result.fileList = disc.fileListName;
    result.outcome = disc.indexed ? AddOutcome::kNew : AddOutcome::kVerified;
    result.totals = disc.totals;
  } catch (const Stopped&) {
    throw;
  } catch (const PathError& error) {
    result.why = error.text();
  } catch (const MessageError& error) {
    result.why = failureText(platform::cp437ToUtf8(error.text()), reports.take());
  } catch (const std::bad_alloc&) {
    result.why = "not enough memory to read this disc";
  } catch (const std::exception& error) {
    result.why = failureText(error.what(), reports.take());
  }
  result.notes = lines.notes();
  return result;
}

}  // namespace

std::vector<AddResult> addPaths(const std::vector<std::string>& paths, const AddOptions& options,
                                AddWatcher& watcher) {
  std::vector<AddResult> results;
  ReportedCause reports;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    stopPoint();
    watcher.discStarted(i, paths[i]);
    results.push_back(addOne(paths[i], options, watcher, reports));
    watcher.discDone(results.back());
  }
  return results;
}
