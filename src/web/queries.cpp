#include "web/queries.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "find/name_match.h"
#include "platform/cp437.h"

namespace web {

struct DuplicateList {
  std::vector<DuplicateGroup> groups;
};

namespace {

bool hasWildcards(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// How often the clock is read while scanning.
constexpr std::uint32_t kClockEvery = 4096;

// Every file of one disc whose name holds the needle, through the disc's
// names blob (folded when letters match in either case).
void containing(const DiscView& view, const std::string& needle, bool ignoreCase,
                const std::function<void(std::uint32_t)>& take) {
  const DiscFiles& disc = *view.files;
  const std::string& blob = ignoreCase ? disc.folded : disc.names;
  if (needle.empty()) {
    for (std::uint32_t i = 0; i < disc.files.size(); ++i) take(i);
    return;
  }
  size_t from = 0;
  while (from < blob.size()) {
    const void* at = ::memmem(blob.data() + from, blob.size() - from, needle.data(), needle.size());
    if (!at) return;
    size_t offset = static_cast<size_t>(static_cast<const char*>(at) - blob.data());
    // The file whose name holds the offset: the last one starting at or before it.
    auto row = std::upper_bound(disc.files.begin(), disc.files.end(), offset,
                                [](size_t o, const FileRow& r) { return o < r.nameAt; });
    --row;
    take(static_cast<std::uint32_t>(row - disc.files.begin()));
    from = row->nameAt + row->nameLength + 1u;
  }
}

}  // namespace

bool search(const Catalogue& catalogue, const SearchRequest& request, Clock::time_point deadline,
            SearchAnswer& answer, std::string& error) {
  answer = SearchAnswer();
  find::Query query;
  std::string needle;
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
      needle = platform::utf8ToCp437(request.text);
      if (needle.find('\0') != std::string::npos) return true;  // no name holds one
      if (request.ignoreCase) needle = find::foldCase(needle);
      break;
    case SearchKind::Glob:
      query = find::Query::forGlob(request.text, request.ignoreCase, request.overPath);
      break;
    case SearchKind::Regex:
      if (!find::Query::forRegex(request.text, request.ignoreCase, request.overPath, query, error))
        return false;
      break;
  }
  std::uint32_t sinceClock = 0;
  auto take = [&](const DiscView& view, std::uint32_t file) {
    if (answer.total >= request.offset && answer.hits.size() < request.limit)
      answer.hits.push_back({&view, file});
    ++answer.total;
  };
  for (const DiscView& view : catalogue.discs) {
    if (!request.disc.empty() && view.files->name != request.disc) continue;
    if (Clock::now() > deadline) {
      answer.complete = false;
      break;
    }
    const DiscFiles& disc = *view.files;
    if (request.kind == SearchKind::Contains) {
      containing(view, needle, request.ignoreCase, [&](std::uint32_t f) { take(view, f); });
      continue;
    }
    for (std::uint32_t i = 0; i < disc.files.size(); ++i) {
      const FileRow& row = disc.files[i];
      if (query.matches(disc.nameOf(row), disc.dirs[row.dir])) take(view, i);
      if (++sinceClock == kClockEvery) {
        sinceClock = 0;
        if (Clock::now() > deadline) {
          answer.complete = false;
          return true;
        }
      }
    }
  }
  return true;
}

bool folder(const DiscFiles& disc, const std::string& path, size_t offset, size_t limit,
            FolderAnswer& answer) {
  answer = FolderAnswer();
  if (path.empty() || path.front() != '\\' || path.back() != '\\') return false;
  // Per directory of the list: the subfolder of path it lies in (or -1 for
  // path itself, -2 outside).
  std::vector<long> under(disc.dirs.size(), -2);
  std::map<std::string, size_t> byName;
  bool known = path == "\\";
  for (size_t d = 0; d < disc.dirs.size(); ++d) {
    const std::string& dir = disc.dirs[d];
    if (dir.size() < path.size() || dir.compare(0, path.size(), path) != 0) continue;
    known = true;
    if (dir.size() == path.size()) {
      under[d] = -1;
      continue;
    }
    size_t end = dir.find('\\', path.size());
    std::string name = dir.substr(path.size(), end - path.size());
    auto [place, added] = byName.try_emplace(name, answer.folders.size());
    if (added) answer.folders.push_back({name, dir.substr(0, end + 1)});
    under[d] = static_cast<long>(place->second);
  }
  if (!known) return false;
  // Folders below each subfolder: the distinct directories beneath it.
  std::vector<std::vector<std::string>> below(answer.folders.size());
  for (size_t d = 0; d < disc.dirs.size(); ++d) {
    if (under[d] < 0) continue;
    Folder& f = answer.folders[static_cast<size_t>(under[d])];
    for (size_t end = disc.dirs[d].find('\\', f.path.size()); end != std::string::npos;
         end = disc.dirs[d].find('\\', end + 1))
      below[static_cast<size_t>(under[d])].push_back(disc.dirs[d].substr(0, end + 1));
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
      answer.bytes += row.size;
      continue;
    }
    Folder& f = answer.folders[static_cast<size_t>(place)];
    ++f.files;
    if (row.sizeKnown)
      f.bytes += row.size;
    else
      ++f.unknownSizes;
  }
  std::sort(answer.folders.begin(), answer.folders.end(),
            [](const Folder& a, const Folder& b) { return a.name < b.name; });
  return true;
}

const std::vector<DuplicateGroup>& duplicates(const Catalogue& catalogue) {
  std::call_once(catalogue.duplicatesOnce, [&catalogue] {
    auto list = std::make_shared<DuplicateList>();
    // What makes two files the same: the name, letters folded, and the
    // size; sizes that are not numbers never make a pair.
    auto keyOf = [](const DiscFiles& disc, const FileRow& row) {
      std::string key(disc.folded, row.nameAt, row.nameLength);
      key += '\0';
      key += std::to_string(row.size);
      return key;
    };
    // First pass: on how many discs each key's hash is; the second pass
    // groups the keys themselves.
    struct Seen {
      size_t lastDisc;
      unsigned discs;
    };
    std::unordered_map<size_t, Seen> seen;
    std::hash<std::string> hash;
    for (size_t d = 0; d < catalogue.discs.size(); ++d) {
      const DiscFiles& disc = *catalogue.discs[d].files;
      for (const FileRow& row : disc.files) {
        if (!row.sizeKnown) continue;
        auto [place, added] = seen.try_emplace(hash(keyOf(disc, row)), Seen{d, 1});
        if (!added && place->second.lastDisc != d) {
          place->second.lastDisc = d;
          ++place->second.discs;
        }
      }
    }
    std::map<std::string, std::vector<Hit>> groups;
    for (size_t d = 0; d < catalogue.discs.size(); ++d) {
      const DiscFiles& disc = *catalogue.discs[d].files;
      for (std::uint32_t i = 0; i < disc.files.size(); ++i) {
        const FileRow& row = disc.files[i];
        if (!row.sizeKnown) continue;
        std::string key = keyOf(disc, row);
        auto place = seen.find(hash(key));
        if (place == seen.end() || place->second.discs < 2) continue;
        groups[key].push_back({&catalogue.discs[d], i});
      }
    }
    for (auto& [key, files] : groups) {
      const DiscView* first = files.front().disc;
      bool several = std::any_of(files.begin(), files.end(),
                                 [first](const Hit& h) { return h.disc != first; });
      if (several) list->groups.push_back({std::move(files)});  // else the hash joined two keys
    }
    catalogue.duplicates = list;
  });
  return catalogue.duplicates->groups;
}

}  // namespace web
