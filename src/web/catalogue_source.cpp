#include "web/catalogue_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/control_tables.h"
#include "app/disc_details.h"
#include "drives/dos_path.h"
#include "find/name_match.h"
#include "find/output.h"
#include "platform/cp437.h"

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
        reinterpret_cast<const unsigned char*>(disc.folded.data()) + row.nameAt;
    for (size_t i = 0; i + 3 <= row.nameLength; ++i) {
      std::uint64_t gram =
          (std::uint64_t{name[i]} << 16) | (std::uint64_t{name[i + 1]} << 8) | name[i + 2];
      pairs.push_back(gram << 32 | r);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  disc.gramRows.reserve(pairs.size());
  for (std::uint64_t pair : pairs) {
    auto gram = static_cast<std::uint32_t>(pair >> 32);
    if (disc.gramKeys.empty() || disc.gramKeys.back() != gram) {
      disc.gramKeys.push_back(gram);
      disc.gramStart.push_back(static_cast<std::uint32_t>(disc.gramRows.size()));
    }
    disc.gramRows.push_back(static_cast<std::uint32_t>(pair));
  }
  disc.gramStart.push_back(static_cast<std::uint32_t>(disc.gramRows.size()));
  disc.gramKeys.shrink_to_fit();
  disc.gramStart.shrink_to_fit();
}

// Reads one file list whole into its compact form.
std::shared_ptr<DiscFiles> load(const find::Disc& disc, const FileStamp& stamp) {
  auto files = std::make_shared<DiscFiles>();
  files->table = disc.table;
  files->name = disc.name;
  files->stampSize = stamp.size;
  files->stampTime = stamp.time;
  files->modified = stamp.seconds;
  std::vector<find::FileEntry> entries;
  if (find::searchFileList(disc, find::Query::forName("", true), false, entries) ==
      find::SearchOutcome::Skipped) {
    files->readable = false;
    return files;
  }
  std::unordered_map<std::string, std::uint32_t> dirIndex;
  std::set<std::string> onTheWay;
  files->files.reserve(entries.size());
  for (const find::FileEntry& entry : entries) {
    FileRow row;
    row.record = static_cast<std::uint32_t>(entry.record);
    auto [place, added] =
        dirIndex.try_emplace(entry.path, static_cast<std::uint32_t>(files->dirs.size()));
    if (added) {
      files->dirs.push_back(entry.path);
      for (size_t end = entry.path.find('\\', 1); end != std::string::npos;
           end = entry.path.find('\\', end + 1))
        onTheWay.insert(entry.path.substr(0, end + 1));
    }
    row.dir = place->second;
    std::string_view name = std::string_view(entry.name).substr(0, 0xFFFF);
    row.nameAt = static_cast<std::uint32_t>(files->names.size());
    row.nameLength = static_cast<std::uint16_t>(name.size());
    files->names.append(name);
    files->names.push_back('\0');
    row.dateLength = static_cast<std::uint8_t>(std::min<size_t>(entry.date.size(), 8));
    std::copy_n(entry.date.data(), row.dateLength, row.date);
    if (numeric(entry.size)) {
      row.sizeKnown = true;
      row.size = std::stoull(entry.size);
      files->bytes += row.size;
    } else {
      ++files->unknownSizes;
      files->oddSizes.emplace_back(static_cast<std::uint32_t>(files->files.size()), entry.size);
    }
    files->files.push_back(row);
  }
  files->folded = find::foldCase(files->names);
  files->directories = static_cast<long>(onTheWay.size());
  indexTrigrams(*files);
  return files;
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
  for (const find::Disc& disc : discs) {
    FileStamp stamp = stampOf(std::string(kFileListDirectory) + "\\" + disc.table);
    DiscView view;
    auto place = known.find(disc.table);
    if (place != known.end() && place->second->stampSize == stamp.size &&
        place->second->stampTime == stamp.time)
      view.files = place->second;
    else
      view.files = load(disc, stamp);
    view.slots = disc.slots;
    const DiscFiles& list = *view.files;
    view.totals = {static_cast<long>(list.files.size()), list.directories, list.bytes,
                   list.unknownSizes};
    // A record made for a note alone has no totals yet.
    if (disc.hasDetails && (disc.totals.files > 0 || list.files.empty()))
      view.totals = {static_cast<long>(disc.totals.files),
                     static_cast<long>(disc.totals.directories), disc.totals.bytes, 0};
    if (disc.hasDetails) {
      if (!disc.label.empty()) view.details.label = find::visible(disc.label);
      if (!disc.note.empty()) view.details.note = noteText(disc.note);
    }
    catalogue->files += static_cast<long>(view.files->files.size());
    catalogue->discs.push_back(std::move(view));
  }
  return catalogue;
}

}  // namespace web
