#include "find/catalogue_duplicates.h"

#include <algorithm>
#include <atomic>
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

// One bit per hash, shared by the threads: a hash set twice came from two
// discs (each disc gives each of its hashes once). Bits, not the hashes:
// a few false pairs go on to the next pass, which is exact.
class SharedBits {
 public:
  explicit SharedBits(unsigned bits)
      : mask_((std::uint64_t(1) << bits) - 1),
        words_(new std::atomic<std::uint64_t>[size_t(1) << (bits - 6)]()) {}
  // Sets the hash's bit; whether it was set already.
  bool set(std::uint64_t hash) {
    std::uint64_t bit = spread(hash) & mask_;
    std::uint64_t mask = std::uint64_t(1) << (bit & 63);
    return (words_[bit >> 6].fetch_or(mask, std::memory_order_relaxed) & mask) != 0;
  }
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&words_[(spread(hash) & mask_) >> 6]);
  }
  // Gives the bits back; set and has are not called after.
  void release() { words_.reset(); }
  bool has(std::uint64_t hash) const {
    std::uint64_t bit = spread(hash) & mask_;
    return (words_[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63) & 1) != 0;
  }

 private:
  static std::uint64_t spread(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
  }
  std::uint64_t mask_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

// How far ahead a bit is asked for: the bits are far apart, each a miss
// of the caches.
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

// 2^27 bits (16 MiB) each: for ten million distinct keys, some 7 % of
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

// A file whose key may be on another disc, and where to read it whole.
struct Candidate {
  std::uint64_t hash;
  std::uint32_t disc, number, block;
  std::uint32_t slot;  // its place in the files read whole
};

using FileVisit = std::function<void(std::uint32_t block, std::uint32_t number, std::uint64_t bytes,
                                     std::string_view name)>;

class Passes {
 public:
  Passes(const std::vector<const Disc*>& discs, const Query& query, CatalogueSearch& catalogue,
         const DuplicateReading& reading)
      : discs_(discs), query_(query), catalogue_(catalogue), reading_(reading) {}

  std::vector<DuplicateGroup<FileEntry>> run();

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

void Passes::readWhole(std::size_t d, const std::function<void(FileEntry& entry)>& take) {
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

void Passes::visit(std::size_t d, const FileVisit& take) {
  if (places_[d]) {
    index_->scanFiles(*places_[d], take);
    return;
  }
  readWhole(d, [&](FileEntry& entry) {
    if (!entry.folder && entry.bytes)
      take(0, static_cast<std::uint32_t>(entry.record), *entry.bytes, entry.wholeName);
  });
}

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

std::vector<DuplicateGroup<FileEntry>> Passes::run() {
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

  // The files whose key may be on another disc.
  std::vector<Candidate> candidates;
  std::mutex candidatesMutex;
  forDiscs(covered, others, [&](std::size_t d) {
    std::vector<Candidate> files, found;
    std::string buffer;
    visit(d, [&](std::uint32_t block, std::uint32_t number, std::uint64_t bytes,
                 std::string_view name) {
      files.push_back({keyHash(keyName(name, ignoreCase, buffer), bytes),
                       static_cast<std::uint32_t>(d), number, block, 0});
    });
    // The bits asked ahead of their turn: the memory's latency overlapped.
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i + kAhead < files.size()) keys->several.prefetch(files[i + kAhead].hash);
      if (keys->several.has(files[i].hash)) found.push_back(files[i]);
    }
    std::lock_guard<std::mutex> guard(candidatesMutex);
    candidates.insert(candidates.end(), found.begin(), found.end());
  });
  live(others);
  keys.reset();

  // Only the hashes on two or more discs are read whole.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.hash != b.hash   ? a.hash < b.hash
           : a.disc != b.disc ? a.disc < b.disc
                              : a.number < b.number;
  });
  std::vector<Candidate> wanted;
  for (std::size_t i = 0, j; i < candidates.size(); i = j) {
    j = i + 1;
    bool several = false;
    while (j < candidates.size() && candidates[j].hash == candidates[i].hash) {
      several = several || candidates[j].disc != candidates[i].disc;
      ++j;
    }
    if (several)
      wanted.insert(wanted.end(), candidates.begin() + static_cast<std::ptrdiff_t>(i),
                    candidates.begin() + static_cast<std::ptrdiff_t>(j));
  }
  std::vector<Candidate>().swap(candidates);
  for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i].slot = static_cast<std::uint32_t>(i);

  // Each disc's wanted files, by number, read whole.
  std::vector<std::vector<Candidate>> byDisc(count);
  for (const Candidate& file : wanted) byDisc[file.disc].push_back(file);
  std::vector<std::optional<FileEntry>> entries(wanted.size());
  std::vector<std::size_t> coveredWanted, othersWanted;
  for (std::size_t d : covered)
    if (!byDisc[d].empty()) coveredWanted.push_back(d);
  for (std::size_t d : others)
    if (!byDisc[d].empty()) othersWanted.push_back(d);
  forDiscs(coveredWanted, othersWanted, [&](std::size_t d) {
    std::vector<Candidate>& files = byDisc[d];
    std::sort(files.begin(), files.end(),
              [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
    auto slotOf = [&](std::uint32_t number) -> const Candidate* {
      auto at =
          std::lower_bound(files.begin(), files.end(), number,
                           [](const Candidate& file, std::uint32_t n) { return file.number < n; });
      return at != files.end() && at->number == number ? &*at : nullptr;
    };
    if (places_[d]) {
      search::Blocks blocks(roaring_bitmap_create());
      for (const Candidate& file : files) roaring_bitmap_add(blocks.get(), file.block);
      index_->readFiles(
          *places_[d], blocks.get(),
          [&](std::uint32_t number) { return slotOf(number) != nullptr; },
          [&](const search::Record& record) {
            if (record.folder) return;
            if (const Candidate* file = slotOf(record.number)) entries[file->slot] = hitOf(record);
          });
      return;
    }
    readWhole(d, [&](FileEntry& entry) {
      if (entry.folder || !entry.bytes) return;
      if (const Candidate* file = slotOf(static_cast<std::uint32_t>(entry.record)))
        entries[file->slot] = std::move(entry);
    });
  });

  // The keys themselves: a hash shared by two keys is split again.
  std::map<std::string, DuplicateGroup<FileEntry>> byKey;
  for (const Candidate& file : wanted) {
    std::optional<FileEntry>& entry = entries[file.slot];
    if (!entry || !entry->bytes || skipped_[file.disc]) continue;
    std::string key = wholeDuplicateKey(entry->wholeName, *entry->bytes, ignoreCase);
    byKey[std::move(key)].emplace_back(file.disc, std::move(*entry));
  }
  std::vector<DuplicateGroup<FileEntry>> groups;
  for (auto& [key, files] : byKey) {
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second.record < b.second.record;
    });
    if (files.front().first != files.back().first) groups.push_back(std::move(files));
  }
  return groups;
}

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

std::vector<DuplicateGroup<FileEntry>> findDuplicates(const std::vector<const Disc*>& discs,
                                                      const Query& query,
                                                      CatalogueSearch& catalogue,
                                                      const DuplicateReading& reading) {
  if (query.kind() != Query::Kind::All || query.filters().any())
    return readTwice(discs, query, catalogue, reading);
  try {
    Passes passes(discs, query, catalogue, reading);
    return passes.run();
  } catch (const search::Damaged& error) {
    catalogue.dropIndex(error.what());
    return readTwice(discs, query, catalogue, reading);
  }
}

}  // namespace find
