#include "search/search_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/ascii.h"
#include "platform/fd_io.h"
#include "platform/file.h"
#include "platform/host_files.h"
#include "search/checksum.h"
#include "search/directory_stamp.h"
#include "search/kill_point.h"

extern "C" {
#include <roaring/roaring.h>
}

namespace search {

namespace {

// The second form adds the stamp of the list directory.
constexpr char kManifestMagic[8] = {'C', 'D', 'X', 'S', 'M', 'A', 'N', '2'};
constexpr char kFirstManifestMagic[8] = {'C', 'D', 'X', 'S', 'M', 'A', 'N', '1'};
constexpr const char* kManifestName = "INDEX";
constexpr const char* kLockName = "LOCK";
constexpr size_t kMaxManifest = size_t(256) << 20;
// Segments of about the same size are merged once there are this many.
constexpr size_t kMergeFan = 8;
constexpr std::uint64_t kLevelBase = 4096;
constexpr int kOpenTries = 5;

struct ManifestSegment {
  std::uint32_t id = 0;
  std::uint64_t fileLength = 0, headerCheck = 0;
};

struct ManifestDisc {
  std::string name;
  ListStamp stamp;
  std::uint32_t segment = 0, disc = 0;  // index into segments, disc in it
};

struct Manifest {
  std::uint64_t generation = 0;
  std::uint32_t nextId = 1;
  std::vector<ManifestSegment> segments;
  std::vector<ManifestDisc> discs;
  // The list directory when it held exactly these lists (directory_stamp.h).
  std::optional<DirectoryStamp> listed;
};

template <typename T>
void putFixed(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

std::string encode(const Manifest& manifest) {
  std::string out(kManifestMagic, 8);
  putFixed(out, manifest.generation);
  putFixed(out, manifest.nextId);
  putFixed(out, static_cast<std::uint32_t>(manifest.segments.size()));
  for (const ManifestSegment& segment : manifest.segments) {
    putFixed(out, segment.id);
    putFixed(out, segment.fileLength);
    putFixed(out, segment.headerCheck);
  }
  putFixed(out, static_cast<std::uint32_t>(manifest.discs.size()));
  for (const ManifestDisc& disc : manifest.discs) {
    putFixed(out, static_cast<std::uint16_t>(disc.name.size()));
    out += disc.name;
    putFixed(out, disc.stamp.size);
    putFixed(out, disc.stamp.modifiedNs);
    putFixed(out, disc.segment);
    putFixed(out, disc.disc);
  }
  putFixed(out, static_cast<std::uint8_t>(manifest.listed ? 1 : 0));
  if (manifest.listed) {
    putFixed(out, manifest.listed->device);
    putFixed(out, manifest.listed->inode);
    putFixed(out, manifest.listed->changedNs);
    putFixed(out, manifest.listed->modifiedNs);
  }
  putFixed(out, checksum(out.data(), out.size()));
  return out;
}

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}
  template <typename T>
  T fixed() {
    T value;
    take(&value, sizeof(T));
    return value;
  }
  std::string text(size_t length) {
    std::string value(length, '\0');
    take(value.data(), length);
    return value;
  }
  bool atEnd() const { return rest_.empty(); }

 private:
  void take(void* into, size_t length) {
    if (length > rest_.size()) throw Damaged("the manifest is damaged");
    std::memcpy(into, rest_.data(), length);
    rest_.remove_prefix(length);
  }
  std::string_view rest_;
};

// False when there is no manifest; throws Damaged when it is unreadable.
bool readManifest(const std::string& path, Manifest& manifest) {
  // Never blocks on a FIFO: opened without waiting, then checked. An update
  // replaces the manifest whole (a rename), so the file opened here keeps
  // the length it has now, and it is read in one go.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw Damaged(path + ": " + std::strerror(errno));
  }
  std::string bytes;
  struct stat st;
  bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 16 &&
               static_cast<std::uint64_t>(st.st_size) <= kMaxManifest;
  if (whole) {
    bytes.resize(static_cast<size_t>(st.st_size));
    whole = platform::readFullyAt(fd, 0, bytes.data(), bytes.size()).ok();
  }
  ::close(fd);
  if (!whole) throw Damaged("the manifest is damaged");
  bool first = std::memcmp(bytes.data(), kFirstManifestMagic, 8) == 0;
  if (!first && std::memcmp(bytes.data(), kManifestMagic, 8) != 0)
    throw Damaged("the manifest is damaged");
  std::uint64_t stored;
  std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
  if (stored != checksum(bytes.data(), bytes.size() - 8)) throw Damaged("the manifest is damaged");
  Cursor in(std::string_view(bytes).substr(8, bytes.size() - 16));
  manifest.generation = in.fixed<std::uint64_t>();
  manifest.nextId = in.fixed<std::uint32_t>();
  std::uint32_t segments = in.fixed<std::uint32_t>();
  if (segments > 1000000) throw Damaged("the manifest is damaged");
  for (std::uint32_t i = 0; i < segments; ++i) {
    ManifestSegment segment;
    segment.id = in.fixed<std::uint32_t>();
    segment.fileLength = in.fixed<std::uint64_t>();
    segment.headerCheck = in.fixed<std::uint64_t>();
    manifest.segments.push_back(segment);
  }
  std::uint32_t discs = in.fixed<std::uint32_t>();
  // Each line takes at least 26 bytes: no room kept beyond the manifest's.
  manifest.discs.reserve(std::min<size_t>(discs, bytes.size() / 26));
  for (std::uint32_t i = 0; i < discs; ++i) {
    ManifestDisc disc;
    disc.name = in.text(in.fixed<std::uint16_t>());
    disc.stamp.size = in.fixed<std::uint64_t>();
    disc.stamp.modifiedNs = in.fixed<std::int64_t>();
    disc.segment = in.fixed<std::uint32_t>();
    disc.disc = in.fixed<std::uint32_t>();
    if (disc.segment >= segments) throw Damaged("the manifest is damaged");
    // In name order, each name once: a reader looks names up by halving.
    if (!manifest.discs.empty() && !(manifest.discs.back().name < disc.name))
      throw Damaged("the manifest is damaged");
    manifest.discs.push_back(std::move(disc));
  }
  if (!first && in.fixed<std::uint8_t>() != 0) {
    DirectoryStamp listed;
    listed.device = in.fixed<std::uint64_t>();
    listed.inode = in.fixed<std::uint64_t>();
    listed.changedNs = in.fixed<std::int64_t>();
    listed.modifiedNs = in.fixed<std::int64_t>();
    manifest.listed = listed;
  }
  if (!in.atEnd()) throw Damaged("the manifest is damaged");
  return true;
}

std::string segmentName(std::uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "S%08X.SEG", id);
  return name;
}

// Opens a segment the manifest names and checks it is the one it named.
std::unique_ptr<Segment> openSegment(const std::string& indexDirectory,
                                     const ManifestSegment& named) {
  auto segment = std::make_unique<Segment>(indexDirectory + "/" + segmentName(named.id));
  if (segment->fileLength() != named.fileLength || segment->headerCheck() != named.headerCheck)
    throw Damaged(segmentName(named.id) + " is not the segment the manifest names");
  return segment;
}

// The disc entry a manifest line points at, checked to agree with it.
void checkAgrees(const ManifestDisc& disc, const Segment& segment) {
  if (disc.disc >= segment.discCount()) throw Damaged("the manifest is damaged");
  const SegmentDisc held = segment.disc(disc.disc);
  if (held.name != disc.name || held.stamp.size != disc.stamp.size ||
      held.stamp.modifiedNs != disc.stamp.modifiedNs)
    throw Damaged("the manifest does not match its segments");
}

struct LockFile {
  platform::File file;
  bool held = false;
  ~LockFile() {
    if (held) file.unlockRange(0, 1);
  }
};

// Writes bytes to a temporary file, syncs it and renames it into place.
void writeDurably(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".TMP";
  platform::File file;
  killPoint();
  if (!file.open(temporary, platform::File::Mode::kCreateTruncate))
    throw WriteFailed("cannot create " + temporary);
  bool written = file.writeAt(0, bytes.data(), bytes.size()).ok();
  killPoint();
  written = written && file.sync();
  file.close();
  killPoint();
  if (!written || !platform::renamePath(temporary, path)) {
    ::unlink(temporary.c_str());
    throw WriteFailed("cannot write " + path);
  }
}

// The list directory's stamp when it holds exactly the lists the manifest
// covers and no other entry named as a file list; none otherwise.
std::optional<DirectoryStamp> stampListing(const std::string& listDirectory,
                                           const Manifest& manifest) {
  int fd = ::open(listDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A list renamed into place a moment ago is within the clock's tick:
  // waited for (a tick is at most 10 ms), so that the searches after a
  // batch check need not read the directory.
  std::optional<DirectoryStamp> stamp = stampSettledDirectory(fd, 20);
  DIR* directory = stamp ? ::fdopendir(fd) : nullptr;
  if (directory == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(directory))
    if (isFileListName(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  if (names.size() != manifest.discs.size()) return std::nullopt;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] != manifest.discs[i].name) return std::nullopt;
  return stamp;
}

std::string preparedListName(int pid) {
  return "P" + std::to_string(pid) + ".TMP";
}

// name is a prepared list's ("P<pid>.TMP") whose process still runs.
bool preparedByALiveProcess(const std::string& name) {
  if (name.size() < 6 || name.size() > 16 || name[0] != 'P' || !name.ends_with(".TMP"))
    return false;
  std::string digits = name.substr(1, name.size() - 5);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  long pid = std::stol(digits);
  return pid <= INT_MAX && preparedListName(static_cast<int>(pid)) == name &&
         platform::processExists(static_cast<int>(pid));
}

int levelOf(std::uint64_t records) {
  int level = 0;
  for (std::uint64_t size = records / kLevelBase; size >= kMergeFan; size /= kMergeFan) ++level;
  return level;
}

}  // namespace

// ---------------------------------------------------------- prepared lists

struct PreparedList::State {
  std::string listDirectory, name;
  std::string path;  // the segment, under a temporary name
  std::unique_ptr<SegmentWriter> writer;
  ListStamp stamp;
  bool usable = false, sealed = false, adopted = false;

  void fail() {
    usable = false;
    writer.reset();  // removes an unfinished file
    if (sealed) ::unlink(path.c_str());
    sealed = false;
  }
};

PreparedList::PreparedList(const std::string& listDirectory, const std::string& listName)
    : state_(new State) {
  State& s = *state_;
  s.listDirectory = listDirectory;
  s.name = listName;
  std::string indexDirectory = listDirectory + "/" + kIndexDirectory;
  try {
    platform::createDirectory(indexDirectory);
    // The dictionary of the largest segment, as an update would borrow it;
    // without one (no index yet, or a damaged one) the segment trains its own.
    std::string dictionary;
    Manifest manifest;
    try {
      if (readManifest(indexDirectory + "/" + kManifestName, manifest) &&
          !manifest.segments.empty()) {
        const ManifestSegment* largest = &manifest.segments.front();
        for (const ManifestSegment& named : manifest.segments)
          if (named.fileLength > largest->fileLength) largest = &named;
        dictionary = openSegment(indexDirectory, *largest)->dictionary();
      }
    } catch (const Damaged&) {
      dictionary.clear();
    }
    s.path = indexDirectory + "/" + preparedListName(platform::currentProcessId());
    s.writer = std::make_unique<SegmentWriter>(s.path, dictionary);
    s.writer->beginDisc(listName, ListStamp());
    s.usable = true;
  } catch (const std::exception&) {
    s.fail();
  }
}

PreparedList::~PreparedList() {
  State& s = *state_;
  if (s.sealed && !s.adopted) ::unlink(s.path.c_str());
}

void PreparedList::add(const Record& record) {
  State& s = *state_;
  if (!s.usable) return;
  try {
    s.writer->add(record);
  } catch (const std::exception&) {
    s.fail();
  }
}

bool PreparedList::seal() {
  State& s = *state_;
  if (!s.usable || s.sealed) return s.sealed;
  try {
    s.writer->endDisc();
    if (!stampAt(AT_FDCWD, s.listDirectory + "/" + s.name, s.stamp)) {
      s.fail();
      return false;
    }
    s.writer->restampDisc(s.stamp);
    s.writer->finish();
    s.writer.reset();
    s.sealed = true;
  } catch (const std::exception&) {
    s.fail();
  }
  return s.sealed;
}

bool isFileListName(std::string_view name) {
  return name.size() > 6 && platform::equalIgnoringAsciiCase(name.substr(0, 2), "CD") &&
         platform::equalIgnoringAsciiCase(name.substr(name.size() - 4), ".DBF");
}

bool updateIndex(const std::string& listDirectory, int lockWaitMillis, UpdateReport& report,
                 std::string& why, PreparedList* prepared) {
  std::string indexDirectory = listDirectory + "/" + kIndexDirectory;
  try {
    platform::createDirectory(indexDirectory);
    LockFile lock;
    if (!lock.file.open(indexDirectory + "/" + kLockName, platform::File::Mode::kOpenExisting) &&
        !lock.file.open(indexDirectory + "/" + kLockName, platform::File::Mode::kCreateNew) &&
        !lock.file.open(indexDirectory + "/" + kLockName, platform::File::Mode::kOpenExisting)) {
      why = "cannot open " + indexDirectory + "/" + kLockName + ": " + std::strerror(errno);
      return false;
    }
    if (!lock.file.lockRange(0, 1, lockWaitMillis)) {
      why = "another update of the search index is running";
      return false;
    }
    lock.held = true;

    // What the index holds now; a damaged part is dropped and rebuilt.
    Manifest old;
    std::vector<std::unique_ptr<Segment>> segments;
    try {
      if (!readManifest(indexDirectory + "/" + kManifestName, old)) report.rebuilt = true;
    } catch (const Damaged&) {
      old = Manifest();
      report.rebuilt = true;
    }
    for (const ManifestSegment& named : old.segments) {
      try {
        segments.push_back(openSegment(indexDirectory, named));
      } catch (const Damaged&) {
        segments.push_back(nullptr);
        report.rebuilt = true;
      }
    }

    // The lists as they are now.
    std::map<std::string, ListStamp> lists;
    if (DIR* directory = ::opendir(listDirectory.c_str())) {
      while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        ListStamp stamp;
        if (isFileListName(name) && stampAt(::dirfd(directory), name, stamp)) lists[name] = stamp;
      }
      ::closedir(directory);
    } else {
      why = "cannot read " + listDirectory + ": " + std::strerror(errno);
      return false;
    }

    std::vector<std::string> written;  // new segment files, removed on failure
    struct Cleanup {
      std::vector<std::string>& files;
      bool done = false;
      ~Cleanup() {
        if (!done)
          for (const std::string& file : files) ::unlink(file.c_str());
      }
    } cleanup{written};

    // A prepared list still as it was sealed joins as a segment of its own,
    // under the next segment name; the rules below then treat it as any.
    bool adopted = false;
    if (prepared != nullptr && prepared->state_->sealed) {
      PreparedList::State& p = *prepared->state_;
      auto now = lists.find(p.name);
      if (now != lists.end() && now->second.size == p.stamp.size &&
          now->second.modifiedNs == p.stamp.modifiedNs) {
        std::uint32_t id = old.nextId;
        std::string path = indexDirectory + "/" + segmentName(id);
        killPoint();
        if (::rename(p.path.c_str(), path.c_str()) == 0) {
          p.adopted = true;
          written.push_back(path);
          try {
            auto segment = std::make_unique<Segment>(path);
            ManifestDisc line;
            line.name = p.name;
            line.stamp = p.stamp;
            line.segment = static_cast<std::uint32_t>(old.segments.size());
            line.disc = 0;
            checkAgrees(line, *segment);
            old.segments.push_back({id, segment->fileLength(), segment->headerCheck()});
            segments.push_back(std::move(segment));
            old.discs.push_back(line);
            ++old.nextId;
            adopted = true;
            ++report.added;
          } catch (const Damaged&) {
            // Read from its table below, as if never prepared.
          }
        }
      }
    }

    // Kept: lines whose list is unchanged and whose segment agrees.
    std::vector<ManifestDisc> kept;
    std::set<std::string> covered;
    for (const ManifestDisc& disc : old.discs) {
      auto now = lists.find(disc.name);
      bool usable = segments[disc.segment] != nullptr;
      if (usable) {
        try {
          checkAgrees(disc, *segments[disc.segment]);
        } catch (const Damaged&) {
          usable = false;
          report.rebuilt = true;
        }
      }
      if (usable && now != lists.end() && now->second.size == disc.stamp.size &&
          now->second.modifiedNs == disc.stamp.modifiedNs && !covered.count(disc.name)) {
        kept.push_back(disc);
        covered.insert(disc.name);
      } else {
        ++report.dropped;
      }
    }
    std::vector<std::string> toAdd;
    for (const auto& [name, stamp] : lists)
      if (!covered.count(name)) toAdd.push_back(name);

    // Live records per segment, for the merge policy.
    std::vector<std::uint64_t> live(segments.size(), 0);
    for (const ManifestDisc& disc : kept)
      live[disc.segment] += segments[disc.segment]->disc(disc.disc).records;

    Manifest next;
    next.generation = old.generation + 1;
    next.nextId = old.nextId;
    // Which old segments stay as they are (index into segments), and which
    // are merged into a new one.
    std::vector<bool> merge(segments.size(), false);
    std::vector<int> level(segments.size(), -1);
    for (size_t i = 0; i < segments.size(); ++i) {
      if (!segments[i] || live[i] == 0) continue;
      // Mostly dead: rewritten with the next merge.
      if (live[i] * 2 < segments[i]->records()) merge[i] = true;
      level[i] = levelOf(live[i]);
    }
    std::uint64_t addedRecordsGuess = 0;
    for (const std::string& name : toAdd) addedRecordsGuess += lists[name].size / 64;
    int newLevel = levelOf(addedRecordsGuess);
    for (int l = 0; l < 32; ++l) {
      size_t same = (!toAdd.empty() && newLevel == l) ? 1 : 0;
      for (size_t i = 0; i < segments.size(); ++i)
        if (level[i] == l && !merge[i]) ++same;
      if (same >= kMergeFan)
        for (size_t i = 0; i < segments.size(); ++i)
          if (level[i] == l) merge[i] = true;
    }
    bool merging = std::find(merge.begin(), merge.end(), true) != merge.end();
    if (toAdd.empty() && report.dropped == 0 && !merging && !report.rebuilt && !adopted) {
      report.segments = old.segments.size();
      for (std::uint64_t n : live) report.records += n;
      // The lists are as the index has them; the directory's stamp may
      // still be missing or old.
      std::optional<DirectoryStamp> listed = stampListing(listDirectory, old);
      if (listed != old.listed) {
        old.listed = listed;
        ++old.generation;
        writeDurably(indexDirectory + "/" + kManifestName, encode(old));
      }
      return true;
    }

    // The dictionary of the largest segment compresses a new one well
    // without training.
    std::string dictionary;
    std::uint64_t largest = 0;
    for (size_t i = 0; i < segments.size(); ++i)
      if (segments[i] && live[i] > largest && !segments[i]->dictionary().empty()) {
        largest = live[i];
        dictionary = segments[i]->dictionary();
      }

    // One new segment: the added lists, and the lists of merged segments.
    std::uint64_t mergedRecords = 0;
    for (size_t i = 0; i < segments.size(); ++i)
      if (merge[i]) mergedRecords += live[i];
    if (mergedRecords > largest) dictionary.clear();  // a large merge trains its own
    if (!toAdd.empty() || merging) {
      std::uint32_t id = next.nextId++;
      std::string path = indexDirectory + "/" + segmentName(id);
      std::string temporary = indexDirectory + "/" + segmentName(id) + ".TMP";
      SegmentWriter writer(temporary, dictionary);
      // Lists in name order: merged ones from their segments, added ones
      // from their tables.
      std::map<std::string, const ManifestDisc*> fromSegments;
      for (const ManifestDisc& disc : kept)
        if (merge[disc.segment]) fromSegments[disc.name] = &disc;
      std::map<std::string, bool> order;
      for (const auto& [name, disc] : fromSegments) order[name] = true;
      for (const std::string& name : toAdd) order[name] = false;
      std::vector<ManifestDisc> placed;
      std::uint32_t discIndex = 0;
      auto take = [&writer](const Record& record) { writer.add(record); };
      for (const auto& [name, fromSegment] : order) {
        ManifestDisc line;
        line.name = name;
        if (fromSegment) {
          const ManifestDisc& disc = *fromSegments[name];
          line.stamp = disc.stamp;
          writer.beginDisc(name, line.stamp);
          segments[disc.segment]->readDisc(disc.disc, nullptr, take);
          writer.endDisc();
        } else {
          // A list that cannot be read is left out (the searches read it
          // themselves); one that fails once begun ends the update.
          std::string problem;
          bool begun = false;
          bool ok = readFileList(
              listDirectory + "/" + name,
              [&, &listName = name](const ListStamp& stamp) {
                line.stamp = stamp;
                writer.beginDisc(listName, stamp);
              },
              take, problem, begun);
          if (!ok && begun) throw WriteFailed(name + " cannot be read: " + problem);
          if (!ok) {
            report.notIndexed.push_back(name + ": " + problem);
            continue;
          }
          writer.endDisc();
          ++report.added;
        }
        line.segment = 0;  // set below
        line.disc = discIndex++;
        placed.push_back(std::move(line));
      }
      written.push_back(temporary);
      writer.finish();
      report.records += writer.records();
      killPoint();
      // Made durable by the directory sync after the manifest's rename (the
      // same directory): no manifest names it before then.
      if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw WriteFailed("cannot rename " + temporary);
      written.back() = path;
      Segment check(path);
      next.segments.push_back({id, check.fileLength(), check.headerCheck()});
      for (ManifestDisc& line : placed) line.segment = 0;
      next.discs = std::move(placed);
      if (merging)
        for (size_t i = 0; i < segments.size(); ++i)
          if (merge[i]) ++report.merged;
    }
    // The segments kept as they are.
    for (size_t i = 0; i < segments.size(); ++i) {
      if (!segments[i] || merge[i] || live[i] == 0) continue;
      std::uint32_t index = static_cast<std::uint32_t>(next.segments.size());
      next.segments.push_back(old.segments[i]);
      report.records += live[i];
      for (const ManifestDisc& disc : kept)
        if (disc.segment == i) {
          ManifestDisc line = disc;
          line.segment = index;
          next.discs.push_back(line);
        }
    }
    std::sort(next.discs.begin(), next.discs.end(),
              [](const ManifestDisc& a, const ManifestDisc& b) { return a.name < b.name; });
    next.listed = stampListing(listDirectory, next);
    writeDurably(indexDirectory + "/" + kManifestName, encode(next));
    cleanup.done = true;
    report.segments = next.segments.size();

    // Files no manifest names any more: old segments, and what a killed
    // update or check left. A list a running check prepares is its own.
    std::set<std::string> named{kManifestName, kLockName};
    for (const ManifestSegment& segment : next.segments) named.insert(segmentName(segment.id));
    if (DIR* directory = ::opendir(indexDirectory.c_str())) {
      std::vector<std::string> stale;
      while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && !named.count(name) && !preparedByALiveProcess(name))
          stale.push_back(name);
      }
      ::closedir(directory);
      for (const std::string& name : stale) ::unlink((indexDirectory + "/" + name).c_str());
    }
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

// ---------------------------------------------------------------- reading

struct Index::State {
  std::string listDirectory;
  int directory = -1;  // the lists' directory, for their stamps
  ~State() {
    if (directory >= 0) ::close(directory);
  }
  Manifest manifest;
  std::vector<std::unique_ptr<Segment>> segments;
  std::vector<Trigram> trigrams;
  std::vector<Blocks> candidates;  // per segment, once narrowed
  std::vector<bool> narrowed;
  bool absent = false;  // the last open found no index at all
};

Index::Index() : state_(new State) {}
Index::~Index() = default;

bool Index::absent() const {
  return state_->absent;
}

bool Index::open(const std::string& listDirectory, std::string& why) {
  State& s = *state_;
  if (s.directory >= 0) ::close(s.directory);
  s.directory = -1;
  s.trigrams.clear();
  s.listDirectory = listDirectory;
  s.absent = false;
  std::string indexDirectory = listDirectory + "/" + kIndexDirectory;
  for (int attempt = 1;; ++attempt) {
    s.manifest = Manifest();
    s.segments.clear();
    try {
      if (!readManifest(indexDirectory + "/" + kManifestName, s.manifest)) {
        why = "there is none";
        s.absent = true;
        return false;
      }
    } catch (const Damaged& error) {
      why = error.what();
      return false;
    }
    try {
      // Each list's entry is checked against its segment's when the list is
      // read (read below), not here for thousands that a search skips.
      for (const ManifestSegment& named : s.manifest.segments)
        s.segments.push_back(openSegment(indexDirectory, named));
      break;
    } catch (const Damaged& error) {
      // An update may have replaced the manifest and removed the segment
      // meanwhile: only a manifest that stays the same is damaged.
      Manifest again;
      bool changed = false;
      try {
        changed = readManifest(indexDirectory + "/" + kManifestName, again) &&
                  again.generation != s.manifest.generation;
      } catch (const Damaged&) {
      }
      if (!changed || attempt == kOpenTries) {
        why = error.what();
        return false;
      }
    }
  }
  s.directory = ::open(listDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  s.candidates.resize(s.segments.size());
  s.narrowed.assign(s.segments.size(), false);
  return true;
}

std::optional<Index::Place> Index::covering(const std::string& listName, const ListStamp* now,
                                            size_t listedAt) const {
  const State& s = *state_;
  const std::vector<ManifestDisc>& discs = s.manifest.discs;
  auto found = listedAt < discs.size() && discs[listedAt].name == listName
                   ? discs.begin() + static_cast<std::ptrdiff_t>(listedAt)
                   : std::lower_bound(discs.begin(), discs.end(), listName,
                                      [](const ManifestDisc& disc, const std::string& name) {
                                        return disc.name < name;
                                      });
  if (found == discs.end() || found->name != listName) return std::nullopt;
  ListStamp asked;
  if (now == nullptr) {
    if (!stampAt(s.directory, listName, asked)) return std::nullopt;
    now = &asked;
  }
  if (now->size != found->stamp.size || now->modifiedNs != found->stamp.modifiedNs)
    return std::nullopt;
  return Place{found->segment, found->disc, static_cast<size_t>(found - discs.begin())};
}

std::optional<std::vector<const std::string*>> Index::unchangedListing() const {
  const State& s = *state_;
  if (!s.manifest.listed || !carriesStamp(s.directory, *s.manifest.listed)) return std::nullopt;
  std::vector<const std::string*> names;
  names.reserve(s.manifest.discs.size());
  for (const ManifestDisc& disc : s.manifest.discs) names.push_back(&disc.name);
  return names;
}

int Index::listDirectory() const {
  return state_->directory;
}

size_t Index::coveredLists() const {
  return state_->manifest.discs.size();
}

void Index::narrow(std::vector<Trigram> trigrams) {
  State& s = *state_;
  s.trigrams = std::move(trigrams);
  s.candidates.clear();
  s.candidates.resize(s.segments.size());
  s.narrowed.assign(s.segments.size(), false);
}

void Index::read(const Place& place, const std::function<void(const Record&)>& take) {
  State& s = *state_;
  if (!s.narrowed.at(place.segment)) {
    s.candidates[place.segment] = s.segments[place.segment]->candidates(s.trigrams);
    s.narrowed[place.segment] = true;
  }
  const roaring_bitmap_t* wanted = s.candidates[place.segment].get();
  if (wanted != nullptr && roaring_bitmap_is_empty(wanted)) return;  // nothing here can match
  const Segment& segment = *s.segments[place.segment];
  checkAgrees(s.manifest.discs.at(place.listed), segment);
  segment.readDisc(place.disc, wanted, take);
}

}  // namespace search
