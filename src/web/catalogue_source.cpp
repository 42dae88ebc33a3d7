/*
 * Builds and caches the snapshots the browser view answers from. current() asks the reader for its
 * state and reuses the last Catalogue while that state pointer is unchanged; otherwise it builds
 * one DiscView per disc and sizes the per-disc once-flags, summary slots and skip flags.
 * Catalogue::summary works out each disc's summary once per snapshot through
 * CatalogueSource::summaryOf, which keeps a cache by table that stays valid while the list's stamp
 * matches. summariseAll fills every summary on a few threads.
 */
#include "web/catalogue_source.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/disc_details.h"
#include "drives/dos_path.h"
#include "find/output.h"
#include "layout/catalogue_layout.h"
#include "web/api_json.h"

namespace web {

namespace {

find::ReaderOptions readerOptions() {
  // Runs in the member initialiser, so the table context is prepared before reader_ is built.
  find::prepareTableContext();
  return {};
}

// The list's stamp as it is now; false when it is not there.
bool stampNow(const find::Disc& disc, search::ListStamp& stamp) {
  auto host = drives::hostPath(std::string(kFileListDirectory) + "\\" + disc.table);
  // False when the list has no host path or cannot be stamped; such a summary is then neither
  // looked up in nor stored in the cache.
  return host && search::stampAt(AT_FDCWD, *host, stamp);
}

}  // namespace

const DiscView* Catalogue::disc(std::string_view name) const {
  for (const DiscView& view : discs)
    if (view.name == name) return &view;
  return nullptr;
}

bool Catalogue::skipped(const DiscView& view) const {
  // The index comes from the pointer's place in discs, so view must belong to this catalogue.
  return skippedLists[static_cast<size_t>(&view - discs.data())].load(std::memory_order_relaxed);
}

void Catalogue::skip(const DiscView& view) const {
  skippedLists[static_cast<size_t>(&view - discs.data())].store(true, std::memory_order_relaxed);
}

const DiscSummary& Catalogue::summary(const DiscView& view) const {
  size_t d = static_cast<size_t>(&view - discs.data());
  // Callers of the same disc wait for the first one's result, and each slot is written once.
  // Different discs write different elements.
  std::call_once(summaryOnce[d], [&] { summaries[d] = source->summaryOf(*view.disc); });
  return summaries[d];
}

void Catalogue::summariseAll() const {
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic counter hands each index to exactly one thread.
    for (size_t d = next++; d < discs.size(); d = next++) summary(discs[d]);
  };
  // hardware_concurrency may be 0, so the value is clamped to 1 through 8 and then to the disc
  // count. The calling thread works too, so it starts one helper fewer.
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  threads = std::min(threads, discs.size());
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

CatalogueSource::CatalogueSource() : reader_(readerOptions()) {}

CatalogueSource::~CatalogueSource() = default;

DiscSummary CatalogueSource::summaryOf(const find::Disc& disc) {
  search::ListStamp now;
  bool stamped = stampNow(disc, now);
  if (stamped) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto place = summaries_.find(disc.table);
    // A cached summary is used only when the stamp is unchanged.
    if (place != summaries_.end() && place->second.stamp == now) return place->second.summary;
  }
  DiscSummary summary;
  const ::DiscDetails* details = disc.details.get();
  // A record made for a note alone has no totals yet.
  if (details != nullptr && details->totals.files > 0) {
    summary.totals = {static_cast<long>(details->totals.files),
                      static_cast<long>(details->totals.directories), details->totals.bytes, 0, 0};
    summary.readable = listReadable(disc);
  } else {
    // Without details, the list's own: its folders table's root where it
    // has one, else counted from its records.
    std::shared_ptr<const ListRows> list = readListRows(disc);
    summary.readable = list->readable;
    summary.totals = {static_cast<long>(list->files.size()), list->directories, list->bytes,
                      list->unknownSizes, list->cutPaths};
    if (details != nullptr && list->files.empty())
      summary.totals = {static_cast<long>(details->totals.files),
                        static_cast<long>(details->totals.directories), details->totals.bytes, 0,
                        0};
  }
  if (stamped) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The lock is released while computing, so two callers can work out the same table; the later
    // store wins.
    summaries_[disc.table] = {now, summary};
  }
  return summary;
}

std::shared_ptr<const Catalogue> CatalogueSource::current(bool* trusted) {
  std::shared_ptr<const find::CatalogueState> state = reader_.current(trusted);
  std::lock_guard<std::mutex> guard(mutex_);
  // Snapshots are matched by the state pointer, not by contents.
  if (snapshot_ && snapshot_->state == state) return snapshot_;
  auto catalogue = std::make_shared<Catalogue>();
  catalogue->state = state;
  catalogue->source = this;
  catalogue->discs.reserve(state->discs.size());
  for (const find::Disc& disc : state->discs) {
    DiscView view;
    view.disc = &disc;
    view.name = disc.name();
    view.modified = disc.listStamp.modifiedNs / 1000000000;
    // Division truncates toward zero, so negative values with a fraction go down one:
    // -1,500,000,000 ns gives -1, then -2.
    if (disc.listStamp.modifiedNs < 0 && disc.listStamp.modifiedNs % 1000000000 != 0)
      --view.modified;  // whole seconds down, as the stat gives them
    if (const ::DiscDetails* details = disc.details.get()) {
      if (!details->label.empty()) view.details.label = find::visible(details->label);
      if (!details->note.empty()) view.details.note = noteShown(details->note);
    }
    catalogue->discs.push_back(std::move(view));
  }
  // The per-disc arrays are sized only once every view is in, so they line up by index with discs.
  catalogue->summaryOnce = std::make_unique<std::once_flag[]>(catalogue->discs.size());
  catalogue->summaries.resize(catalogue->discs.size());
  catalogue->skippedLists = std::make_unique<std::atomic<bool>[]>(catalogue->discs.size());
  snapshot_ = catalogue;
  return catalogue;
}

}  // namespace web
