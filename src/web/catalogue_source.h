#pragma once
// The catalogue as the browser view sees it: the discs of one state of the
// catalogue's reader (find::CatalogueReader: the lists, their stamps and
// slots, the disc details, the open search index), each with its label,
// note and totals. No copy of the names is held: searches read the search
// index, and what needs every record of a disc reads its list on demand
// (ListCache). A snapshot never changes once made; the source makes a new
// one when the reader's state changed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "find/catalogue_reader.h"
#include "web/answer_source.h"
#include "web/list_rows.h"

namespace web {

// What the disc-details table says of a disc, where it is known.
struct DiscDetails {
  std::optional<std::string> label, note;  // UTF-8
};

struct DiscTotals {
  long files = 0, directories = 0;
  std::uint64_t bytes = 0;
  long unknownSizes = 0;
  long cutPaths = 0;  // directories below a cut not counted: the count is a floor
};

// A disc's totals and whether its list can be read: from the disc details
// when they have them (counted on the disc itself, sizes too large for the
// file list included), else from the file list.
struct DiscSummary {
  DiscTotals totals;
  bool readable = true;
};

struct DiscView {
  const find::Disc* disc = nullptr;  // in the snapshot's state
  std::string name;                  // "CD000042", code page 437
  DiscDetails details;
  std::int64_t modified = 0;  // when the file list was last written (seconds since 1970)
};

struct DuplicateList;  // queries.h

class CatalogueSource;

struct Catalogue {
  std::shared_ptr<const find::CatalogueState> state;
  std::vector<DiscView> discs;  // by file-list name
  const DiscView* disc(std::string_view name) const;

  // The disc's summary, worked out on first use (reading its list when the
  // details have no totals) and kept while the list is unchanged.
  const DiscSummary& summary(const DiscView& view) const;
  // Every disc's, on a few threads at once.
  void summariseAll() const;

  // A list a search found it could not read: passed over by the searches
  // that follow on this snapshot (its warning was given once).
  bool skipped(const DiscView& view) const;
  void skip(const DiscView& view) const;

  // Worked out on first use, once per snapshot.
  mutable std::once_flag duplicatesOnce;
  mutable std::shared_ptr<const DuplicateList> duplicates;

  CatalogueSource* source = nullptr;
  mutable std::unique_ptr<std::once_flag[]> summaryOnce;
  mutable std::vector<DiscSummary> summaries;
  std::unique_ptr<std::atomic<bool>[]> skippedLists;  // per disc
};

class CatalogueSource : public AnswerSource {
 public:
  // Reads the catalogue of the working directory; throws nothing. The
  // table context is made read-only and quiet.
  CatalogueSource();
  ~CatalogueSource() override;

  // The browser view's answers from the newest snapshot
  // (catalogue_answers.cpp).
  ApiAnswer summary() override;
  ApiAnswer discs() override;
  ApiAnswer search(const SearchRequest& request, const ApiLimits& limits) override;
  ApiAnswer folder(const std::string& disc, const std::string& path, size_t offset,
                   size_t limit) override;
  ApiAnswer duplicates(size_t offset, size_t limit) override;
  ApiAnswer listing(const std::string& disc) override;

  // The newest snapshot, made again first when the catalogue changed
  // since. Never waits for another caller's reading: that caller's work is
  // shown once it is done. trusted: as CatalogueReader::current.
  std::shared_ptr<const Catalogue> current(bool* trusted = nullptr);

  // The lists read lately, for the folders and the listings.
  ListCache& lists() { return lists_; }
  // A disc's summary as last worked out for its list as it is now.
  DiscSummary summaryOf(const find::Disc& disc);

 private:
  find::CatalogueReader reader_;

 public:
  // Without inotify, how long a snapshot is trusted before every file list
  // is looked at again (CatalogueReader::recheck).
  std::chrono::milliseconds& recheck = reader_.recheck;

 private:
  ListCache lists_;
  std::mutex mutex_;  // guards the fields below
  std::shared_ptr<const Catalogue> snapshot_;
  struct Summarised {
    search::ListStamp stamp;
    DiscSummary summary;
  };
  std::map<std::string, Summarised> summaries_;  // by table
};

}  // namespace web
