#include "web/queries.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "find/name_match.h"
#include "search/trigrams.h"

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

// Once this few rows are left, their names are compared sooner than they
// are looked up in the longer lists (each look-up a few cache misses).
constexpr size_t kFewRows = 32;

// The rows of a disc whose folded names may hold every trigram, in record
// order: the shortest list first, then kept where each other list has it,
// until few rows are left.
template <class Row>
std::vector<std::uint32_t> candidatesIn(const DiscFiles& disc, const std::vector<Row>& gramRows,
                                        const std::vector<std::uint32_t>& grams) {
  std::vector<std::pair<const Row*, const Row*>> lists;
  for (std::uint32_t gram : grams) {
    auto place = std::lower_bound(disc.gramKeys.begin(), disc.gramKeys.end(), gram);
    if (place == disc.gramKeys.end() || *place != gram) return {};
    size_t k = static_cast<size_t>(place - disc.gramKeys.begin());
    lists.emplace_back(gramRows.data() + disc.gramStart[k],
                       gramRows.data() + disc.gramStart[k + 1]);
  }
  std::sort(lists.begin(), lists.end(),
            [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
  std::vector<std::uint32_t> rows(lists.front().first, lists.front().second);
  auto before = [](Row listed, std::uint32_t row) { return std::uint32_t{listed} < row; };
  for (size_t l = 1; l < lists.size() && rows.size() > kFewRows; ++l) {
    const Row* from = lists[l].first;
    size_t kept = 0;
    for (std::uint32_t row : rows) {
      from = std::lower_bound(from, lists[l].second, row, before);
      if (from == lists[l].second) break;
      if (std::uint32_t{*from} == row) rows[kept++] = row;
    }
    rows.resize(kept);
  }
  return rows;
}

std::vector<std::uint32_t> candidates(const DiscFiles& disc,
                                      const std::vector<std::uint32_t>& grams) {
  return disc.smallRows() ? candidatesIn(disc, disc.gramRows16, grams)
                          : candidatesIn(disc, disc.gramRows, grams);
}

// The rows of a disc whose folded names hold two characters (folded for
// the index): those of the trigrams that begin or end with them, and the
// names too short for any trigram; in record order.
template <class Row>
std::vector<std::uint32_t> pairCandidatesIn(const DiscFiles& disc, const std::vector<Row>& gramRows,
                                            std::string_view pair) {
  auto first = static_cast<std::uint32_t>(static_cast<unsigned char>(pair[0]));
  auto second = static_cast<std::uint32_t>(static_cast<unsigned char>(pair[1]));
  std::vector<std::uint32_t> rows(disc.shortRows);
  auto add = [&](size_t k) {
    rows.insert(rows.end(), gramRows.begin() + disc.gramStart[k],
                gramRows.begin() + disc.gramStart[k + 1]);
  };
  // "XY?": one range of the sorted codes.
  std::uint32_t low = first << 16 | second << 8;
  for (auto place = std::lower_bound(disc.gramKeys.begin(), disc.gramKeys.end(), low);
       place != disc.gramKeys.end() && *place <= (low | 0xFF); ++place)
    add(static_cast<size_t>(place - disc.gramKeys.begin()));
  // "?XY": one look-up for each byte before.
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t code = byte << 16 | first << 8 | second;
    auto place = std::lower_bound(disc.gramKeys.begin(), disc.gramKeys.end(), code);
    if (place != disc.gramKeys.end() && *place == code)
      add(static_cast<size_t>(place - disc.gramKeys.begin()));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<std::uint32_t> pairCandidates(const DiscFiles& disc, std::string_view pair) {
  return disc.smallRows() ? pairCandidatesIn(disc, disc.gramRows16, pair)
                          : pairCandidatesIn(disc, disc.gramRows, pair);
}

// Each place in a blob where one of a few bytes stands, in order: the next
// place of each byte is found by memchr once the one before is passed.
class ByteFinder {
 public:
  ByteFinder(std::string_view blob, const std::vector<char>& bytes) : blob_(blob) {
    for (char byte : bytes) next_.push_back({byte, find(byte, 0)});
  }
  // The first place at or after from; blob.size() when there is none.
  size_t at(size_t from) {
    size_t best = blob_.size();
    for (auto& [byte, place] : next_) {
      if (place < from) place = find(byte, from);
      best = std::min(best, place);
    }
    return best;
  }

 private:
  size_t find(char byte, size_t from) const {
    const void* found =
        from < blob_.size() ? std::memchr(blob_.data() + from, byte, blob_.size() - from) : nullptr;
    return found ? static_cast<size_t>(static_cast<const char*>(found) - blob_.data())
                 : blob_.size();
  }
  std::string_view blob_;
  std::vector<std::pair<char, size_t>> next_;
};

}  // namespace

bool search(const Catalogue& catalogue, const SearchRequest& request, Clock::time_point deadline,
            SearchAnswer& answer, std::string& error) {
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
  // The query's literals narrow the search as they narrow cdindex-find's
  // through the search index; the trigrams here are of FILENAME alone. A
  // text too short for a trigram is found by its one or two bytes.
  std::vector<std::uint32_t> grams;
  std::string shortText;          // folded for the index
  std::vector<char> letterBytes;  // one byte: those that fold to it
  if (!query.overPath()) {
    grams = query.trigrams();
    if (request.kind == SearchKind::Contains && query.literals().size() == 1 &&
        query.literals()[0].size() < 3)
      shortText = query.literals()[0];
  }
  for (int byte = 1; byte < 256 && shortText.size() == 1; ++byte)
    if (static_cast<char>(search::foldForIndex(static_cast<unsigned char>(byte))) == shortText[0])
      letterBytes.push_back(static_cast<char>(byte));

  std::uint32_t sinceClock = 0;
  bool outOfTime = false;
  auto tick = [&] {
    if (++sinceClock < kClockEvery) return false;
    sinceClock = 0;
    outOfTime = Clock::now() > deadline;
    return outOfTime;
  };
  auto matches = [&](const DiscFiles& disc, std::uint32_t i) {
    const FileRow& row = disc.files[i];
    return query.matches(disc.nameOf(row), disc.dirs[row.dir]);
  };
  auto take = [&](const DiscView& view, std::uint32_t file) {
    if (answer.total >= request.offset && answer.hits.size() < request.limit)
      answer.hits.push_back({&view, file});
    ++answer.total;
  };
  // Counting stops at the bound once the rows asked for are there.
  size_t enough = std::max(request.offset + request.limit, request.countBound);
  auto full = [&] { return answer.total > enough; };
  for (const DiscView& view : catalogue.discs) {
    if (!request.disc.empty() && view.files->name != request.disc) continue;
    if (full()) {
      answer.counted = false;
      break;
    }
    if (outOfTime || Clock::now() > deadline) {
      outOfTime = true;
      break;
    }
    const DiscFiles& disc = *view.files;
    if (shortText.size() == 2) {
      for (std::uint32_t i : pairCandidates(disc, shortText)) {
        if (matches(disc, i)) take(view, i);
        if (tick() || full()) break;
      }
      continue;
    }
    if (shortText.size() == 1) {
      // Through the names blob at once for each byte that folds to the
      // letter, the rows followed along.
      const std::string& blob = disc.names;
      ByteFinder letters(blob, letterBytes);
      std::uint32_t row = 0;
      for (size_t from = 0; from < blob.size() && !full();) {
        size_t offset = letters.at(from);
        if (offset >= blob.size()) break;
        while (row + 1 < disc.files.size() && disc.files[row + 1].nameAt <= offset) ++row;
        if (matches(disc, row)) take(view, row);
        from = disc.files[row].nameAt + disc.files[row].nameLength + 1u;
        if (tick()) break;
      }
      continue;
    }
    if (!grams.empty()) {
      for (std::uint32_t i : candidates(disc, grams)) {
        if (matches(disc, i)) take(view, i);
        if (tick() || full()) break;
      }
      continue;
    }
    for (std::uint32_t i = 0; i < disc.files.size(); ++i) {
      if (matches(disc, i)) take(view, i);
      if (tick() || full()) break;
    }
  }
  answer.complete = !outOfTime;
  if (full()) answer.counted = false;
  return true;
}

bool folder(const DiscFiles& disc, const std::string& path, size_t offset, size_t limit,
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

const std::vector<DuplicateGroup>& duplicates(const Catalogue& catalogue) {
  std::call_once(catalogue.duplicatesOnce, [&catalogue] {
    auto list = std::make_shared<DuplicateList>();
    // What makes two files the same: the name, letters folded, and the
    // size; sizes that are not numbers never make a pair.
    auto keyOf = [](const DiscFiles& disc, const FileRow& row) {
      std::string key = find::foldCase(disc.nameOf(row));
      key += '\0';
      key += std::to_string(row.size());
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
