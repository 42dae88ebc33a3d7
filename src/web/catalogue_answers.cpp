// The browser view's answers from the catalogue of the working directory:
// CatalogueSource as an AnswerSource.

#include "find/catalogue_search.h"
#include "web/api_json.h"
#include "web/catalogue_source.h"
#include "web/queries.h"

namespace web {

namespace {

std::vector<DiscSummary> summaries(const Catalogue& catalogue) {
  catalogue.summariseAll();
  std::vector<DiscSummary> all;
  all.reserve(catalogue.discs.size());
  for (const DiscView& view : catalogue.discs) all.push_back(catalogue.summary(view));
  return all;
}

}  // namespace

ApiAnswer CatalogueSource::summary() {
  return summaryAnswer(summaries(*current()));
}

ApiAnswer CatalogueSource::discs() {
  std::shared_ptr<const Catalogue> catalogue = current();
  return discsAnswer(catalogue->discs, summaries(*catalogue));
}

ApiAnswer CatalogueSource::search(const SearchRequest& request, const ApiLimits& limits) {
  SearchAnswer found;
  std::string error;
  bool trusted = false;
  std::shared_ptr<const Catalogue> catalogue = current(&trusted);
  if (!web::search(*catalogue, trusted, request, Clock::now() + limits.time, found, error))
    return failure(400, error);
  return searchAnswer(request, found);
}

ApiAnswer CatalogueSource::folder(const std::string& disc, const std::string& path, size_t offset,
                                  size_t limit) {
  std::shared_ptr<const Catalogue> catalogue = current();
  const DiscView* view = catalogue->disc(disc);
  if (!view) return failure(404, "no such disc");
  FolderAnswer found;
  std::shared_ptr<const ListRows> rows = lists().rows(*view->disc);
  if (!web::folder(*rows, path, offset, limit, found))
    return failure(404, "no such folder on this disc");
  return folderAnswer(*view, catalogue->summary(*view), *rows, found, offset);
}

ApiAnswer CatalogueSource::duplicates(size_t offset, size_t limit) {
  std::shared_ptr<const Catalogue> catalogue = current();
  return duplicatesAnswer(duplicateCount(*catalogue), duplicatePage(*catalogue, offset, limit),
                          offset);
}

// One disc's every file in record order, as cdindex-find --csv --type f
// --disc shows them: the same header, columns and quoting.
ApiAnswer CatalogueSource::listing(const std::string& disc) {
  std::shared_ptr<const Catalogue> catalogue = current();
  const DiscView* view = catalogue->disc(disc);
  if (!view) return failure(404, "no such disc");
  // Read at request time, not kept: a listing is asked for once. The same
  // reading as cdindex-find's, so the same rows.
  Listing listing(*view);
  find::CatalogueIndex index(catalogue->state->index, std::string(), catalogue->state->useIndex);
  find::CatalogueSearch reading(index, false);
  find::Query files = find::Query::all();
  find::Filters onlyFiles;
  onlyFiles.type = find::Filters::Type::Files;
  files.setFilters(onlyFiles);
  reading.search(*view->disc, files, [&](find::FileEntry& entry) {
    listing.add(entry);
    return true;
  });
  return listing.answer();
}

}  // namespace web
