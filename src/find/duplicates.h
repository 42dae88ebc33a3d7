#pragma once
// The files that are on two or more discs: the same name and the same
// size. One grouping for every reader of the catalogue: cdindex-find
// --duplicates reads its lists for it, the browser view its snapshot.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace find {

// What makes two files the same: the name (letters folded when
// ignoreCase) and the size's digits, leading zeros taken off. A size that
// is not a number ("********") never makes a pair: its files are not
// given to the grouping at all.
std::string duplicateKey(std::string_view name, std::string_view sizeDigits, bool ignoreCase);

// One group: its files, each with the index of its disc, by disc then in
// the order the disc gave them.
template <typename Item>
using DuplicateGroup = std::vector<std::pair<std::size_t, Item>>;

// Groups, by key, the files whose key a file of another disc shares.
// read(disc, again, take) is called for each disc from 0 to discs - 1,
// then again (again true) for each; each time it calls take(key, item) for
// the disc's files. The first pass keeps only a hash of each key and the
// discs it was seen on, so that a file is held only when its key's hash is
// on two or more discs: memory in proportion to the duplicates, not to the
// catalogue.
template <typename Item>
std::vector<DuplicateGroup<Item>> groupDuplicates(
    std::size_t discs,
    const std::function<void(std::size_t disc, bool again,
                             const std::function<void(const std::string& key, Item item)>& take)>&
        read) {
  struct Seen {
    std::size_t lastDisc;
    unsigned discs;
  };
  std::unordered_map<std::size_t, Seen> seen;
  std::hash<std::string> hash;
  for (std::size_t d = 0; d < discs; ++d)
    read(d, false, [&](const std::string& key, Item) {
      auto [place, added] = seen.try_emplace(hash(key), Seen{d, 1});
      if (!added && place->second.lastDisc != d) {
        place->second.lastDisc = d;
        ++place->second.discs;
      }
    });
  std::map<std::string, DuplicateGroup<Item>> byKey;
  for (std::size_t d = 0; d < discs; ++d)
    read(d, true, [&](const std::string& key, Item item) {
      auto place = seen.find(hash(key));
      if (place != seen.end() && place->second.discs >= 2)
        byKey[key].emplace_back(d, std::move(item));
    });
  seen.clear();
  std::vector<DuplicateGroup<Item>> groups;
  for (auto& [key, files] : byKey) {
    std::size_t first = files.front().first;
    for (const auto& file : files)
      if (file.first != first) {
        groups.push_back(std::move(files));  // else the hash joined two keys
        break;
      }
  }
  return groups;
}

}  // namespace find
