#include "find/search.h"

#include <functional>
#include <set>
#include <string>

#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "find/catalogue_duplicates.h"
#include "find/catalogue_search.h"
#include "find/search_ahead.h"
#include "layout/catalogue_layout.h"
#include "lists/whole_list.h"

namespace find {

namespace {

// Stops a reading once what it wanted is read.
struct EnoughRead {};

// The totals of the disc's root in its folders table, when the list has
// a folders table of its own.
std::optional<DiscSummary> rootTotals(const Disc& disc) {
  auto host = drives::hostPath(std::string(kFileListDirectory) + "\\" + disc.table);
  if (!host) return std::nullopt;
  std::optional<DiscSummary> totals;
  lists::ListReading reading;
  reading.folder = [&totals](const lists::Folder& folder) {
    if (folder.parent == 0 && !folder.partial) {
      DiscSummary root;
      root.files = static_cast<long>(folder.files);
      root.directories = static_cast<long>(folder.dirs);
      root.bytes = folder.bytes;
      totals = root;
    }
    throw EnoughRead();  // the root comes first
  };
  reading.entry = [](const lists::Entry&) { throw EnoughRead(); };
  try {
    lists::readWholeList(*host, reading);
  } catch (const EnoughRead&) {
  } catch (const MessageError&) {
    // Counted from the list, which gives its own warning.
    return std::nullopt;
  }
  return totals;
}

}  // namespace

void SummaryCount::add(const FileEntry& entry) {
  if (entry.folder) {
    directories_.insert(entry.wholePath + entry.wholeName + "/");
    return;
  }
  ++totals_.files;
  if (entry.bytes)
    totals_.bytes += *entry.bytes;
  else
    ++totals_.unknownSizes;
  // Every directory on the way down to the file, the root not counted. Of
  // a path that may have been cut only the directories whose names end in
  // "/" are whole; those below the cut are not seen.
  if (entry.pathCut) ++totals_.cutPaths;
  const std::string& path = entry.wholePath;
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1))
    directories_.insert(path.substr(0, end + 1));
}

DiscSummary SummaryCount::totals() const {
  DiscSummary totals = totals_;
  totals.directories = static_cast<long>(directories_.size());
  return totals;
}

SearchResult listFiles(const std::vector<Disc>& discs, const Query& query, CatalogueIndex& index,
                       Printer& printer, bool countOnly) {
  SearchResult result;
  if (!countOnly) printer.hitHeader();
  std::vector<FileEntry> hits;
  CatalogueSearch catalogue(index);
  {
    // The lists the index covers are read on two threads, the hits taken
    // in order here.
    SearchAhead ahead(discs, query, index);
    for (size_t d = 0; d < discs.size(); ++d) {
      if (ahead.search(d, catalogue, hits) == SearchOutcome::Skipped) result.incomplete = true;
      result.found += static_cast<long>(hits.size());
      if (!countOnly)
        for (const FileEntry& entry : hits) printer.hit(discs[d], entry);
    }
  }
  catalogue.finish();
  if (countOnly) printer.count(result.found);
  return result;
}

SearchResult listDuplicates(const std::vector<Disc>& discs, const Query& query,
                            CatalogueIndex& index, Printer& printer, bool countOnly) {
  SearchResult result;
  CatalogueSearch catalogue(index);
  std::vector<const Disc*> listed;
  listed.reserve(discs.size());
  for (const Disc& disc : discs) listed.push_back(&disc);
  DuplicateReading reading;
  reading.skipped = [&result](std::size_t) { result.incomplete = true; };
  DuplicateSet groups = findDuplicates(listed, query, catalogue, reading);
  catalogue.finish();
  if (!countOnly) printer.duplicateHeader();
  std::vector<std::pair<const Disc*, FileEntry>> files;
  if (countOnly) result.found = static_cast<long>(groups.size());
  // A page of groups read at a time: their files' blocks read together.
  constexpr size_t kPage = 1024;
  for (size_t first = 0; !countOnly && first < groups.size(); first += kPage)
    for (auto& group : groups.page(first, kPage)) {
      ++result.found;
      files.clear();
      for (auto& [d, entry] : group) files.emplace_back(&discs[d], std::move(entry));
      printer.duplicateGroup(result.found, files);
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
    // Counted by the batch check into the folders table: exact, with the
    // folders that hold no file and the sizes a list's field cannot hold.
    if (std::optional<DiscSummary> totals = rootTotals(disc)) {
      printer.summary(disc, *totals);
      ++result.found;
      continue;
    }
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
    SummaryCount count;
    for (const FileEntry& entry : hits) count.add(entry);
    DiscSummary totals = count.totals();
    printer.summary(disc, totals);
    ++result.found;
  }
  catalogue.finish();
  return result;
}

}  // namespace find
