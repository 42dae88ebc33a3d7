#include "web/site_answers.h"

#include <algorithm>
#include <chrono>

#include "app/disc_details.h"
#include "find/duplicates.h"
#include "find/output.h"
#include "site/site_reading.h"
#include "web/api_json.h"
#include "web/queries.h"

namespace web {

namespace {

// How often the clock is read while matches come.
constexpr std::uint32_t kClockEvery = 4096;
// A statement that failed this near its deadline was cancelled by it.
constexpr std::chrono::milliseconds kTimeoutSlack{50};
// Connections kept for the requests to come; more are closed after use.
constexpr size_t kIdleConnections = 8;

std::vector<DiscView> viewsOf(const std::vector<find::Disc>& discs) {
  std::vector<DiscView> views;
  views.reserve(discs.size());
  for (const find::Disc& disc : discs) {
    DiscView& view = views.emplace_back();
    view.disc = &disc;
    view.name = disc.name();
    // When the list was last written, as published: whole seconds down.
    std::int64_t ns = disc.listStamp.modifiedNs;
    view.modified = ns / 1000000000 - (ns < 0 && ns % 1000000000 != 0 ? 1 : 0);
    if (const ::DiscDetails* details = disc.details.get()) {
      if (!details->label.empty()) view.details.label = find::visible(details->label);
      if (!details->note.empty()) view.details.note = noteShown(details->note);
    }
  }
  return views;
}

const DiscView* named(const std::vector<DiscView>& views, const std::string& name) {
  for (const DiscView& view : views)
    if (view.name == name) return &view;
  return nullptr;
}

std::shared_ptr<const ListRows> rowsOf(site::SiteReading& reading, size_t d) {
  return listRowsFrom([&](const lists::ListReading& list) { reading.readList(d, list); });
}

// A disc's totals as the browser view gives them over a directory: the
// details' when they have them, else its list's (its root folder's where
// it has folders, else counted from its records).
DiscSummary summaryOf(const find::Disc& disc, const std::function<const ListRows&()>& rows) {
  DiscSummary summary;
  const ::DiscDetails* details = disc.details.get();
  auto fromDetails = [&] {
    summary.totals = {static_cast<long>(details->totals.files),
                      static_cast<long>(details->totals.directories), details->totals.bytes, 0, 0};
  };
  if (details != nullptr && details->totals.files > 0) {
    fromDetails();
    return summary;
  }
  const ListRows& list = rows();
  summary.totals = {static_cast<long>(list.files.size()), list.directories, list.bytes,
                    list.unknownSizes, list.cutPaths};
  if (details != nullptr && list.files.empty()) fromDetails();
  return summary;
}

std::vector<DiscSummary> summaries(site::SiteReading& reading, const std::vector<DiscView>& views) {
  std::vector<DiscSummary> all;
  all.reserve(views.size());
  for (size_t d = 0; d < views.size(); ++d) {
    std::shared_ptr<const ListRows> rows;
    all.push_back(summaryOf(*views[d].disc, [&]() -> const ListRows& {
      rows = rowsOf(reading, d);
      return *rows;
    }));
  }
  return all;
}

}  // namespace

struct SiteAnswers::Duplicates {
  std::string stamp;  // the site's discs as they stood
  std::vector<find::Disc> discs;
  std::vector<DiscView> views;
  std::vector<DuplicateGroup> groups;
};

SiteAnswers::SiteAnswers(std::string conninfo) : conninfo_(std::move(conninfo)) {}

SiteAnswers::~SiteAnswers() = default;

std::unique_ptr<site::SiteConnection> SiteAnswers::take() {
  {
    std::lock_guard<std::mutex> guard(poolMutex_);
    if (!idle_.empty()) {
      std::unique_ptr<site::SiteConnection> connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  return std::make_unique<site::SiteConnection>(conninfo_);
}

void SiteAnswers::giveBack(std::unique_ptr<site::SiteConnection> connection) {
  std::lock_guard<std::mutex> guard(poolMutex_);
  if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
}

ApiAnswer SiteAnswers::read(const Work& work) {
  try {
    std::unique_ptr<site::SiteConnection> connection = take();
    ApiAnswer answer;
    {
      site::SiteReading reading(*connection, std::nullopt, "cdindex-web");
      std::vector<DiscView> views = viewsOf(reading.discs().discs);
      answer = work(reading, views);
      reading.finish();
    }
    giveBack(std::move(connection));
    return answer;
  } catch (const site::SiteError& error) {
    // The connection is given up with the reading: the next request
    // connects again.
    return failure(503, error.what());
  }
}

void SiteAnswers::check() {
  site::SiteConnection connection(conninfo_);
  site::SiteReading reading(connection, std::nullopt, "cdindex-web");
  reading.finish();
}

ApiAnswer SiteAnswers::summary() {
  return read([](site::SiteReading& reading, std::vector<DiscView>& views) {
    return summaryAnswer(summaries(reading, views));
  });
}

ApiAnswer SiteAnswers::discs() {
  return read([](site::SiteReading& reading, std::vector<DiscView>& views) {
    return discsAnswer(views, summaries(reading, views));
  });
}

ApiAnswer SiteAnswers::search(const SearchRequest& request, const ApiLimits& limits) {
  find::Query query;
  std::string error;
  if (!makeQuery(request, query, error)) return failure(400, error);
  Clock::time_point deadline = Clock::now() + limits.time;
  return read([&](site::SiteReading& reading, std::vector<DiscView>& views) {
    SearchAnswer found;
    // Counting stops at the bound once the rows asked for are there.
    size_t enough = std::max(request.offset + request.limit, request.countBound);
    std::uint32_t sinceClock = 0;
    bool outOfTime = Clock::now() > deadline;
    if (!outOfTime) {
      // The server's statements end by the search's deadline too: one
      // that reads long before its first row (a part no trigram narrows,
      // a table another holds locked) is cancelled by the server, and the
      // rows found before it are the answer, as when time runs out
      // between rows.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      reading.connection().query("SELECT set_config('statement_timeout', $1, true)",
                                 {std::to_string(std::max<long long>(1, left.count()))});
      try {
        reading.matches(
            query,
            [&](size_t d, find::FileEntry& entry) {
              if (!request.disc.empty() && views[d].name != request.disc) return true;
              if (found.total >= request.offset && found.hits.size() < request.limit)
                found.hits.push_back({&views[d], std::move(entry)});
              ++found.total;
              if (found.total > enough) return false;
              if (++sinceClock >= kClockEvery) {
                sinceClock = 0;
                outOfTime = Clock::now() > deadline;
              }
              return !outOfTime;
            },
            deadline);
        outOfTime = outOfTime || Clock::now() > deadline;
      } catch (const site::SiteError&) {
        // Refused before the deadline: a failure of its own. (The
        // transaction is left aborted; its COMMIT ends it as a rollback.)
        if (Clock::now() + kTimeoutSlack < deadline) throw;
        outOfTime = true;
      }
    }
    found.complete = !outOfTime;
    if (found.total > enough) found.counted = false;
    return searchAnswer(request, found);
  });
}

ApiAnswer SiteAnswers::folder(const std::string& disc, const std::string& path, size_t offset,
                              size_t limit) {
  return read([&](site::SiteReading& reading, std::vector<DiscView>& views) {
    const DiscView* view = named(views, disc);
    if (!view) return failure(404, "no such disc");
    size_t d = static_cast<size_t>(view - views.data());
    std::shared_ptr<const ListRows> rows = rowsOf(reading, d);
    FolderAnswer found;
    if (!web::folder(*rows, path, offset, limit, found))
      return failure(404, "no such folder on this disc");
    DiscSummary summary = summaryOf(*view->disc, [&]() -> const ListRows& { return *rows; });
    return folderAnswer(*view, summary, *rows, found, offset);
  });
}

ApiAnswer SiteAnswers::listing(const std::string& disc) {
  return read([&](site::SiteReading& reading, std::vector<DiscView>& views) {
    const DiscView* view = named(views, disc);
    if (!view) return failure(404, "no such disc");
    Listing listing(*view);
    find::Query files = find::Query::all();
    find::Filters onlyFiles;
    onlyFiles.type = find::Filters::Type::Files;
    files.setFilters(onlyFiles);
    reading.discFiles(static_cast<size_t>(view - views.data()), files,
                      [&](find::FileEntry& entry) { listing.add(entry); });
    return listing.answer();
  });
}

ApiAnswer SiteAnswers::duplicates(size_t offset, size_t limit) {
  return read([&](site::SiteReading& reading, std::vector<DiscView>&) {
    // The discs' rows tell whether the site changed: a disc sent again is
    // published anew, one removed or added changes the count.
    std::string stamp;
    for (const site::SiteRow& row : reading.connection().query(
             "SELECT count(*), max(published), sum(records) FROM cdindex.discs"))
      for (const auto& value : row) stamp += value.value_or("-") + "|";
    std::lock_guard<std::mutex> guard(duplicatesMutex_);
    if (!duplicates_ || duplicates_->stamp != stamp) {
      auto made = std::make_shared<Duplicates>();
      made->stamp = stamp;
      made->discs = reading.discs().discs;
      made->views = viewsOf(made->discs);
      const find::Query all = find::Query::all();
      // Letters in either case, as the browser's searches; files alone, of
      // a known size. The first pass wants the keys alone.
      auto groups = find::groupDuplicates<find::FileEntry>(
          made->discs.size(),
          [&](std::size_t d, bool again,
              const std::function<void(const std::string&, find::FileEntry)>& keep) {
            reading.discFiles(d, all, [&](find::FileEntry& entry) {
              if (!entry.bytes) return;
              std::string key = find::wholeDuplicateKey(entry.wholeName, *entry.bytes, true);
              keep(key, again ? std::move(entry) : find::FileEntry());
            });
          });
      made->groups.reserve(groups.size());
      for (auto& group : groups) {
        DuplicateGroup& one = made->groups.emplace_back();
        for (auto& [d, entry] : group) one.files.push_back({&made->views[d], std::move(entry)});
      }
      duplicates_ = made;
    }
    const std::vector<DuplicateGroup>& groups = duplicates_->groups;
    std::vector<DuplicateGroup> page;
    for (size_t g = offset; g < groups.size() && g < offset + limit; ++g) page.push_back(groups[g]);
    return duplicatesAnswer(groups.size(), page, offset);
  });
}

}  // namespace web
