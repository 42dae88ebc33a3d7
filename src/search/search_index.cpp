/*
 * Opens the manifest and every segment it names, then answers reads of single lists. open retries
 * when a segment fails to open but the manifest's generation has changed meanwhile. covering finds
 * a list's place from a hint or by binary search over the name-ordered entries and requires the
 * list's current stamp to match. narrow sets the query trigrams and resets a per-segment candidate
 * cache that the non-const read fills on first use, while the const reads take candidates from the
 * caller. Every read first checks the manifest's entry against its segment.
 */
#include "search/search_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "search/directory_stamp.h"
#include "search/manifest.h"
#include "search/segment.h"

extern "C" {
#include <roaring/roaring.h>
}

namespace search {

namespace {

// Total open attempts, the first one included.
constexpr int kOpenTries = 5;

}  // namespace

struct Index::State {
  explicit State(platform::FileSystem& fileSystem) : files(fileSystem) {}
  platform::FileSystem& files;
  std::string listDirectory;
  int directory = -1;  // the lists' directory, for their stamps
  ~State() {
    if (directory >= 0) ::close(directory);
  }
  Manifest manifest;
  std::vector<std::unique_ptr<Segment>> segments;
  std::vector<Trigram> trigrams;
  std::vector<Blocks> candidates;  // per segment, once narrowed
  // Separates "not computed yet" from a computed candidate set, which may itself be null.
  std::vector<bool> narrowed;
  bool absent = false;  // the last open found no index at all
};

Index::Index(platform::FileSystem& files) : state_(new State(files)) {}
Index::~Index() = default;

bool Index::absent() const {
  return state_->absent;
}

bool Index::open(const std::string& listDirectory, std::string& why) {
  State& s = *state_;
  // Reopening releases the previous directory descriptor and query trigrams; candidates are
  // resized once the segments are known.
  if (s.directory >= 0) ::close(s.directory);
  s.directory = -1;
  s.trigrams.clear();
  s.listDirectory = listDirectory;
  s.absent = false;
  std::string indexDirectory = listDirectory + "/" + kIndexDirectory;
  for (int attempt = 1;; ++attempt) {
    // Each attempt starts from an empty Manifest, because readManifest appends to it.
    s.manifest = Manifest();
    s.segments.clear();
    try {
      if (!readManifest(s.files, indexDirectory, s.manifest)) {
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
        s.segments.push_back(openSegment(s.files, indexDirectory, named));
      break;
    } catch (const Damaged& error) {
      // An update may have replaced the manifest and removed the segment
      // meanwhile: only a manifest that stays the same is damaged.
      Manifest again;
      bool changed = false;
      try {
        changed = readManifest(s.files, indexDirectory, again) &&
                  again.generation != s.manifest.generation;
      } catch (const Damaged&) {
      }
      // On the fifth attempt the segment error is returned even if the manifest changed again.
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
  const std::vector<ManifestList>& discs = s.manifest.discs;
  // The hint is used only when it is in range and names this list; otherwise lower_bound relies on
  // the name order that decode enforced.
  auto found = listedAt < discs.size() && discs[listedAt].name == listName
                   ? discs.begin() + static_cast<std::ptrdiff_t>(listedAt)
                   : std::lower_bound(discs.begin(), discs.end(), listName,
                                      [](const ManifestList& disc, const std::string& name) {
                                        return disc.name < name;
                                      });
  if (found == discs.end() || found->name != listName) return std::nullopt;
  ListStamp asked;
  if (now == nullptr) {
    // Without a caller's stamp, the list is stamped relative to the opened directory, and a
    // failure counts as not covered.
    if (!stampAt(s.directory, listName, asked)) return std::nullopt;
    now = &asked;
  }
  if (!(*now == found->stamp)) return std::nullopt;
  // listed is the entry's position in discs, which the reads use to find it for checkAgrees.
  return Place{found->segment, found->disc, static_cast<size_t>(found - discs.begin())};
}

std::optional<std::vector<const std::string*>> Index::unchangedListing() const {
  const State& s = *state_;
  // The recorded directory stamp must still be carried by the open directory.
  if (!s.manifest.listed || !carriesStamp(s.directory, *s.manifest.listed)) return std::nullopt;
  std::vector<const std::string*> names;
  names.reserve(s.manifest.discs.size());
  // The pointers refer to manifest.discs and become invalid when open replaces the manifest.
  for (const ManifestList& disc : s.manifest.discs) names.push_back(&disc.name);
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
  // at() throws for a segment index outside the open segments.
  if (!s.narrowed.at(place.segment)) {
    s.candidates[place.segment] = candidates(place.segment, s.trigrams);
    s.narrowed[place.segment] = true;
  }
  read(place, s.candidates[place.segment].get(), take);
}

size_t Index::segmentCount() const {
  return state_->segments.size();
}

Blocks Index::candidates(size_t segment, const std::vector<Trigram>& trigrams) const {
  return state_->segments.at(segment)->candidates(trigrams);
}

void Index::read(const Place& place, const roaring_bitmap_t* wanted,
                 const std::function<void(const Record&)>& take, const RecordFilter& keep) const {
  const State& s = *state_;
  // An empty bitmap returns nothing, while a null one means every block is read.
  if (wanted != nullptr && roaring_bitmap_is_empty(wanted)) return;  // nothing here can match
  const Segment& segment = *s.segments.at(place.segment);
  checkAgrees(s.manifest.discs.at(place.listed), segment);
  segment.readList(place.disc, wanted, take, keep);
}

void Index::scanFiles(const Place& place, const Segment::FileScan& take) const {
  const State& s = *state_;
  const Segment& segment = *s.segments.at(place.segment);
  checkAgrees(s.manifest.discs.at(place.listed), segment);
  segment.scanFiles(place.disc, take);
}

void Index::readFiles(const Place& place, const roaring_bitmap_t* blocks,
                      const std::function<bool(std::uint32_t number)>& only,
                      const std::function<void(const Record&)>& take) const {
  const State& s = *state_;
  const Segment& segment = *s.segments.at(place.segment);
  checkAgrees(s.manifest.discs.at(place.listed), segment);
  segment.readFiles(place.disc, blocks, only, take);
}

}  // namespace search
