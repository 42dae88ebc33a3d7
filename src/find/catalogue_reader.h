#pragma once
// The catalogue of the working directory as its readers query it: the
// discs as listed (each list's stamp), their changer slots and details,
// and the open search index, held as one immutable state. cdindex-find
// takes one state for its run; cdindex-web asks for the newest on every
// request, and the reader makes a new state once DISKINFO, the search
// index, the changer table or the disc details changed: told by inotify on
// their directories where the system has it, else by a stat of each, at
// most every `recheck`.
//
// A state is shared and only read: any number of threads may search it at
// once (each search keeps its own narrowing, CatalogueSearch). Making a
// new state never blocks a query: a query meanwhile takes the state before.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "find/file_lists.h"

namespace search {
class Index;
}

namespace find {

struct CatalogueState {
  std::vector<Disc> discs;  // by file-list name, with their slots and details
  // Null when no index is used, there is none or it cannot be read.
  std::shared_ptr<const search::Index> index;
  std::string indexWarning;  // then, why (for the warning a search gives)
  bool useIndex = true;
  std::uint64_t generation = 0;  // the reader's count of states made

  // The disc of that file-list name ("CD000042", code page 437), or null.
  const Disc* disc(std::string_view name) const;
};

struct ReaderOptions {
  bool useIndex = true;  // false: --no-index
  // Keep the state current; false for one run, whose state is its first.
  bool watch = true;
  // Each entry named as a file list that is not a regular file, with the
  // words of its warning; given while a state is made (after the slots are
  // read, before the details).
  std::function<void(const std::string& warning)> irregular;
};

class CatalogueReader {
 public:
  // Reads the catalogue of the working directory; throws nothing.
  explicit CatalogueReader(ReaderOptions options = {});
  ~CatalogueReader();
  CatalogueReader(const CatalogueReader&) = delete;
  CatalogueReader& operator=(const CatalogueReader&) = delete;

  // The newest state, made again first when the catalogue changed since.
  // trusted, when asked: true when the discs' stamps are known to be the
  // lists' as they are now (nothing changed since they were taken), so a
  // search may trust them to tell what the search index covers; false
  // when each list is to be stat'ed again.
  std::shared_ptr<const CatalogueState> current(bool* trusted = nullptr);

  // Without inotify: how long a state is trusted before every list is
  // looked at again (the directories and the control tables are stat'ed on
  // every call).
  std::chrono::milliseconds recheck{2000};
  // Whether changes are told by inotify (else by stats).
  bool watching() const;

 private:
  struct Watch;
  std::shared_ptr<const CatalogueState> make(const CatalogueState* before);

  ReaderOptions options_;
  std::unique_ptr<Watch> watch_;
  std::mutex makeMutex_;   // one maker of a state at a time
  std::mutex stateMutex_;  // guards state_ and the watch's fields
  std::shared_ptr<const CatalogueState> state_;
  std::uint64_t made_ = 0;
};

}  // namespace find
