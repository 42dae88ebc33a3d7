#include "web/catalogue_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <unordered_map>

#include "app/control_tables.h"
#include "app/disc_details.h"
#include "drives/dos_path.h"
#include "find/name_match.h"
#include "find/output.h"
#include "platform/cp437.h"
#include "search/file_list.h"
#include "search/trigrams.h"

namespace web {

namespace {

struct FileStamp {
  std::int64_t size = -1, time = -1, seconds = 0;
};

FileStamp stampOf(const std::string& dosPath) {
  FileStamp stamp;
  auto host = drives::hostPath(dosPath);
  struct stat info {};
  if (!host || ::stat(host->c_str(), &info) != 0) return stamp;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.time = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
               static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  stamp.seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  return stamp;
}

// The memo beside the details table, where the notes are.
constexpr const char* kDiscNotesMemo = "CTL\\_CDINFO.FPT";

// A note as UTF-8 lines ended by "\n"; other control characters visible.
std::string noteText(const std::string& cp437) {
  std::string text;
  for (size_t i = 0; i < cp437.size(); ++i) {
    char c = cp437[i];
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (c == '\n')
      text += '\n';
    else
      text += find::visible(std::string_view(&cp437[i], 1));
  }
  return text;
}

bool numeric(std::string_view text) {
  if (text.empty() || text.size() > 19) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void indexTrigrams(DiscFiles& disc) {
  std::vector<std::uint64_t> pairs;  // trigram << 32 | row
  for (std::uint32_t r = 0; r < disc.files.size(); ++r) {
    const FileRow& row = disc.files[r];
    if (row.nameLength < 3) disc.shortRows.push_back(r);
    const unsigned char* name =
        reinterpret_cast<const unsigned char*>(disc.names.data()) + row.nameAt;
    for (size_t i = 0; i + 3 <= row.nameLength; ++i) {
      std::uint64_t gram = (std::uint64_t{search::foldForIndex(name[i])} << 16) |
                           (std::uint64_t{search::foldForIndex(name[i + 1])} << 8) |
                           search::foldForIndex(name[i + 2]);
      pairs.push_back(gram << 32 | r);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  bool small = disc.smallRows();
  if (small)
    disc.gramRows16.reserve(pairs.size());
  else
    disc.gramRows.reserve(pairs.size());
  for (std::uint64_t pair : pairs) {
    auto gram = static_cast<std::uint32_t>(pair >> 32);
    size_t at = small ? disc.gramRows16.size() : disc.gramRows.size();
    if (disc.gramKeys.empty() || disc.gramKeys.back() != gram) {
      disc.gramKeys.push_back(gram);
      disc.gramStart.push_back(static_cast<std::uint32_t>(at));
    }
    if (small)
      disc.gramRows16.push_back(static_cast<std::uint16_t>(pair));
    else
      disc.gramRows.push_back(static_cast<std::uint32_t>(pair));
  }
  disc.gramStart.push_back(
      static_cast<std::uint32_t>(small ? disc.gramRows16.size() : disc.gramRows.size()));
  disc.gramKeys.shrink_to_fit();
  disc.gramStart.shrink_to_fit();
  disc.shortRows.shrink_to_fit();
}

// Builds a disc's compact form from its records, in record order.
class Builder {
 public:
  explicit Builder(DiscFiles& files) : files_(files) {}

  void add(const find::FileEntry& entry) {
    FileRow row;
    auto [place, added] =
        dirIndex_.try_emplace(entry.path, static_cast<std::uint32_t>(files_.dirs.size()));
    if (added) {
      files_.dirs.push_back(entry.path);
      files_.dirCut.push_back(entry.pathCut);
      for (size_t end = entry.path.find('\\', 1); end != std::string::npos;
           end = entry.path.find('\\', end + 1))
        onTheWay_.insert(entry.path.substr(0, end + 1));
    }
    row.dir = place->second;
    row.nameCut = entry.nameCut;
    if (entry.pathCut) ++files_.cutPaths;
    std::string_view name = std::string_view(entry.name).substr(0, 0xFFFF);
    row.nameAt = static_cast<std::uint32_t>(files_.names.size());
    row.nameLength = static_cast<std::uint16_t>(name.size());
    files_.names.append(name);
    files_.names.push_back('\0');
    row.dateLength = static_cast<std::uint8_t>(std::min<size_t>(entry.date.size(), 8));
    std::copy_n(entry.date.data(), row.dateLength, row.date);
    if (numeric(entry.size)) {
      row.sizeKnown = true;
      row.setSize(std::stoull(entry.size));
      files_.bytes += row.size();
    } else {
      ++files_.unknownSizes;
      files_.oddSizes.emplace_back(static_cast<std::uint32_t>(files_.files.size()), entry.size);
    }
    files_.files.push_back(row);
  }

  void finish() {
    files_.names.shrink_to_fit();
    files_.files.shrink_to_fit();
    files_.directories = static_cast<long>(onTheWay_.size());
    indexTrigrams(files_);
  }

 private:
  DiscFiles& files_;
  std::unordered_map<std::string, std::uint32_t> dirIndex_;
  std::set<std::string> onTheWay_;
};

// Reads one file list whole into its compact form, through the tables
// layer's scan (the reader the search index uses, which refuses what the
// table engine refuses). Each record is taken by the rule cdindex-find
// takes it by (find::takeRecord). Nothing is shared between lists: safe to
// call from several threads at once.
std::shared_ptr<DiscFiles> load(const find::Disc& disc, const FileStamp& stamp) {
  auto fresh = [&] {
    auto files = std::make_shared<DiscFiles>();
    files->table = disc.table;
    files->name = disc.name();
    files->stampSize = stamp.size;
    files->stampTime = stamp.time;
    files->modified = stamp.seconds;
    return files;
  };
  const find::Query all = find::Query::all();
  if (auto host = drives::hostPath(std::string(kFileListDirectory) + "\\" + disc.table)) {
    auto files = fresh();
    Builder builder(*files);
    std::vector<find::FileEntry> one;
    auto take = [&](const search::Record& record) {
      one.clear();
      find::takeRecord(all, static_cast<long>(record.number), {record.name, record.nameWidth},
                       {record.path, record.pathWidth}, record.size, record.date, one);
      for (const find::FileEntry& entry : one) builder.add(entry);
    };
    std::string why;
    bool begun = false;
    if (search::readFileList(
            *host, [](const search::ListStamp&) {}, take, why, begun)) {
      builder.finish();
      return files;
    }
  }
  // A list the scan refuses is left to the search's own reading, which
  // skips it with the warning cdindex-find gives.
  auto files = fresh();
  std::vector<find::FileEntry> entries;
  if (find::searchFileList(disc, all, false, entries) == find::SearchOutcome::Skipped) {
    files->readable = false;
    return files;
  }
  Builder builder(*files);
  files->files.reserve(entries.size());
  for (const find::FileEntry& entry : entries) builder.add(entry);
  builder.finish();
  return files;
}

// Loads the lists at once, on as many threads as the machine has cores
// (at most 8). A list that cannot be held is shown as unreadable.
void loadAll(const std::vector<const find::Disc*>& discs, const std::vector<FileStamp>& stamps,
             std::vector<std::shared_ptr<const DiscFiles>>& loaded) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < discs.size(); i = next++) {
      try {
        loaded[i] = load(*discs[i], stamps[i]);
      } catch (const std::exception&) {
        auto files = std::make_shared<DiscFiles>();
        files->table = discs[i]->table;
        files->name = discs[i]->name();
        files->readable = false;
        loaded[i] = files;
      }
    }
  };
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  threads = std::min(threads, discs.size());
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

std::string DiscFiles::oddSize(std::uint32_t file) const {
  auto place = std::lower_bound(oddSizes.begin(), oddSizes.end(), file,
                                [](const auto& odd, std::uint32_t f) { return odd.first < f; });
  return place != oddSizes.end() && place->first == file ? place->second : std::string();
}

const DiscView* Catalogue::disc(std::string_view name) const {
  for (const DiscView& view : discs)
    if (view.files->name == name) return &view;
  return nullptr;
}

CatalogueSource::CatalogueSource() {
  find::prepareTableContext();
  std::lock_guard<std::mutex> reading(readMutex_);
  Stamps now = stamps();
  auto first = read(nullptr);
  std::lock_guard<std::mutex> guard(snapshotMutex_);
  snapshot_ = first;
  stamps_ = now;
  checked_ = std::chrono::steady_clock::now();
}

CatalogueSource::Stamps CatalogueSource::stamps() const {
  return {stampOf(kFileListDirectory).time, stampOf(kChangerTable).time,
          stampOf(kDiscDetailsTable).time, stampOf(kDiscNotesMemo).time};
}

std::shared_ptr<const Catalogue> CatalogueSource::current() {
  std::shared_ptr<const Catalogue> before;
  {
    std::lock_guard<std::mutex> guard(snapshotMutex_);
    before = snapshot_;
    if (stamps() == stamps_ && std::chrono::steady_clock::now() - checked_ < recheck) return before;
  }
  std::unique_lock<std::mutex> reading(readMutex_, std::try_to_lock);
  if (!reading.owns_lock()) return before;  // another request is reading
  // Stamps taken before reading: a change while reading is seen next time.
  Stamps now = stamps();
  auto next = read(before.get());
  std::lock_guard<std::mutex> guard(snapshotMutex_);
  snapshot_ = next;
  stamps_ = now;
  checked_ = std::chrono::steady_clock::now();
  return next;
}

std::shared_ptr<const Catalogue> CatalogueSource::read(const Catalogue* before) {
  std::vector<find::Disc> discs = find::listDiscs();
  find::readSlots(discs);
  find::readDetails(discs);
  std::unordered_map<std::string, std::shared_ptr<const DiscFiles>> known;
  if (before)
    for (const DiscView& view : before->discs) known[view.files->table] = view.files;
  auto catalogue = std::make_shared<Catalogue>();
  catalogue->discs.reserve(discs.size());
  // The lists new or changed since the snapshot before are read again,
  // at once; the others are kept.
  std::vector<std::shared_ptr<const DiscFiles>> lists(discs.size());
  std::vector<const find::Disc*> toLoad;
  std::vector<FileStamp> toLoadStamps;
  std::vector<size_t> toLoadAt;
  for (size_t d = 0; d < discs.size(); ++d) {
    FileStamp stamp = stampOf(std::string(kFileListDirectory) + "\\" + discs[d].table);
    auto place = known.find(discs[d].table);
    if (place != known.end() && place->second->stampSize == stamp.size &&
        place->second->stampTime == stamp.time) {
      lists[d] = place->second;
      continue;
    }
    toLoad.push_back(&discs[d]);
    toLoadStamps.push_back(stamp);
    toLoadAt.push_back(d);
  }
  std::vector<std::shared_ptr<const DiscFiles>> loaded(toLoad.size());
  loadAll(toLoad, toLoadStamps, loaded);
  for (size_t i = 0; i < loaded.size(); ++i) lists[toLoadAt[i]] = std::move(loaded[i]);

  for (size_t d = 0; d < discs.size(); ++d) {
    const find::Disc& disc = discs[d];
    DiscView view;
    view.files = std::move(lists[d]);
    view.slots = disc.slots;
    const DiscFiles& list = *view.files;
    view.totals = {static_cast<long>(list.files.size()), list.directories, list.bytes,
                   list.unknownSizes, list.cutPaths};
    // A record made for a note alone has no totals yet.
    if (const ::DiscDetails* details = disc.details.get()) {
      if (details->totals.files > 0 || list.files.empty())
        view.totals = {static_cast<long>(details->totals.files),
                       static_cast<long>(details->totals.directories), details->totals.bytes, 0, 0};
      if (!details->label.empty()) view.details.label = find::visible(details->label);
      if (!details->note.empty()) view.details.note = noteText(details->note);
    }
    catalogue->files += static_cast<long>(view.files->files.size());
    catalogue->discs.push_back(std::move(view));
  }
  return catalogue;
}

}  // namespace web
