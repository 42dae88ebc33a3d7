#include "web/queries.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include "find/catalogue_search.h"
#include "find/duplicates.h"
#include "find/name_match.h"

namespace web {

struct DuplicateList {
  std::vector<DuplicateGroup> groups;
};

namespace {

bool hasWildcards(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// How often the clock is read while hits come.
constexpr std::uint32_t kClockEvery = 4096;

}  // namespace

bool search(const Catalogue& catalogue, bool trusted, const SearchRequest& request,
            Clock::time_point deadline, SearchAnswer& answer, std::string& error) {
  answer = SearchAnswer();
  find::Query query;
  switch (request.kind) {
    case SearchKind::Name:
      query = find::Query::forName(request.text, request.ignoreCase);
      break;
    case SearchKind::Prefix:
      if (hasWildcards(request.text)) {
        error = "a prefix has no wildcards (* ? [)";
        return false;
      }
      query = find::Query::forName(request.text + "*", request.ignoreCase);
      break;
    case SearchKind::Contains:
      query = find::Query::forContains(request.text, request.ignoreCase);
      break;
    case SearchKind::Glob:
      query = find::Query::forGlob(request.text, request.ignoreCase, request.overPath);
      break;
    case SearchKind::Regex:
      if (!find::Query::forRegex(request.text, request.ignoreCase, request.overPath, query, error))
        return false;
      break;
  }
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
    if (full()) {
      answer.counted = false;
      break;
    }
    if (outOfTime || Clock::now() > deadline) {
      outOfTime = true;
      break;
    }
    if (catalogue.skipped(disc)) continue;
    view = &disc;
    if (reading.search(*disc.disc, query, take, true, wanted) == find::SearchOutcome::Skipped)
      catalogue.skip(disc);
  }
  answer.complete = !outOfTime;
  if (full()) answer.counted = false;
  return true;
}

bool folder(const ListRows& disc, const std::string& path, size_t offset, size_t limit,
            FolderAnswer& answer) {
  answer = FolderAnswer();
  if (path.empty() || path.front() != '\\' || path.back() != '\\') return false;
  // Per directory of the list: the subfolder of path it lies in (or -1 for
  // path itself, -2 outside). A path cut inside a name ("\DOCS\LONGNA")
  // is taken as that folder ("\DOCS\LONGNA\"), marked cut.
  std::vector<long> under(disc.dirs.size(), -2);
  std::map<std::string, size_t> byName;
  bool known = path == "\\";
  for (size_t d = 0; d < disc.dirs.size(); ++d) {
    std::string dir = disc.dirs[d];
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    bool cut = d < disc.dirCut.size() && disc.dirCut[d];
    if (dir.size() < path.size() || dir.compare(0, path.size(), path) != 0) continue;
    known = true;
    if (dir.size() == path.size()) {
      under[d] = -1;
      if (cut) answer.cut = true;
      continue;
    }
    size_t end = dir.find('\\', path.size());
    std::string name = dir.substr(path.size(), end - path.size());
    auto [place, added] = byName.try_emplace(name, answer.folders.size());
    if (added) answer.folders.push_back({name, dir.substr(0, end + 1), 0, 0, 0, 0, false, {}});
    if (cut && end + 1 == dir.size()) answer.folders[place->second].cut = true;
    under[d] = static_cast<long>(place->second);
  }
  if (!known) return false;
  // Folders below each subfolder: the distinct directories beneath it; and
  // per directory, the subfolder's own folder it lies in (-1: none).
  std::vector<std::vector<std::string>> below(answer.folders.size());
  std::vector<long> second(disc.dirs.size(), -1);
  std::vector<std::map<std::string, size_t>> childByName(answer.folders.size());
  for (size_t d = 0; d < disc.dirs.size(); ++d) {
    if (under[d] < 0) continue;
    Folder& f = answer.folders[static_cast<size_t>(under[d])];
    std::string dir = disc.dirs[d];
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    if (dir.size() > f.path.size()) {
      size_t end = dir.find('\\', f.path.size());
      std::string name = dir.substr(f.path.size(), end - f.path.size());
      auto [place, added] =
          childByName[static_cast<size_t>(under[d])].try_emplace(name, f.children.size());
      if (added) f.children.push_back({name, dir.substr(0, end + 1)});
      second[d] = static_cast<long>(place->second);
    }
    for (size_t end = dir.find('\\', f.path.size()); end != std::string::npos;
         end = dir.find('\\', end + 1))
      below[static_cast<size_t>(under[d])].push_back(dir.substr(0, end + 1));
  }
  for (size_t f = 0; f < below.size(); ++f) {
    std::sort(below[f].begin(), below[f].end());
    answer.folders[f].folders = std::unique(below[f].begin(), below[f].end()) - below[f].begin();
  }
  for (std::uint32_t i = 0; i < disc.files.size(); ++i) {
    const FileRow& row = disc.files[i];
    long place = under[row.dir];
    if (place == -2) continue;
    if (place == -1) {
      if (answer.totalFiles >= offset && answer.files.size() < limit) answer.files.push_back(i);
      ++answer.totalFiles;
      answer.bytes += row.size();
      continue;
    }
    Folder& f = answer.folders[static_cast<size_t>(place)];
    ++f.files;
    Subfolder* child =
        second[row.dir] < 0 ? nullptr : &f.children[static_cast<size_t>(second[row.dir])];
    if (row.sizeKnown) {
      f.bytes += row.size();
      if (child) child->bytes += row.size();
    } else {
      ++f.unknownSizes;
      if (child) ++child->unknownSizes;
    }
  }
  for (Folder& f : answer.folders) {
    std::sort(f.children.begin(), f.children.end(), [](const Subfolder& a, const Subfolder& b) {
      return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
    });
    if (f.children.size() > kChildrenShown) f.children.resize(kChildrenShown);
  }
  std::sort(answer.folders.begin(), answer.folders.end(),
            [](const Folder& a, const Folder& b) { return a.name < b.name; });
  return true;
}

namespace {

std::atomic<std::uint64_t> groupings{0};

}  // namespace

const std::vector<DuplicateGroup>& duplicates(const Catalogue& catalogue) {
  std::call_once(catalogue.duplicatesOnce, [&catalogue] {
    ++groupings;
    auto list = std::make_shared<DuplicateList>();
    const find::CatalogueState& state = *catalogue.state;
    find::CatalogueIndex index(state.index, std::string(), state.useIndex);
    find::CatalogueSearch reading(index, false);
    const find::Query all = find::Query::all();
    // Letters in either case, as the browser's searches. The first pass
    // wants the keys alone.
    auto groups = find::groupDuplicates<find::FileEntry>(
        catalogue.discs.size(),
        [&](std::size_t d, bool again,
            const std::function<void(const std::string&, find::FileEntry)>& take) {
          const DiscView& disc = catalogue.discs[d];
          if (catalogue.skipped(disc)) return;
          auto outcome = reading.search(*disc.disc, all, [&](find::FileEntry& entry) {
            // Files of a known size, as cdindex-find --duplicates groups them.
            if (!entry.folder && entry.bytes) {
              std::string key = find::wholeDuplicateKey(entry.wholeName, *entry.bytes, true);
              take(key, again ? std::move(entry) : find::FileEntry());
            }
            return true;
          });
          if (outcome == find::SearchOutcome::Skipped) catalogue.skip(disc);
        });
    list->groups.reserve(groups.size());
    for (auto& group : groups) {
      DuplicateGroup& made = list->groups.emplace_back();
      made.files.reserve(group.size());
      for (auto& [d, entry] : group) made.files.push_back({&catalogue.discs[d], std::move(entry)});
    }
    catalogue.duplicates = list;
    groups.clear();
    groups.shrink_to_fit();
    // The two passes' reading freed far more than the groups keep: given
    // back to the system, not kept by the allocator for a later peak.
    ::malloc_trim(0);
  });
  return catalogue.duplicates->groups;
}

std::uint64_t duplicateGroupings() {
  return groupings.load();
}

}  // namespace web
