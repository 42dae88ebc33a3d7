// updateIndex (index_update.h): the update's steps in order, each the work
// of its own file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "layout/catalogue_layout.h"
#include "search/directory_stamp.h"
#include "search/index_update.h"
#include "search/manifest.h"
#include "search/merge_policy.h"
#include "search/prepared_list.h"
#include "search/search_index.h"
#include "search/update_state.h"
#include "search/update_work.h"

namespace search {

namespace {

// The lock that serialises updates: a POSIX lock on the first byte of LOCK.
class UpdateLock {
 public:
  ~UpdateLock() {
    if (held_) file_->unlockRange(0, 1);
  }
  bool take(platform::FileSystem& files, const std::string& indexDirectory, int waitMillis,
            std::string& why) {
    std::string path = indexDirectory + "/" + kLockName;
    auto opened = files.open(path, platform::File::Mode::kOpenExisting);
    if (!opened) opened = files.open(path, platform::File::Mode::kCreateNew);
    if (!opened) opened = files.open(path, platform::File::Mode::kOpenExisting);
    if (!opened) {
      why = "cannot open " + path + ": " + std::strerror(opened.error());
      return false;
    }
    file_ = opened.take();
    if (!file_->lockRange(0, 1, waitMillis)) {
      why = "another update of the search index is running";
      return false;
    }
    held_ = true;
    return true;
  }

 private:
  std::unique_ptr<platform::OpenFile> file_;
  bool held_ = false;
};

// Files the update has put in the index's directory: removed unless a
// manifest in place names them.
class Written {
 public:
  explicit Written(platform::FileSystem& files) : files_(files) {}
  ~Written() {
    if (!kept_)
      for (const std::string& path : paths) files_.remove(path);
  }
  void keep() { kept_ = true; }
  std::vector<std::string> paths;

 private:
  platform::FileSystem& files_;
  bool kept_ = false;
};

// The list directory's stamp when it holds exactly the lists the manifest
// covers and no other entry named as a file list; none otherwise.
std::optional<DirectoryStamp> stampListing(platform::FileSystem& files,
                                           const std::string& listDirectory,
                                           const Manifest& manifest) {
  int fd = ::open(listDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A list renamed into place a moment ago is within the clock's tick:
  // waited for (a tick is at most 10 ms), so that the searches after a
  // batch check need not read the directory. Listed after the stamp: an
  // entry added since is either listed (no stamp) or changes the stamp.
  std::optional<DirectoryStamp> stamp = stampSettledDirectory(fd, 20);
  ::close(fd);
  if (!stamp) return std::nullopt;
  platform::Result<std::vector<std::string>> entries = files.list(listDirectory);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (const std::string& name : *entries)
    if (isFileListName(name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  if (names.size() != manifest.discs.size()) return std::nullopt;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] != manifest.discs[i].name) return std::nullopt;
  return stamp;
}

// The manifest in place and durable; throws WriteFailed. The files written
// are kept once it is in place, even when the directory's sync then fails
// (its rename has happened: readers take it now).
void putManifest(platform::FileSystem& files, const std::string& indexDirectory,
                 const Manifest& manifest, Written* written) {
  replaceManifest(files, indexDirectory, manifest);
  if (written) written->keep();
  if (!files.syncDirectory(indexDirectory))
    throw WriteFailed("cannot write " + indexDirectory + "/" + kManifestName);
}

// The manifest after the update: the new segment first, then the segments
// kept as they are.
Manifest nextManifest(const IndexState& state, const std::vector<bool>& merge,
                      std::optional<NewSegment> made, UpdateReport& report) {
  Manifest next;
  next.generation = state.manifest.generation + 1;
  next.nextId = state.manifest.nextId + (made ? 1 : 0);
  if (made) {
    next.segments.push_back(made->named);
    next.discs = std::move(made->discs);
  }
  for (size_t i = 0; i < state.segments.size(); ++i) {
    if (!state.segments[i] || merge[i] || state.live[i] == 0) continue;
    std::uint32_t index = static_cast<std::uint32_t>(next.segments.size());
    next.segments.push_back(state.manifest.segments[i]);
    report.records += state.live[i];
    for (const ManifestList& disc : state.kept)
      if (disc.segment == i) {
        ManifestList line = disc;
        line.segment = index;
        next.discs.push_back(line);
      }
  }
  std::sort(next.discs.begin(), next.discs.end(),
            [](const ManifestList& a, const ManifestList& b) { return a.name < b.name; });
  return next;
}

// Files no manifest names any more: old segments, and what a killed update
// or check left; a list a running check prepares is its own. What cannot be
// removed now is removed by a later update.
void removeUnnamed(platform::FileSystem& files, const std::string& indexDirectory,
                   const Manifest& manifest) {
  std::set<std::string> named{kManifestName, kLockName};
  for (const ManifestSegment& segment : manifest.segments) named.insert(segmentName(segment.id));
  if (auto entries = files.list(indexDirectory))
    for (const std::string& name : *entries)
      if (!named.count(name) && !preparedByALiveProcess(name))
        files.remove(indexDirectory + "/" + name);
}

}  // namespace

bool updateIndex(const std::string& listDirectory, const UpdateOptions& options,
                 UpdateReport& report, std::string& why) {
  platform::FileSystem& files = *options.files;
  std::string indexDirectory = listDirectory + "/" + kIndexDirectory;
  try {
    files.createDirectory(indexDirectory);
    UpdateLock lock;
    if (!lock.take(files, indexDirectory, options.lockWaitMillis, why)) return false;

    // What the index holds now; a damaged part is dropped and rebuilt.
    IndexState state;
    loadIndex(files, indexDirectory, state, report);
    Listing lists;
    if (!listFileLists(files, listDirectory, lists, why)) return false;
    Written written(files);
    bool adopted =
        options.prepared != nullptr && adoptPrepared(files, indexDirectory, *options.prepared,
                                                     lists, state, written.paths, report);
    compareWithLists(lists, state, report);

    std::vector<SegmentLoad> loads;
    for (size_t i = 0; i < state.segments.size(); ++i)
      loads.push_back({state.live[i], state.segments[i] ? state.segments[i]->records() : 0});
    std::optional<std::uint64_t> adding;
    if (!state.toAdd.empty()) {
      // About 64 bytes a record.
      adding = 0;
      for (const std::string& name : state.toAdd) *adding += lists[name].size / 64;
    }
    std::vector<bool> merge = pickMerges(loads, adding);
    bool merging = std::find(merge.begin(), merge.end(), true) != merge.end();

    if (!adding && report.dropped == 0 && !merging && !report.rebuilt && !adopted) {
      Manifest& same = state.manifest;
      report.segments = same.segments.size();
      for (std::uint64_t n : state.live) report.records += n;
      // The lists are as the index has them; the directory's stamp may
      // still be missing or old.
      std::optional<DirectoryStamp> listed = stampListing(files, listDirectory, same);
      if (listed != same.listed) {
        same.listed = listed;
        ++same.generation;
        putManifest(files, indexDirectory, same, nullptr);
      }
      return true;
    }

    std::optional<NewSegment> made;
    if (adding || merging)
      made = writeNewSegment(files, listDirectory, indexDirectory, state.manifest.nextId, state,
                             merge, written.paths, report);
    Manifest next = nextManifest(state, merge, std::move(made), report);
    next.listed = stampListing(files, listDirectory, next);
    putManifest(files, indexDirectory, next, &written);
    report.segments = next.segments.size();
    removeUnnamed(files, indexDirectory, next);
    return true;
  } catch (const WriteFailed& error) {
    why = error.what();
  } catch (const Damaged& error) {
    why = error.what();
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  return false;
}

}  // namespace search
