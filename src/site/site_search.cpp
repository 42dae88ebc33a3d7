/*
 * Runs the three site commands (search, duplicates, summary) the way their directory counterparts
 * do, each over its own connection and one snapshot. Each command opens a SiteConnection, starts a
 * SiteReading that reads the chosen discs, and builds a find::Printer over those discs. It then
 * walks the matches, the per-disc files or the totals, and calls finish before printing any count.
 * A SiteError raised on the way leaves the reading unfinished, so its destructor rolls the
 * snapshot back.
 */
#include "site/site_search.h"

#include <utility>
#include <vector>

#include "find/duplicates.h"
#include "site/site_reading.h"

namespace site {

find::SearchResult searchSite(const SiteSearch& options, const find::Query& query) {
  SiteConnection connection(options.connection);
  SiteReading site(connection, options.disc);
  const std::vector<find::Disc>& discs = site.discs().discs;
  find::Printer printer(options.format, discs);
  find::SearchResult result;
  if (!options.countOnly) printer.hitHeader();
  // The callback always returns true and no deadline is passed, so every match of every chosen
  // disc is read; d is the disc's place in discs.
  site.matches(query, [&](size_t d, find::FileEntry& entry) {
    ++result.found;
    if (!options.countOnly) printer.hit(discs[d], entry);
    return true;
  });
  // The snapshot is ended before the count is printed, so in count-only mode the total follows the
  // whole reading.
  site.finish();
  if (options.countOnly) printer.count(result.found);
  return result;
}

find::SearchResult listSiteDuplicates(const SiteSearch& options, const find::Query& query) {
  SiteConnection connection(options.connection);
  SiteReading site(connection, options.disc);
  const std::vector<find::Disc>& discs = site.discs().discs;
  find::Printer printer(options.format, discs);
  find::SearchResult result;
  // Disc by disc, twice, as over a directory: memory in proportion to the
  // duplicates, not to the site. Files alone, of a known size.
  auto groups = find::groupDuplicates<find::FileEntry>(
      discs.size(), [&](std::size_t d, bool,
                        const std::function<void(const std::string&, find::FileEntry)>& take) {
        site.discFiles(d, query, [&](find::FileEntry& entry) {
          // A file whose size is not known is left out: the duplicate key needs its bytes.
          if (!entry.bytes) return;
          std::string key =
              find::wholeDuplicateKey(entry.wholeName, *entry.bytes, query.ignoreCase());
          // The key joins the whole name with the size, folded as the query folds case, so equal
          // keys mean the same name and size.
          take(key, std::move(entry));
        });
      });
  if (!options.countOnly) printer.duplicateHeader();
  std::vector<std::pair<const find::Disc*, find::FileEntry>> files;
  // A group is counted even in count-only mode, and its running count numbers it in the output.
  for (auto& group : groups) {
    ++result.found;
    if (options.countOnly) continue;
    files.clear();
    // files is reused from group to group; its Disc pointers point into discs, which lives as long
    // as site.
    for (auto& [d, entry] : group) files.emplace_back(&discs[d], std::move(entry));
    printer.duplicateGroup(result.found, files);
  }
  site.finish();
  if (options.countOnly) printer.count(result.found);
  return result;
}

find::SearchResult summariseSite(const SiteSearch& options) {
  SiteConnection connection(options.connection);
  SiteReading site(connection, options.disc);
  const std::vector<find::Disc>& discs = site.discs().discs;
  find::Printer printer(options.format, discs);
  find::SearchResult result;
  printer.summaryHeader();
  // One summary per disc, in the order of discs, each adding one to found.
  for (size_t d = 0; d < discs.size(); ++d) {
    find::DiscSummary totals = site.summary(d);
    printer.summary(discs[d], totals);
    ++result.found;
  }
  site.finish();
  return result;
}

}  // namespace site
