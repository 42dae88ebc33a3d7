#include "find/catalogue_duplicates.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/case_fold.h"
#include "search/file_format.h"

extern "C" {
#include <roaring/roaring.h>
}

namespace find {

namespace {

// Two bits per hash in one word (a blocked Bloom filter), shared by the
// threads: the word from the hash's low half, the bits from its high half
// (XXH3's bits are spread already); one atomic change sets both, so that
// two threads setting the same hash cannot both find it new. Bits, not
// the hashes: a few false pairs go on to the next pass, which is exact.
class SharedBits {
 public:
  explicit SharedBits(unsigned bits)
      : wordMask_((std::uint64_t(1) << (bits - 6)) - 1),
        words_(new std::atomic<std::uint64_t>[size_t(1) << (bits - 6)]()) {}
  // Sets the hash's bits; whether both were set already.
  bool set(std::uint64_t hash) {
    std::uint64_t mask = bitsOf(hash);
    return (words_[wordOf(hash)].fetch_or(mask, std::memory_order_relaxed) & mask) == mask;
  }
  bool has(std::uint64_t hash) const {
    std::uint64_t mask = bitsOf(hash);
    return (words_[wordOf(hash)].load(std::memory_order_relaxed) & mask) == mask;
  }
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&words_[wordOf(hash)]); }
  // Gives the bits back; set and has are not called after.
  void release() { words_.reset(); }

 private:
  size_t wordOf(std::uint64_t hash) const { return static_cast<size_t>(hash & wordMask_); }
  static std::uint64_t bitsOf(std::uint64_t hash) {
    return std::uint64_t(1) << (hash >> 32 & 63) | std::uint64_t(1) << (hash >> 40 & 63);
  }
  std::uint64_t wordMask_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

// How far ahead bits are asked for: they are far apart, each a miss of
// the caches.
constexpr std::size_t kAhead = 16;

// Seen on one disc, then on two or more.
struct SeenTwice {
  explicit SeenTwice(unsigned bits) : once(bits), several(bits) {}
  // A disc's hashes, each once.
  void see(const std::vector<std::uint64_t>& hashes) {
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (i + kAhead < hashes.size()) once.prefetch(hashes[i + kAhead]);
      if (once.set(hashes[i])) several.set(hashes[i]);
    }
  }
  SharedBits once, several;
};

// 2^27 bits (16 MiB) each: for ten million distinct keys, some 2 % of
// false pairs, each dropped once its whole hash is compared.
constexpr unsigned kBits = 27;

// Each of a disc's hashes once (none is 0), in no order: a table that
// stays in the caches costs less than sorting them.
class UniqueHashes {
 public:
  void unique(std::vector<std::uint64_t>& values) {
    size_t size = 64;
    while (size < values.size() * 2) size *= 2;
    table_.assign(size, 0);
    size_t kept = 0;
    for (std::uint64_t value : values) {
      for (size_t at = value & (size - 1);; at = (at + 1) & (size - 1)) {
        if (table_[at] == value) break;
        if (table_[at] == 0) {
          table_[at] = value;
          values[kept++] = value;
          break;
        }
      }
    }
    values.resize(kept);
  }

 private:
  std::vector<std::uint64_t> table_;
};

// The name as the key holds it: folded when the case is ignored (an ASCII
// name here, the rest by platform::foldedUtf8).
std::string_view keyName(std::string_view name, bool ignoreCase, std::string& buffer) {
  if (!ignoreCase) return name;
  buffer.resize(name.size());
  unsigned high = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned c = static_cast<unsigned char>(name[i]);
    high |= c;
    buffer[i] = static_cast<char>(c + (static_cast<unsigned>(c - 'A' < 26u) << 5));
  }
  if (high & 0x80) buffer = platform::foldedUtf8(name);
  return buffer;
}

// Never 0, which UniqueHashes keeps for an empty place.
std::uint64_t keyHash(std::string_view folded, std::uint64_t bytes) {
  std::uint64_t hash = search::checksum(folded.data(), folded.size(), bytes);
  return hash != 0 ? hash : 1;
}

// A file whose key's bit was set: its key, and where to read it whole.
struct KeyedFile {
  std::uint64_t hash;
  std::uint32_t disc, number, block;
  std::uint32_t keyAt, keyLength;  // its key among the keys kept
  std::int32_t read;               // its place among the files read whole, or -1
};

using FileVisit = std::function<void(std::uint32_t block, std::uint32_t number, std::uint64_t bytes,
                                     std::string_view name)>;

// Runs work(d) for every disc, those of the index on two threads.
template <typename Work>
void forDiscs(const std::vector<std::size_t>& covered, const std::vector<std::size_t>& others,
              const Work& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto worker = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < covered.size();) work(covered[i]);
    } catch (...) {
      std::lock_guard<std::mutex> guard(failureMutex);
      if (!failure) failure = std::current_exception();
      next = covered.size();
    }
  };
  std::thread helper;
  if (covered.size() > 1) helper = std::thread(worker);
  // The lists read from their tables on this thread alone: the search of
  // a list is not shared between threads.
  try {
    for (std::size_t d : others) work(d);
  } catch (...) {
    next = covered.size();
    if (helper.joinable()) helper.join();
    throw;
  }
  worker();
  if (helper.joinable()) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

class DuplicatePasses {
 public:
  DuplicatePasses(const std::vector<const Disc*>& discs, const Query& query,
                  CatalogueSearch& catalogue, const DuplicateReading& reading)
      : discs_(discs), query_(query), catalogue_(catalogue), reading_(reading) {}

  DuplicateSet run();
  // Groups already read whole (any other query).
  static DuplicateSet ofGroups(const std::vector<const Disc*>& discs,
                               std::vector<DuplicateGroup<FileEntry>> groups);

 private:
  // Hands take every file of a known size of disc d: lightly from the
  // index, else from the list's table.
  void visit(std::size_t d, const FileVisit& take);
  void readWhole(std::size_t d, const std::function<void(FileEntry& entry)>& take);

  const std::vector<const Disc*>& discs_;
  const Query& query_;
  CatalogueSearch& catalogue_;
  const DuplicateReading& reading_;
  const search::Index* index_ = nullptr;
  std::vector<std::optional<search::Index::Place>> places_;
  std::vector<char> skipped_;
  std::vector<char> readBefore_;  // a list read from its table once already
};

void DuplicatePasses::readWhole(std::size_t d, const std::function<void(FileEntry& entry)>& take) {
  // Each list is read the way that worked the first time, so that its
  // warnings are not given twice.
  SearchOutcome outcome = catalogue_.search(
      *discs_[d], Query::all(),
      [&](FileEntry& entry) {
        take(entry);
        return true;
      },
      !readBefore_[d]);
  readBefore_[d] = 1;
  if (outcome == SearchOutcome::Skipped) {
    skipped_[d] = 1;
    if (reading_.skipped) reading_.skipped(d);
  }
}

void DuplicatePasses::visit(std::size_t d, const FileVisit& take) {
  if (places_[d]) {
    index_->scanFiles(*places_[d], take);
    return;
  }
  readWhole(d, [&](FileEntry& entry) {
    if (!entry.folder && entry.bytes)
      take(0, static_cast<std::uint32_t>(entry.record), *entry.bytes, entry.wholeName);
  });
}

DuplicateSet DuplicatePasses::run() {
  const std::size_t count = discs_.size();
  index_ = catalogue_.index();
  places_.assign(count, std::nullopt);
  skipped_.assign(count, 0);
  readBefore_.assign(count, 0);
  std::vector<std::size_t> covered, others;
  for (std::size_t d = 0; d < count; ++d) {
    if (reading_.passOver && reading_.passOver(d)) {
      skipped_[d] = 1;
      continue;
    }
    if (index_ != nullptr) places_[d] = catalogue_.place(*discs_[d]);
    (places_[d] ? covered : others).push_back(d);
  }
  const bool ignoreCase = query_.ignoreCase();
  auto live = [&](std::vector<std::size_t>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](std::size_t d) { return skipped_[d]; }),
               list.end());
  };

  // The keys on two or more discs.
  auto keys = std::make_unique<SeenTwice>(kBits);
  forDiscs(covered, others, [&](std::size_t d) {
    std::vector<std::uint64_t> seen;
    std::string buffer;
    visit(d, [&](std::uint32_t, std::uint32_t, std::uint64_t bytes, std::string_view name) {
      seen.push_back(keyHash(keyName(name, ignoreCase, buffer), bytes));
    });
    UniqueHashes().unique(seen);
    keys->see(seen);
  });
  live(others);
  keys->once.release();  // no longer asked

  // The files whose key's bit is set, with their keys; a list read from
  // its table keeps its files whole (it is not read again for a page).
  std::vector<KeyedFile> candidates;
  std::string keyText;
  DuplicateSet set;
  std::mutex candidatesMutex;
  forDiscs(covered, others, [&](std::size_t d) {
    struct Seen {
      std::uint64_t hash;
      std::uint32_t number, block;
      std::uint64_t bytes;
      std::uint32_t nameAt, nameLength;
    };
    std::vector<Seen> files;
    std::vector<KeyedFile> found;
    std::string names, keysFound, buffer;
    const bool whole = !places_[d];
    std::vector<FileEntry> entries;
    auto take = [&](std::uint32_t block, std::uint32_t number, std::uint64_t bytes,
                    std::string_view name) {
      std::string_view folded = keyName(name, ignoreCase, buffer);
      files.push_back({keyHash(folded, bytes), number, block, bytes,
                       static_cast<std::uint32_t>(names.size()),
                       static_cast<std::uint32_t>(folded.size())});
      names.append(folded);
    };
    if (whole) {
      readWhole(d, [&](FileEntry& entry) {
        if (entry.folder || !entry.bytes) return;
        take(0, static_cast<std::uint32_t>(entry.record), *entry.bytes, entry.wholeName);
        entries.push_back(std::move(entry));
      });
    } else {
      visit(d, take);
    }
    // The bits asked ahead of their turn: the memory's latency overlapped.
    std::vector<FileEntry> kept;
    char digits[24];
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i + kAhead < files.size()) keys->several.prefetch(files[i + kAhead].hash);
      const Seen& file = files[i];
      if (!keys->several.has(file.hash)) continue;
      std::uint32_t at = static_cast<std::uint32_t>(keysFound.size());
      keysFound.append(names, file.nameAt, file.nameLength);
      keysFound += '\0';
      auto written = std::to_chars(digits, digits + sizeof digits, file.bytes);
      keysFound.append(digits, written.ptr);
      std::int32_t read = -1;
      if (whole) {
        read = static_cast<std::int32_t>(kept.size());
        kept.push_back(std::move(entries[i]));
      }
      found.push_back({file.hash, static_cast<std::uint32_t>(d), file.number, file.block, at,
                       static_cast<std::uint32_t>(keysFound.size()) - at, read});
    }
    std::lock_guard<std::mutex> guard(candidatesMutex);
    for (KeyedFile& file : found) {
      file.keyAt += static_cast<std::uint32_t>(keyText.size());
      if (file.read >= 0) file.read += static_cast<std::int32_t>(set.read_.size());
    }
    keyText += keysFound;
    candidates.insert(candidates.end(), found.begin(), found.end());
    for (FileEntry& entry : kept) set.read_.push_back(std::move(entry));
  });
  live(others);
  keys.reset();

  // The hashes on two or more discs, then their keys themselves: a hash
  // two keys share is split again.
  auto keyOf = [&](const KeyedFile& file) {
    return std::string_view(keyText).substr(file.keyAt, file.keyLength);
  };
  std::sort(candidates.begin(), candidates.end(), [](const KeyedFile& a, const KeyedFile& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.disc < b.disc;
  });
  std::vector<KeyedFile> wanted;
  for (std::size_t i = 0, j; i < candidates.size(); i = j) {
    j = i + 1;
    while (j < candidates.size() && candidates[j].hash == candidates[i].hash) ++j;
    if (candidates[j - 1].disc != candidates[i].disc)
      wanted.insert(wanted.end(), candidates.begin() + static_cast<std::ptrdiff_t>(i),
                    candidates.begin() + static_cast<std::ptrdiff_t>(j));
  }
  std::vector<KeyedFile>().swap(candidates);
  std::sort(wanted.begin(), wanted.end(), [&](const KeyedFile& a, const KeyedFile& b) {
    int order = keyOf(a).compare(keyOf(b));
    return order != 0 ? order < 0 : a.disc != b.disc ? a.disc < b.disc : a.number < b.number;
  });
  for (std::size_t i = 0, j; i < wanted.size(); i = j) {
    j = i + 1;
    while (j < wanted.size() && keyOf(wanted[j]) == keyOf(wanted[i])) ++j;
    if (wanted[j - 1].disc == wanted[i].disc) continue;  // the hash joined two keys
    std::vector<DuplicateFile>& group = set.groups_.emplace_back();
    for (std::size_t k = i; k < j; ++k)
      group.push_back({wanted[k].disc, wanted[k].number, wanted[k].block, wanted[k].read});
  }
  set.discs_ = discs_;
  set.index_ = index_;
  set.places_ = std::move(places_);
  return set;
}

DuplicateSet DuplicatePasses::ofGroups(const std::vector<const Disc*>& discs,
                                       std::vector<DuplicateGroup<FileEntry>> groups) {
  DuplicateSet set;
  set.discs_ = discs;
  set.places_.assign(discs.size(), std::nullopt);
  for (auto& files : groups) {
    std::vector<DuplicateFile>& group = set.groups_.emplace_back();
    for (auto& [d, entry] : files) {
      group.push_back({static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(entry.record), 0,
                       static_cast<std::int32_t>(set.read_.size())});
      set.read_.push_back(std::move(entry));
    }
  }
  return set;
}

std::vector<DuplicateGroup<FileEntry>> DuplicateSet::page(size_t first, size_t count) const {
  std::vector<DuplicateGroup<FileEntry>> groups;
  if (first >= groups_.size()) return groups;
  size_t end = first + std::min(count, groups_.size() - first);
  // Each disc's files of the page, read together.
  struct Wanted {
    std::uint32_t number, block;
    FileEntry* entry;
  };
  std::map<std::uint32_t, std::vector<Wanted>> byDisc;
  for (size_t g = first; g < end; ++g) {
    DuplicateGroup<FileEntry>& group = groups.emplace_back();
    for (const DuplicateFile& file : groups_[g]) {
      group.emplace_back(file.disc,
                         file.read >= 0 ? read_[static_cast<size_t>(file.read)] : FileEntry());
    }
  }
  for (size_t g = first; g < end; ++g)
    for (size_t k = 0; k < groups_[g].size(); ++k) {
      const DuplicateFile& file = groups_[g][k];
      if (file.read < 0)
        byDisc[file.disc].push_back({file.number, file.block, &groups[g - first][k].second});
    }
  for (auto& wantedOfDisc : byDisc) {
    // Named, not bound: a lambda below takes them, which clang refuses
    // for a structured binding.
    const std::uint32_t d = wantedOfDisc.first;
    std::vector<Wanted>& files = wantedOfDisc.second;
    std::sort(files.begin(), files.end(),
              [](const Wanted& a, const Wanted& b) { return a.number < b.number; });
    auto entryOf = [&](std::uint32_t number) -> FileEntry* {
      auto at =
          std::lower_bound(files.begin(), files.end(), number,
                           [](const Wanted& file, std::uint32_t n) { return file.number < n; });
      return at != files.end() && at->number == number ? at->entry : nullptr;
    };
    try {
      search::Blocks blocks(roaring_bitmap_create());
      for (const Wanted& file : files) roaring_bitmap_add(blocks.get(), file.block);
      index_->readFiles(
          *places_.at(d), blocks.get(), [&](std::uint32_t number) { return entryOf(number); },
          [&](const search::Record& record) {
            if (FileEntry* entry = record.folder ? nullptr : entryOf(record.number))
              *entry = hitOf(record);
          });
    } catch (const search::Damaged&) {
      // The same files from the list's table.
      std::vector<FileEntry> hits;
      searchFileList(*discs_[d], Query::all(), true, hits);
      for (FileEntry& hit : hits)
        if (FileEntry* entry =
                hit.folder ? nullptr : entryOf(static_cast<std::uint32_t>(hit.record)))
          *entry = std::move(hit);
    }
  }
  return groups;
}

namespace {

// Any other query: each list read twice, its hits matched as it asks.
std::vector<DuplicateGroup<FileEntry>> readTwice(const std::vector<const Disc*>& discs,
                                                 const Query& query, CatalogueSearch& catalogue,
                                                 const DuplicateReading& reading) {
  std::vector<FileEntry> hits;
  std::vector<SearchOutcome> outcomes(discs.size());
  std::vector<char> passed(discs.size(), 0);
  return groupDuplicates<FileEntry>(
      discs.size(), [&](std::size_t d, bool again,
                        const std::function<void(const std::string&, FileEntry)>& take) {
        hits.clear();
        if (!again) {
          if (reading.passOver && reading.passOver(d)) {
            passed[d] = 1;
            return;
          }
          outcomes[d] = catalogue.search(*discs[d], query, hits);
          if (outcomes[d] == SearchOutcome::Skipped && reading.skipped) reading.skipped(d);
        } else if (!passed[d] && outcomes[d] != SearchOutcome::Skipped) {
          // Each list is read the way that worked the first time, so that
          // its warnings are not given twice.
          catalogue.search(*discs[d], query, hits, outcomes[d] == SearchOutcome::Indexed);
        }
        // Files alone, and only of a known size.
        for (FileEntry& entry : hits) {
          if (entry.folder || !entry.bytes) continue;
          std::string key = wholeDuplicateKey(entry.wholeName, *entry.bytes, query.ignoreCase());
          take(key, std::move(entry));
        }
      });
}

}  // namespace

DuplicateSet findDuplicates(const std::vector<const Disc*>& discs, const Query& query,
                            CatalogueSearch& catalogue, const DuplicateReading& reading) {
  if (query.kind() != Query::Kind::All || query.filters().any())
    return DuplicatePasses::ofGroups(discs, readTwice(discs, query, catalogue, reading));
  try {
    DuplicatePasses passes(discs, query, catalogue, reading);
    return passes.run();
  } catch (const search::Damaged& error) {
    catalogue.dropIndex(error.what());
    return DuplicatePasses::ofGroups(discs, readTwice(discs, query, catalogue, reading));
  }
}

}  // namespace find
