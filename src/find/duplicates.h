#pragma once
// The files that are on two or more discs: the same name and the same
// size. One grouping for every reader of the catalogue: cdindex-find
// --duplicates reads its lists for it, the browser view its snapshot.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace find {

// What makes two files the same, for a list's stored values: the name
// (letters folded when ignoreCase) and the size's digits, leading zeros taken off. A size that
// is not a number ("********") never makes a pair: its files are not
// given to the grouping at all.
std::string duplicateKey(std::string_view name, std::string_view sizeDigits, bool ignoreCase);
// The same for a whole name (UTF-8, folded by platform::foldedUtf8 when
// ignoreCase) and a known size in bytes.
std::string wholeDuplicateKey(std::string_view name, std::uint64_t bytes, bool ignoreCase);

// One group: its files, each with the index of its disc, by disc then in
// the order the disc gave them.
template <typename Item>
using DuplicateGroup = std::vector<std::pair<std::size_t, Item>>;

// The hashes of the keys seen on two or more discs: each disc's hashes,
// each once, gathered in one array and sorted, a hash that is there twice
// came from two discs. Sorting once costs less than looking each key up in
// a table of every key (a cache miss each), and the array goes back to the
// system whole once the grouping has its answer.
class SeenKeys {
 public:
  void see(std::uint64_t hash) { disc_.push_back(hash); }
  // The disc's keys are all seen.
  void endDisc() {
    std::sort(disc_.begin(), disc_.end());
    disc_.erase(std::unique(disc_.begin(), disc_.end()), disc_.end());
    all_.insert(all_.end(), disc_.begin(), disc_.end());
    disc_.clear();
  }
  // Every disc is seen: only the hashes on two or more are kept.
  void endAll() {
    std::vector<std::uint64_t>().swap(disc_);
    std::sort(all_.begin(), all_.end());
    for (std::size_t i = 1; i < all_.size(); ++i)
      if (all_[i] == all_[i - 1] && (several_.empty() || several_.back() != all_[i]))
        several_.push_back(all_[i]);
    std::vector<std::uint64_t>().swap(all_);
  }
  bool several(std::uint64_t hash) const {
    return std::binary_search(several_.begin(), several_.end(), hash);
  }

 private:
  std::vector<std::uint64_t> disc_, all_, several_;
};

// Groups, by key, the files whose key a file of another disc shares.
// read(disc, again, take) is called for each disc from 0 to discs - 1,
// then again (again true) for each; each time it calls take(key, item) for
// the disc's files. The first pass keeps only a hash of each key
// (SeenKeys), so that a file is held only when its key's hash is on two or
// more discs: memory in proportion to the duplicates, and 8 bytes a key
// while the first pass runs.
template <typename Item>
std::vector<DuplicateGroup<Item>> groupDuplicates(
    std::size_t discs,
    const std::function<void(std::size_t disc, bool again,
                             const std::function<void(const std::string& key, Item item)>& take)>&
        read) {
  SeenKeys seen;
  std::hash<std::string> hash;
  for (std::size_t d = 0; d < discs; ++d) {
    read(d, false, [&](const std::string& key, Item) { seen.see(hash(key)); });
    seen.endDisc();
  }
  seen.endAll();
  std::map<std::string, DuplicateGroup<Item>> byKey;
  for (std::size_t d = 0; d < discs; ++d)
    read(d, true, [&](const std::string& key, Item item) {
      if (seen.several(hash(key))) byKey[key].emplace_back(d, std::move(item));
    });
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
