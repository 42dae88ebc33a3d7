/*
 * Searches the catalogue's file lists disc by disc, reading a list from the search index where the
 * index covers it and from its table otherwise. CatalogueIndex opens the index at most once, on
 * first use, warns at most once when there is none, and forgets it after damage. CatalogueSearch
 * keeps each segment's candidate blocks for the query's trigrams across lists, and gathers the
 * lists the index does not cover for one warning in finish. IndexedRead works from a narrowing
 * made beforehand for every segment and never drops the index. searchCatalogue pages the hits over
 * all discs, and updateSearchIndex brings the index up to date and reports what changed.
 */
#include "find/catalogue_search.h"

#include <algorithm>
#include <cstdio>

#include "drives/dos_path.h"
#include "layout/catalogue_layout.h"
#include "platform/cp437.h"
#include "search/search_index.h"
#include "search/trigrams.h"

namespace find {

namespace {

// The list's name as its directory, and so the search index, holds it: the
// table's name is code page 437, the same bytes while it is ASCII.
std::string hostListName(const std::string& table) {
  // A name whose bytes are all below 0x80, such as "CD000042", comes back unchanged; any other is
  // converted from code page 437 to UTF-8.
  bool ascii = std::all_of(table.begin(), table.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? table : platform::cp437ToUtf8(table);
}

std::string listDirectoryHost() {
  // When the DOS path has no host path, the DOS path itself is used.
  auto host = drives::hostPath(kFileListDirectory);
  return host ? *host : std::string(kFileListDirectory);
}

// The list read from its table (searchFileList), its hits handed to take.
SearchOutcome readWhole(const Disc& disc, const Query& query, bool useTableIndex,
                        const CatalogueSearch::Take& take) {
  std::vector<FileEntry> hits;
  // Every hit is gathered before take sees any; take returning false stops the handing on, but the
  // outcome is still returned.
  SearchOutcome outcome = searchFileList(disc, query, useTableIndex, hits);
  for (FileEntry& entry : hits)
    if (!take(entry)) break;
  return outcome;
}

// The hits of a list the index covers, read from it: files first, then
// folders by their record in the folders table, as a list read whole gives
// them. Throws search::Damaged.
void readCovered(const search::Index& index, const search::Index::Place& place,
                 const roaring_bitmap_t* blocks, const Query& query,
                 const CatalogueSearch::Wanted& wanted, std::vector<FileEntry>& hits) {
  // Folders are held apart and appended after the files, sorted by record; the stable sort keeps
  // the index's order among equal records.
  std::vector<FileEntry> folders;
  // Matched on the whole values first: the suite's columns are made for
  // the hits alone.
  auto matches = [&query](const search::Record& record) { return recordMatches(query, record); };
  // A hit at a position wanted refuses keeps only its record number, so positions still count up
  // without the whole entry being built.
  auto gather = [&](const search::Record& record) {
    if (record.folder)
      folders.push_back(hitOf(record));
    else if (wanted && !wanted(hits.size()))
      hits.emplace_back().record = record.number;
    else
      hits.push_back(hitOf(record));
  };
  index.read(place, blocks, gather, matches);
  // After this sort, folders come in folder-table order whatever order the index's blocks yielded
  // them in.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.record < b.record; });
  for (FileEntry& folder : folders) {
    // Folder positions continue after the files, so wanted judges each folder by its place in the
    // combined list.
    if (wanted && !wanted(hits.size())) {
      hits.emplace_back().record = folder.record;
      continue;
    }
    hits.push_back(std::move(folder));
  }
}

}  // namespace

std::shared_ptr<const search::Index> openSearchIndex(std::string& warning) {
  auto index = std::make_shared<search::Index>();
  std::string why;
  // On failure, absent() tells a missing index (the first warning) from an unreadable one (the
  // second, with its reason).
  if (index->open(listDirectoryHost(), why)) return index;
  if (index->absent())
    warning =
        "no search index yet; reading every file list (cdindex-find --update-index makes one)";
  else
    warning = "search index not used (" + why +
              "); reading every file list (cdindex-find --update-index rebuilds it)";
  return nullptr;
}

CatalogueIndex::CatalogueIndex(bool use) : use_(use) {}

CatalogueIndex::CatalogueIndex(std::shared_ptr<const search::Index> index, std::string warning,
                               bool use)
    : use_(use), opened_(true), index_(std::move(index)), warning_(std::move(warning)) {
  // An index handed in while use is false is released, so get returns null.
  if (!use_) index_.reset();
}

CatalogueIndex::~CatalogueIndex() = default;

const search::Index* CatalogueIndex::get() {
  // The index is opened only on the first call; later calls return the same pointer, null
  // included, and a failure's reason waits in warning_.
  if (!opened_) {
    opened_ = true;
    if (!use_) return nullptr;
    std::string why;
    index_ = openSearchIndex(why);
    if (!index_) warning_ = why;
  }
  return index_.get();
}

void CatalogueIndex::warnIfNone() {
  // warned_ is set after the first call whether or not anything was said, so this warns at most
  // once.
  if (get() == nullptr && !warned_ && !warning_.empty()) warn(warning_);
  warned_ = true;
}

void CatalogueIndex::drop(const std::string& why) {
  // Clearing warning_ and setting warned_ keeps warnIfNone quiet; this message stands in for its
  // warning.
  index_.reset();
  warning_.clear();
  warned_ = true;
  warn("search index not used (" + why +
       "); reading the file lists (cdindex-find --update-index rebuilds it)");
}

// This constructor owns its CatalogueIndex; the other borrows one, which must outlive the search.
CatalogueSearch::CatalogueSearch(bool useIndex, bool trustListing)
    : owned_(std::make_unique<CatalogueIndex>(useIndex)),
      index_(*owned_),
      trustListing_(trustListing) {}

CatalogueSearch::CatalogueSearch(CatalogueIndex& index, bool trustListing)
    : index_(index), trustListing_(trustListing) {}

CatalogueSearch::~CatalogueSearch() = default;

SearchOutcome CatalogueSearch::search(const Disc& disc, const Query& query,
                                      std::vector<FileEntry>& hits, bool useTableIndex) {
  return search(
      disc, query,
      [&hits](FileEntry& entry) {
        hits.push_back(std::move(entry));
        return true;
      },
      useTableIndex);
}

SearchOutcome CatalogueSearch::search(const Disc& disc, const Query& query, const Take& take,
                                      bool useTableIndex, const Wanted& wanted) {
  index_.warnIfNone();
  if (const search::Index* index = index_.get()) {
    // The list's stamp goes to covering only when the disc was stamped and the listing is trusted;
    // otherwise a null stamp is passed.
    auto place =
        index->covering(hostListName(disc.table),
                        disc.stamped && trustListing_ ? &disc.listStamp : nullptr, disc.listedAt);
    if (place) {
      // The hits are handed on only once the list is read whole: a damage
      // found midway leaves the list to be read from its table.
      std::vector<FileEntry> hits;
      try {
        // The candidates are rebuilt when the query's trigrams or the segment count changed. Each
        // segment is then narrowed on its first list only, so ten lists in one segment narrow it
        // once.
        if (trigrams_ != query.trigrams() || candidates_.size() != index->segmentCount()) {
          trigrams_ = query.trigrams();
          candidates_.clear();
          candidates_.resize(index->segmentCount());
          narrowed_.assign(index->segmentCount(), false);
        }
        if (!narrowed_.at(place->segment)) {
          candidates_[place->segment] = index->candidates(place->segment, trigrams_);
          narrowed_[place->segment] = true;
        }
        readCovered(*index, *place, candidates_[place->segment].get(), query, wanted, hits);
      } catch (const search::Damaged& error) {
        candidates_.clear();
        index_.drop(error.what());
        return readWhole(disc, query, useTableIndex && index_.used(), take);
      }
      for (FileEntry& entry : hits)
        if (!take(entry)) break;
      return SearchOutcome::Indexed;
    }
    // A set keyed by table name, so a list met twice counts once in finish.
    uncovered_.insert(disc.table);
  }
  return readWhole(disc, query, useTableIndex && index_.used(), take);
}

// Checks coverage as search does, without reading anything; null when there is no index or the
// list is not covered.
std::optional<search::Index::Place> CatalogueSearch::place(const Disc& disc) {
  index_.warnIfNone();
  const search::Index* index = index_.get();
  if (index == nullptr) return std::nullopt;
  auto place =
      index->covering(hostListName(disc.table),
                      disc.stamped && trustListing_ ? &disc.listStamp : nullptr, disc.listedAt);
  if (!place) uncovered_.insert(disc.table);
  return place;
}

void CatalogueSearch::dropIndex(const std::string& why) {
  candidates_.clear();
  index_.drop(why);
}

void CatalogueSearch::finish() {
  // Said only while an index is still held: after a drop, no count of uncovered lists is given.
  if (index_.get() != nullptr && !uncovered_.empty()) {
    size_t count = uncovered_.size();
    warn("the search index does not cover " + std::to_string(count) + " file list" +
         (count == 1 ? "" : "s") +
         " (new or changed since); read in full (cdindex-find --update-index adds them)");
    uncovered_.clear();
  }
}

std::shared_ptr<const IndexedRead::Narrowed> IndexedRead::narrow(const search::Index& index,
                                                                 const Query& query) {
  auto narrowed = std::make_shared<Narrowed>();
  // Every segment is narrowed up front, unlike CatalogueSearch's narrowing on demand.
  for (size_t segment = 0; segment < index.segmentCount(); ++segment)
    narrowed->push_back(index.candidates(segment, query.trigrams()));
  return narrowed;
}

IndexedRead::IndexedRead(const search::Index& index, const Query& query, const Narrowed& narrowed)
    : index_(index), query_(query), narrowed_(narrowed) {}

IndexedRead::~IndexedRead() = default;

bool IndexedRead::read(const Disc& disc, std::vector<FileEntry>& hits) {
  hits.clear();
  try {
    // Here the stamp is passed whenever the disc was stamped; there is no trustListing check.
    auto place = index_.covering(hostListName(disc.table), disc.stamped ? &disc.listStamp : nullptr,
                                 disc.listedAt);
    if (!place) return false;
    readCovered(index_, *place, narrowed_.at(place->segment).get(), query_, nullptr, hits);
    return true;
  } catch (const search::Damaged&) {
    hits.clear();
    return false;
  }
}

CataloguePage searchCatalogue(const std::vector<Disc>& discs, const Query& query, size_t offset,
                              size_t limit, bool useIndex) {
  CataloguePage page;
  CatalogueSearch catalogue(useIndex, false);
  std::vector<FileEntry> hits;
  for (const Disc& disc : discs) {
    hits.clear();
    // A skipped list marks the page incomplete, but the later discs are still searched.
    if (catalogue.search(disc, query, hits) == SearchOutcome::Skipped) page.incomplete = true;
    for (FileEntry& entry : hits) {
      // total counts every hit on every disc; only positions offset to offset + limit - 1 are
      // kept. With offset 20 and limit 10, positions 20..29 are kept. Writing position - offset <
      // limit avoids overflowing offset + limit.
      size_t position = static_cast<size_t>(page.total++);
      if (position >= offset && position - offset < limit)
        page.hits.push_back({&disc, std::move(entry)});
    }
  }
  catalogue.finish();
  return page;
}

bool updateSearchIndex() {
  search::UpdateReport report;
  std::string why;
  if (!search::updateIndex(listDirectoryHost(), 60000, report, why)) {
    warn("the search index cannot be brought up to date: " + why);
    return false;
  }
  if (!report.notice.empty()) std::printf("%s\n", report.notice.c_str());
  // Each list the update left out is named under DISKINFO, since searches read those lists in
  // full.
  for (const std::string& line : report.notIndexed)
    warn("DISKINFO/" + line + "; not in the search index (searches read it in full)");
  std::printf("Search index: %zu file list%s added, %zu dropped, %llu records in %zu segment%s.\n",
              report.added, report.added == 1 ? "" : "s", report.dropped,
              static_cast<unsigned long long>(report.records), report.segments,
              report.segments == 1 ? "" : "s");
  return true;
}

}  // namespace find
