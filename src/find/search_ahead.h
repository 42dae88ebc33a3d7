#pragma once
// A search over every disc answered on two threads: a helper reads the
// lists the search index covers ahead of the search (IndexedRead), whose
// own thread takes each disc's hits in order, searching itself whatever
// the helper could not answer (a list not covered, damage) and every list
// once the index has been dropped. The hits and every warning are those of
// a search on one thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "find/catalogue_search.h"

namespace find {

class SearchAhead {
 public:
  // A search that reads fewer candidate blocks than this (a miss, a rare
  // name) is over sooner than a second thread would help.
  static constexpr std::uint64_t kFewBlocks = 256;

  // discs, query and index must outlive this.
  SearchAhead(const std::vector<Disc>& discs, const Query& query, CatalogueIndex& index,
              std::uint64_t fewBlocks = kFewBlocks);
  ~SearchAhead();
  SearchAhead(const SearchAhead&) = delete;
  SearchAhead& operator=(const SearchAhead&) = delete;

  // The hits of disc d, the discs asked in order: as catalogue.search
  // gives them.
  SearchOutcome search(size_t d, CatalogueSearch& catalogue, std::vector<FileEntry>& hits);

 private:
  enum class State : unsigned char { kWaiting, kReading, kRead, kLeft };
  // The next disc to read ahead, waiting while the window is full (when
  // wait); none once every disc is taken or the search ends. Under lock.
  bool claim(std::unique_lock<std::mutex>& lock, bool wait, size_t& d);
  // Reads disc d ahead, unlocked meanwhile.
  void readAhead(std::unique_lock<std::mutex>& lock, IndexedRead& reader, size_t d);
  void work();

  const std::vector<Disc>& discs_;
  const Query& query_;
  CatalogueIndex& index_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<State> states_;
  std::vector<std::vector<FileEntry>> read_;
  size_t next_ = 0;   // the next disc to claim
  size_t taken_ = 0;  // the discs handed to the search so far
  bool stop_ = false;
  // Kept open for the helper, even once the search drops it.
  std::shared_ptr<const search::Index> open_;
  std::shared_ptr<const IndexedRead::Narrowed> narrowed_;
  std::unique_ptr<IndexedRead> ahead_, own_;
  std::thread helper_;
};

}  // namespace find
