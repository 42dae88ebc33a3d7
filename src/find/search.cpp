#include "find/search.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "find/catalogue_search.h"

namespace find {

namespace {

bool numeric(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// What makes two files the same for --duplicates.
std::string duplicateKey(const FileEntry& entry, bool ignoreCase) {
  size_t digits = entry.size.find_first_not_of('0');
  std::string size = digits == std::string::npos ? "0" : entry.size.substr(digits);
  return (ignoreCase ? foldCase(entry.name) : entry.name) + '\0' + size;
}

}  // namespace

SearchResult listFiles(const std::vector<Disc>& discs, const Query& query, CatalogueIndex& index,
                       Printer& printer, bool countOnly) {
  SearchResult result;
  if (!countOnly) printer.hitHeader();
  std::vector<FileEntry> hits;
  CatalogueSearch catalogue(index);
  for (const Disc& disc : discs) {
    hits.clear();
    if (catalogue.search(disc, query, hits) == SearchOutcome::Skipped) result.incomplete = true;
    result.found += static_cast<long>(hits.size());
    if (!countOnly)
      for (const FileEntry& entry : hits) printer.hit(disc, entry);
  }
  catalogue.finish();
  if (countOnly) printer.count(result.found);
  return result;
}

SearchResult listDuplicates(const std::vector<Disc>& discs, const Query& query,
                            CatalogueIndex& index, Printer& printer, bool countOnly) {
  SearchResult result;
  // First pass: on how many discs each name and size is, by a hash of the
  // key (small per file); the second pass compares the keys themselves.
  struct Seen {
    size_t lastDisc;
    unsigned discs;
  };
  std::unordered_map<size_t, Seen> seen;
  std::hash<std::string> hash;
  std::vector<FileEntry> hits;
  std::vector<SearchOutcome> outcomes;
  CatalogueSearch catalogue(index);
  for (size_t d = 0; d < discs.size(); ++d) {
    hits.clear();
    outcomes.push_back(catalogue.search(discs[d], query, hits));
    if (outcomes.back() == SearchOutcome::Skipped) result.incomplete = true;
    for (const FileEntry& entry : hits) {
      if (!numeric(entry.size)) continue;
      auto [place, added] =
          seen.try_emplace(hash(duplicateKey(entry, query.ignoreCase())), Seen{d, 1});
      if (!added && place->second.lastDisc != d) {
        place->second.lastDisc = d;
        ++place->second.discs;
      }
    }
  }
  using Group = std::vector<std::pair<const Disc*, FileEntry>>;
  std::map<std::string, Group> groups;
  for (size_t d = 0; d < discs.size(); ++d) {
    // Each list is read the way that worked the first time, so that its
    // warnings are not given twice.
    if (outcomes[d] == SearchOutcome::Skipped) continue;
    const Disc& disc = discs[d];
    hits.clear();
    catalogue.search(disc, query, hits, outcomes[d] == SearchOutcome::Indexed);
    for (FileEntry& entry : hits) {
      if (!numeric(entry.size)) continue;
      std::string key = duplicateKey(entry, query.ignoreCase());
      auto place = seen.find(hash(key));
      if (place == seen.end() || place->second.discs < 2) continue;
      groups[key].emplace_back(&disc, std::move(entry));
    }
  }
  seen.clear();
  catalogue.finish();
  if (!countOnly) printer.duplicateHeader();
  for (const auto& [key, files] : groups) {
    std::set<const Disc*> onDiscs;
    for (const auto& file : files) onDiscs.insert(file.first);
    if (onDiscs.size() < 2) continue;  // the hash joined two keys
    ++result.found;
    if (!countOnly) printer.duplicateGroup(result.found, files);
  }
  if (countOnly) printer.count(result.found);
  return result;
}

SearchResult summarise(const std::vector<Disc>& discs, CatalogueIndex& index, Printer& printer) {
  SearchResult result;
  printer.summaryHeader();
  Query all = Query::all();
  std::vector<FileEntry> hits;
  // A list without details is read through the search index when it
  // covers the list: the same records, from its compact store.
  CatalogueSearch catalogue(index);
  for (const Disc& disc : discs) {
    if (disc.details) {
      // Counted when the disc was indexed: exact, and with the directories
      // that hold no file.
      DiscSummary totals;
      totals.files = static_cast<long>(disc.details->totals.files);
      totals.directories = static_cast<long>(disc.details->totals.directories);
      totals.bytes = disc.details->totals.bytes;
      printer.summary(disc, totals);
      ++result.found;
      continue;
    }
    hits.clear();
    if (catalogue.search(disc, all, hits, false) == SearchOutcome::Skipped) {
      result.incomplete = true;
      continue;
    }
    DiscSummary totals;
    std::set<std::string> directories;
    for (const FileEntry& entry : hits) {
      ++totals.files;
      if (numeric(entry.size))
        totals.bytes += std::stoull(entry.size);
      else
        ++totals.unknownSizes;
      // Every directory on the way down to the file, the root not counted.
      // Of a path that may have been cut only the directories whose names
      // end in "\\" are whole; those below the cut are not seen.
      if (entry.pathCut) ++totals.cutPaths;
      for (size_t end = entry.path.find('\\', 1); end != std::string::npos;
           end = entry.path.find('\\', end + 1))
        directories.insert(entry.path.substr(0, end + 1));
    }
    totals.directories = static_cast<long>(directories.size());
    printer.summary(disc, totals);
    ++result.found;
  }
  catalogue.finish();
  return result;
}

}  // namespace find
