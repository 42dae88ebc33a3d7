#include "web/list_rows.h"

#include <fcntl.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "drives/dos_path.h"
#include "find/name_match.h"
#include "layout/catalogue_layout.h"

namespace web {

namespace {

std::string hostListPath(const find::Disc& disc) {
  std::string dos = std::string(kFileListDirectory) + "\\" + disc.table;
  auto host = drives::hostPath(dos);
  return host ? *host : std::string();
}

// Builds a list's compact form from its records, in record order.
class Builder {
 public:
  explicit Builder(ListRows& rows) : rows_(rows) {}

  void add(const find::FileEntry& entry) {
    FileRow row;
    auto [place, added] =
        dirIndex_.try_emplace(entry.path, static_cast<std::uint32_t>(rows_.dirs.size()));
    if (added) {
      rows_.dirs.push_back(entry.path);
      rows_.dirCut.push_back(entry.pathCut);
      for (size_t end = entry.path.find('\\', 1); end != std::string::npos;
           end = entry.path.find('\\', end + 1))
        onTheWay_.insert(entry.path.substr(0, end + 1));
    }
    row.dir = place->second;
    row.nameCut = entry.nameCut;
    if (entry.pathCut) ++rows_.cutPaths;
    std::string_view name = std::string_view(entry.name).substr(0, 0xFFFF);
    row.nameAt = static_cast<std::uint32_t>(rows_.names.size());
    row.nameLength = static_cast<std::uint16_t>(name.size());
    rows_.names.append(name);
    rows_.names.push_back('\0');
    row.dateLength = static_cast<std::uint8_t>(std::min<size_t>(entry.date.size(), 8));
    std::copy_n(entry.date.data(), row.dateLength, row.date);
    if (numericSize(entry.size)) {
      row.sizeKnown = true;
      row.setSize(std::stoull(entry.size));
      rows_.bytes += row.size();
    } else {
      ++rows_.unknownSizes;
      rows_.oddSizes.emplace_back(static_cast<std::uint32_t>(rows_.files.size()), entry.size);
    }
    rows_.files.push_back(row);
  }

  void finish() {
    rows_.names.shrink_to_fit();
    rows_.files.shrink_to_fit();
    rows_.directories = static_cast<long>(onTheWay_.size());
  }

 private:
  ListRows& rows_;
  std::unordered_map<std::string, std::uint32_t> dirIndex_;
  std::set<std::string> onTheWay_;
};

struct HeaderSound {};

}  // namespace

bool numericSize(std::string_view text) {
  if (text.empty() || text.size() > 19) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ListRows::oddSize(std::uint32_t file) const {
  auto place = std::lower_bound(oddSizes.begin(), oddSizes.end(), file,
                                [](const auto& odd, std::uint32_t f) { return odd.first < f; });
  return place != oddSizes.end() && place->first == file ? place->second : std::string();
}

size_t ListRows::bytesHeld() const {
  size_t held = sizeof(ListRows) + names.capacity() + files.capacity() * sizeof(FileRow) +
                dirCut.capacity() / 8;
  for (const std::string& dir : dirs) held += sizeof dir + dir.capacity();
  for (const auto& odd : oddSizes) held += sizeof odd + odd.second.capacity();
  return held;
}

// Through the tables layer's scan (the reader the search index uses, which
// refuses what the table engine refuses), each record taken by the rule
// cdindex-find takes it by (find::takeRecord); a list the scan refuses is
// left to the search's own reading, which skips it with the warning
// cdindex-find gives.
std::shared_ptr<const ListRows> readListRows(const find::Disc& disc) {
  const find::Query all = find::Query::all();
  std::string host = hostListPath(disc);
  if (!host.empty()) {
    auto rows = std::make_shared<ListRows>();
    Builder builder(*rows);
    std::vector<find::FileEntry> one;
    auto take = [&](const search::Record& record) {
      if (record.folder) return;  // the listing's rows are files
      one.clear();
      find::takeRecord(all, static_cast<long>(record.number), {record.name, record.nameWidth},
                       {record.path, record.pathWidth}, record.size, record.date, one);
      for (const find::FileEntry& entry : one) builder.add(entry);
    };
    std::string why;
    bool begun = false;
    if (search::readFileList(
            host, [&rows](const search::ListStamp& stamp) { rows->stamp = stamp; }, take, why,
            begun)) {
      builder.finish();
      return rows;
    }
  }
  auto rows = std::make_shared<ListRows>();
  if (!host.empty()) search::stampAt(AT_FDCWD, host, rows->stamp);
  std::vector<find::FileEntry> entries;
  if (find::searchFileList(disc, all, false, entries) == find::SearchOutcome::Skipped) {
    rows->readable = false;
    return rows;
  }
  Builder builder(*rows);
  rows->files.reserve(entries.size());
  for (const find::FileEntry& entry : entries) builder.add(entry);
  builder.finish();
  return rows;
}

bool listReadable(const find::Disc& disc) {
  std::string host = hostListPath(disc);
  if (!host.empty()) {
    std::string why;
    bool begun = false;
    try {
      search::readFileList(
          host, [](const search::ListStamp&) { throw HeaderSound{}; }, [](const search::Record&) {},
          why, begun);
    } catch (const HeaderSound&) {
      return true;
    }
  }
  return readListRows(disc)->readable;
}

std::shared_ptr<const ListRows> ListCache::rows(const find::Disc& disc) {
  search::ListStamp now;
  std::string host = hostListPath(disc);
  bool stamped = !host.empty() && search::stampAt(AT_FDCWD, host, now);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->table != disc.table) continue;
      if (stamped && entry->rows->stamp == now) {
        entries_.splice(entries_.begin(), entries_, entry);
        return entry->rows;
      }
      held_ -= entry->rows->bytesHeld();
      entries_.erase(entry);
      break;
    }
  }
  std::shared_ptr<const ListRows> rows = readListRows(disc);
  size_t size = rows->bytesHeld();
  if (size > budget_) return rows;  // served, not kept
  std::lock_guard<std::mutex> guard(mutex_);
  for (const Entry& entry : entries_)
    if (entry.table == disc.table) return rows;  // another request read it meanwhile
  entries_.push_front({disc.table, rows});
  held_ += size;
  while (held_ > budget_ && !entries_.empty()) {
    held_ -= entries_.back().rows->bytesHeld();
    entries_.pop_back();
  }
  return rows;
}

}  // namespace web
