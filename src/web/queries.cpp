/*
 * Answers the browser view's three questions over a catalogue snapshot: a paged search, one folder
 * of a disc's list, and paged groups of duplicate files. search turns the request into a
 * find::Query, then walks the snapshot's discs in order through a CatalogueSearch of its own,
 * keeping only the page's hits and counting the rest until a bound or the deadline stops it.
 * folder works from a ListRows already read and gives the folder, its way down from the root, its
 * subfolders with their largest children, and one page of its own files. The duplicate groups are
 * worked out once per snapshot under the snapshot's once-flag, and each page only slices them.
 */
#include "web/queries.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include "find/catalogue_duplicates.h"
#include "find/catalogue_search.h"
#include "find/name_match.h"

namespace web {

// The snapshot holds this through a shared_ptr (catalogue.duplicates), and duplicateCount sets it
// once.
struct DuplicateList {
  find::DuplicateSet set;
};

namespace {

// These are the characters that make a name a wildcard pattern; Prefix refuses them because it
// appends a '*' of its own.
bool hasWildcards(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// How often the clock is read while hits come.
constexpr std::uint32_t kClockEvery = 4096;

}  // namespace

bool makeQuery(const SearchRequest& request, find::Query& query, std::string& error) {
  switch (request.kind) {
    case SearchKind::Name:
      query = find::Query::forName(request.text, request.ignoreCase);
      break;
    case SearchKind::Prefix:
      if (hasWildcards(request.text)) {
        error = "a prefix has no wildcards (* ? [)";
        return false;
      }
      // A prefix is a name pattern with a trailing '*', so "READ" becomes "READ*".
      query = find::Query::forName(request.text + "*", request.ignoreCase);
      break;
    case SearchKind::Contains:
      query = find::Query::forContains(request.text, request.ignoreCase);
      break;
    case SearchKind::Glob:
      query = find::Query::forGlob(request.text, request.ignoreCase, request.overPath);
      break;
    case SearchKind::Regex:
      // Only the regex case can fail here, and it reports its compile error through error.
      if (!find::Query::forRegex(request.text, request.ignoreCase, request.overPath, query, error))
        return false;
      break;
  }
  return true;
}

bool search(const Catalogue& catalogue, bool trusted, const SearchRequest& request,
            Clock::time_point deadline, SearchAnswer& answer, std::string& error) {
  answer = SearchAnswer();
  find::Query query;
  if (!makeQuery(request, query, error)) return false;
  // The request's own reading of the shared index: its warnings are
  // cdindex-find's business, not every request's.
  const find::CatalogueState& state = *catalogue.state;
  find::CatalogueIndex index(state.index, std::string(), state.useIndex);
  find::CatalogueSearch reading(index, trusted);

  std::uint32_t sinceClock = 0;
  bool outOfTime = false;
  // Counting stops at the bound once the rows asked for are there.
  size_t enough = std::max(request.offset + request.limit, request.countBound);
  auto full = [&] { return answer.total > enough; };
  const DiscView* view = nullptr;
  // take is called for each match. It keeps the match only when it falls in [offset, offset +
  // limit), counts it, and returns false to stop the disc's search once counting passes enough or
  // the deadline has passed. The clock is read only once every kClockEvery matches.
  auto take = [&](find::FileEntry& entry) {
    if (answer.total >= request.offset && answer.hits.size() < request.limit)
      answer.hits.push_back({view, std::move(entry)});
    ++answer.total;
    if (full()) return false;
    if (++sinceClock >= kClockEvery) {
      sinceClock = 0;
      outOfTime = Clock::now() > deadline;
    }
    return !outOfTime;
  };
  // Only the page's rows are wanted whole: the matches around them are
  // counted.
  auto wanted = [&](size_t before) {
    size_t at = answer.total + before;
    return at >= request.offset && at - request.offset < request.limit;
  };
  for (const DiscView& disc : catalogue.discs) {
    if (!request.disc.empty() && disc.name != request.disc) continue;
    // Checked before each disc: once total has passed enough, any further disc could only add to a
    // total that is already a floor.
    if (full()) {
      answer.counted = false;
      break;
    }
    // The clock is read again before each disc, because take reads it only every kClockEvery hits
    // and a disc with few hits may never reach that.
    if (outOfTime || Clock::now() > deadline) {
      outOfTime = true;
      break;
    }
    // A disc the snapshot marks as skipped is passed over without being read, and a new Skipped
    // outcome marks it for later requests.
    if (catalogue.skipped(disc)) continue;
    view = &disc;
    if (reading.search(*disc.disc, query, take, true, wanted) == find::SearchOutcome::Skipped)
      catalogue.skip(disc);
  }
  answer.complete = !outOfTime;
  // counted can also turn false after the last disc, when that disc's hits alone pushed total past
  // enough.
  if (full()) answer.counted = false;
  return true;
}

namespace {

// Copies one folder's totals from the list into the answer's form; modified stays empty when the
// time is not known.
Folder folderOf(const ListRows& disc, std::uint32_t index) {
  const FolderRow& row = disc.folders[index];
  Folder folder;
  folder.name = std::string(disc.nameOf(row));
  folder.path = disc.pathOf(index);
  folder.files = static_cast<long>(row.files);
  folder.folders = static_cast<long>(row.directories);
  folder.bytes = row.bytes;
  folder.unknownSizes = static_cast<long>(row.unknownSizes);
  folder.cut = row.cut;
  folder.partial = row.partial;
  if (row.modifiedKnown) folder.modified = row.modified;
  return folder;
}

}  // namespace

bool folder(const ListRows& disc, std::string path, size_t offset, size_t limit,
            FolderAnswer& answer) {
  answer = FolderAnswer();
  // A path that starts with a backslash is the stored form, so "\DOCS\" becomes "/DOCS/" before
  // the lookup; a path with forward slashes is taken as it is.
  if (!path.empty() && path.front() == '\\') std::replace(path.begin(), path.end(), '\\', '/');
  std::uint32_t at = disc.folderAt(path);
  if (at == kNoFolder) return false;
  answer.here = folderOf(disc, at);
  // Follows parent links up to the root and then reverses them, so /DOCS/SUB/ gives "/", "/DOCS/",
  // "/DOCS/SUB/".
  for (std::uint32_t f = at; f != kNoFolder; f = disc.folders[f].parent)
    answer.parents.push_back(disc.pathOf(f));
  std::reverse(answer.parents.begin(), answer.parents.end());
  // Each child folder carries its own children, sorted largest by bytes first with ties broken by
  // name, then cut to kChildrenShown; the child folders themselves are sorted by name afterwards.
  for (std::uint32_t child = disc.folders[at].firstChild; child != kNoFolder;
       child = disc.folders[child].nextSibling) {
    Folder& shown = answer.folders.emplace_back(folderOf(disc, child));
    for (std::uint32_t inner = disc.folders[child].firstChild; inner != kNoFolder;
         inner = disc.folders[inner].nextSibling) {
      const FolderRow& row = disc.folders[inner];
      shown.children.push_back({std::string(disc.nameOf(row)), disc.pathOf(inner), row.bytes,
                                static_cast<long>(row.unknownSizes)});
    }
    std::sort(shown.children.begin(), shown.children.end(),
              [](const Subfolder& a, const Subfolder& b) {
                return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
              });
    if (shown.children.size() > kChildrenShown) shown.children.resize(kChildrenShown);
  }
  std::sort(answer.folders.begin(), answer.folders.end(),
            [](const Folder& a, const Folder& b) { return a.name < b.name; });
  // One linear pass over every file of the disc. Files directly in this folder are counted and
  // their known sizes summed, while files of unknown size are only counted. Only those at
  // positions offset .. offset + limit - 1 among them are kept, as file indices.
  for (std::uint32_t i = 0; i < disc.files.size(); ++i) {
    const FileRow& row = disc.files[i];
    if (row.folder != at) continue;
    if (answer.totalFiles >= offset && answer.files.size() < limit) answer.files.push_back(i);
    ++answer.totalFiles;
    if (row.sizeKnown)
      answer.bytes += row.size.get();
    else
      ++answer.unknownSizes;
  }
  return true;
}

namespace {

std::atomic<std::uint64_t> groupings{0};

}  // namespace

size_t duplicateCount(const Catalogue& catalogue) {
  // call_once runs the grouping once per snapshot even when several requests ask at once; the
  // other callers wait for it and then read the result.
  std::call_once(catalogue.duplicatesOnce, [&catalogue] {
    ++groupings;
    auto list = std::make_shared<DuplicateList>();
    const find::CatalogueState& state = *catalogue.state;
    find::CatalogueIndex index(state.index, std::string(), state.useIndex);
    find::CatalogueSearch reading(index, false);
    std::vector<const find::Disc*> discs;
    discs.reserve(catalogue.discs.size());
    for (const DiscView& view : catalogue.discs) discs.push_back(view.disc);
    find::DuplicateReading passing;
    // Both callbacks tie the grouping to the snapshot's skip marks by disc position, and discs is
    // built in the same order as catalogue.discs.
    passing.passOver = [&catalogue](std::size_t d) {
      return catalogue.skipped(catalogue.discs[d]);
    };
    passing.skipped = [&catalogue](std::size_t d) { catalogue.skip(catalogue.discs[d]); };
    // Letters in either case, as the browser's searches. The set reads
    // from the snapshot's index, which the snapshot keeps open.
    list->set = find::findDuplicates(discs, find::Query::all(), reading, passing);
    catalogue.duplicates = list;
    // The passes' reading freed far more than the groups keep: given back
    // to the system, not kept by the allocator for a later peak.
    ::malloc_trim(0);
  });
  return catalogue.duplicates->set.size();
}

std::vector<DuplicateGroup> duplicatePage(const Catalogue& catalogue, size_t offset, size_t limit) {
  // Makes sure the groups exist before they are paged.
  duplicateCount(catalogue);
  std::vector<DuplicateGroup> page;
  for (auto& group : catalogue.duplicates->set.page(offset, limit)) {
    DuplicateGroup& made = page.emplace_back();
    made.files.reserve(group.size());
    // Each disc index d becomes a pointer into the snapshot's discs, so the hits are valid only
    // while the snapshot lives.
    for (auto& [d, entry] : group) made.files.push_back({&catalogue.discs[d], std::move(entry)});
  }
  return page;
}

// Counts grouping runs across all snapshots, which lets a check see that paging did not group the
// files again.
std::uint64_t duplicateGroupings() {
  return groupings.load();
}

}  // namespace web
