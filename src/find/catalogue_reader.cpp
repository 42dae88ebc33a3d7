#include "find/catalogue_reader.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "drives/dos_path.h"
#include "find/catalogue_search.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "search/manifest.h"
#include "search/search_index.h"

namespace find {

namespace {

// A file as last seen: size and mtime can be put back after a rewrite in
// place (touch -d); the change time cannot, and a file put in place by a
// rename has another inode.
using FileStamp = std::array<std::int64_t, 4>;

FileStamp stampOf(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return {-1, -1, -1, -1};
  return {static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
          static_cast<std::int64_t>(info.st_ino)};
}

std::string hostOf(const char* dosPath) {
  auto host = drives::hostPath(dosPath);
  return host ? *host : std::string(dosPath);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return platform::asciiUpper(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool sameDetails(const std::shared_ptr<const DiscDetails>& a,
                 const std::shared_ptr<const DiscDetails>& b) {
  if (!a || !b) return !a && !b;
  return a->fileList == b->fileList && a->label == b->label && a->fileSystem == b->fileSystem &&
         a->totals.files == b->totals.files && a->totals.directories == b->totals.directories &&
         a->totals.bytes == b->totals.bytes && a->indexed == b->indexed && a->note == b->note &&
         a->ownerLabel == b->ownerLabel;
}

// Whether two states hold the same: a state made again after a look that
// found nothing changed is the one before, and what was worked out for it
// (the browser view's duplicates) is kept.
bool sameState(const CatalogueState& a, const CatalogueState& b) {
  if (a.index != b.index || a.indexWarning != b.indexWarning || a.discs.size() != b.discs.size())
    return false;
  for (size_t d = 0; d < a.discs.size(); ++d) {
    const Disc &x = a.discs[d], &y = b.discs[d];
    if (x.table != y.table || x.slots != y.slots || x.stamped != y.stamped ||
        !(x.listStamp == y.listStamp) || x.listedAt != y.listedAt ||
        !sameDetails(x.details, y.details))
      return false;
  }
  return true;
}

bool endsWith(const std::string& upper, const char* end) {
  size_t n = std::strlen(end);
  return upper.size() >= n && upper.compare(upper.size() - n, n, end) == 0;
}

}  // namespace

const Disc* CatalogueState::disc(std::string_view name) const {
  for (const Disc& d : discs)
    if (d.name() == name) return &d;
  return nullptr;
}

// What tells the reader that the catalogue changed: inotify on DISKINFO,
// its search index's directory and CTL (on the directory above, for its
// name, while one is missing); else (no inotify, or a directory gone) the
// stamps of those and of the tables they hold.
struct CatalogueReader::Watch {
  int fd = -1;
  int lists = -1, index = -1, control = -1;  // the watches
  int above = -1;                            // the directory above a missing one
  bool dirty = false;                        // an event came since the state was made
  std::string listDirectory, indexDirectory, manifest, control0;
  std::vector<std::string> stamped;  // the paths whose stamps tell a change
  std::vector<FileStamp> stamps;
  std::chrono::steady_clock::time_point checked;
  FileStamp manifestStamp{-2, -2, -2, -2};

  ~Watch() {
    if (fd >= 0) ::close(fd);
  }

  std::vector<FileStamp> stampAll() const {
    std::vector<FileStamp> all;
    for (const std::string& path : stamped) all.push_back(stampOf(path));
    return all;
  }

  void begin(bool useInotify) {
    listDirectory = hostOf(kFileListDirectory);
    indexDirectory = listDirectory + "/" + search::kIndexDirectory;
    manifest = indexDirectory + "/" + search::kManifestName;
    std::string changers = hostOf(kChangerTable);
    control0 = directoryOf(changers);
    stamped = {listDirectory, manifest, changers, hostOf(kDiscDetailsTable),
               hostOf(kDiscNotesMemo)};
    if (!useInotify) return;
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    watchMissing();
    if (lists < 0 && above < 0) return stop();
    if (control < 0 && above < 0) return stop();
  }
  // DISKINFO and CTL, each once it is there, and the directory above while
  // one is not (its creation is an event there); the index's directory.
  void watchMissing() {
    if (fd < 0) return;
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                               IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
    if (lists < 0) lists = ::inotify_add_watch(fd, listDirectory.c_str(), mask | IN_ONLYDIR);
    if (control < 0) control = ::inotify_add_watch(fd, control0.c_str(), mask | IN_ONLYDIR);
    if ((lists < 0 || control < 0) && above < 0)
      above = ::inotify_add_watch(fd, directoryOf(listDirectory).c_str(),
                                  IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    watchIndex();
  }
  // The index's directory may come and go with the lists' directory
  // watched: looked for again whenever a state is made.
  void watchIndex() {
    if (fd < 0) return;
    index = ::inotify_add_watch(fd, indexDirectory.c_str(),
                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                    IN_ATTRIB | IN_CLOSE_WRITE | IN_ONLYDIR);
  }
  void stop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Whether an event named something a state holds. Files being written
  // under temporary names ("~CD000042-<pid>.TMP") are passed over: their
  // list tells when it is moved into place.
  bool matters(const inotify_event& event) const {
    if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) return true;
    if (event.len == 0) return true;
    std::string name = platform::asciiUpper(event.name);
    if (event.wd == above && event.wd != lists && event.wd != control)
      return name == baseOf(listDirectory) || name == baseOf(control0);
    if (event.wd == index) return name == search::kManifestName;
    if (!name.empty() && name[0] == '~') return false;
    if (event.wd == lists)
      return name == search::kIndexDirectory || endsWith(name, ".DBF") || endsWith(name, ".FPT") ||
             endsWith(name, ".CDX");
    return endsWith(name, ".DBF") || endsWith(name, ".FPT") || endsWith(name, ".CDX");
  }

  // Reads what inotify has queued; true when something that matters came.
  // A watched directory gone ends watching: stats tell from then on.
  bool drain() {
    bool changed = false;
    alignas(inotify_event) char buffer[8192];
    while (fd >= 0) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (matters(*event)) changed = true;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
          if (event->wd != index || (event->mask & IN_Q_OVERFLOW)) {
            stop();
            break;
          }
          index = -1;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return changed;
  }
};

CatalogueReader::CatalogueReader(ReaderOptions options)
    : options_(std::move(options)), watch_(std::make_unique<Watch>()) {
  watch_->begin(options_.watch);
  if (options_.watch) watch_->stamps = watch_->stampAll();
  state_ = make(nullptr);
  watch_->checked = std::chrono::steady_clock::now();
}

CatalogueReader::~CatalogueReader() = default;

bool CatalogueReader::watching() const {
  return watch_->fd >= 0;
}

std::shared_ptr<const CatalogueState> CatalogueReader::current(bool* trusted) {
  if (!options_.watch) {
    if (trusted) *trusted = true;
    std::lock_guard<std::mutex> guard(stateMutex_);
    return state_;
  }
  std::shared_ptr<const CatalogueState> before;
  std::vector<FileStamp> now;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    before = state_;
    Watch& w = *watch_;
    if (w.fd >= 0) {
      if (w.drain()) w.dirty = true;
      if (!w.dirty) {
        if (trusted) *trusted = true;
        return before;
      }
    } else {
      now = w.stampAll();
      if (now == w.stamps && std::chrono::steady_clock::now() - w.checked < recheck) {
        if (trusted) *trusted = false;
        return before;
      }
    }
  }
  std::unique_lock<std::mutex> making(makeMutex_, std::try_to_lock);
  if (!making.owns_lock()) {  // another request is making the next state
    if (trusted) *trusted = false;
    return before;
  }
  {
    // What changes while the state is made is seen next time.
    std::lock_guard<std::mutex> guard(stateMutex_);
    // Watched before the state is read: a directory made meanwhile is
    // then read whole or its changes are events.
    watch_->dirty = false;
    watch_->watchMissing();
    if (watch_->fd < 0) now = watch_->stampAll();
  }
  auto next = make(before.get());
  if (before && sameState(*before, *next)) next = before;
  std::lock_guard<std::mutex> guard(stateMutex_);
  state_ = next;
  Watch& w = *watch_;
  if (w.fd >= 0) {
    if (w.drain()) w.dirty = true;
    if (trusted) *trusted = !w.dirty;
  } else {
    w.stamps = now;
    w.checked = std::chrono::steady_clock::now();
    if (trusted) *trusted = false;
  }
  return next;
}

std::shared_ptr<const CatalogueState> CatalogueReader::make(const CatalogueState* before) {
  auto state = std::make_shared<CatalogueState>();
  state->useIndex = options_.useIndex;
  if (options_.useIndex) {
    // The index is opened again only when its manifest was replaced.
    FileStamp manifest = stampOf(watch_->manifest);
    if (before != nullptr && manifest == watch_->manifestStamp && manifest[0] >= 0) {
      state->index = before->index;
      state->indexWarning = before->indexWarning;
    } else {
      state->index = openSearchIndex(state->indexWarning);
      watch_->manifestStamp = manifest;
    }
  }
  std::vector<std::string> irregular;
  state->discs = listDiscs(options_.irregular ? &irregular : nullptr, state->index.get());
  readSlots(state->discs);
  for (const std::string& warning : irregular) options_.irregular(warning);
  readDetails(state->discs);
  state->generation = ++made_;
  return state;
}

}  // namespace find
