#pragma once
// The browser view's answers as JSON (and a listing as CSV), whichever
// source they come from: one shape for a disc, a hit, a folder, a page of
// hits or of duplicates. man/cdindex-web.1 describes every field.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "web/answer_source.h"
#include "web/catalogue_source.h"
#include "web/queries.h"

namespace web {

using Json = nlohmann::ordered_json;

std::string jsonText(const Json& json);
// {"error": message} with the status.
ApiAnswer failure(int status, const std::string& message);

// A note as UTF-8 lines ended by "\n"; other control characters visible.
std::string noteShown(const std::string& cp437);

// A disc as every answer shows it, with its totals.
Json discJson(const DiscView& view, const DiscSummary& summary);
// The catalogue's totals over the discs' summaries.
ApiAnswer summaryAnswer(const std::vector<DiscSummary>& summaries);
// Every disc with its totals (summaries as views).
ApiAnswer discsAnswer(const std::vector<DiscView>& views,
                      const std::vector<DiscSummary>& summaries);
ApiAnswer searchAnswer(const SearchRequest& request, const SearchAnswer& found);
// One folder of a disc as the folder view shows it.
ApiAnswer folderAnswer(const DiscView& view, const DiscSummary& summary, const ListRows& disc,
                       const FolderAnswer& found, size_t offset);
// Groups offset + 1 on (page), of total.
ApiAnswer duplicatesAnswer(size_t total, const std::vector<DuplicateGroup>& page, size_t offset);

// A disc's listing as cdindex-find --csv --type f --disc shows it: begun
// with the header, each file added in record order.
class Listing {
 public:
  explicit Listing(const DiscView& view);
  void add(const find::FileEntry& entry);
  ApiAnswer answer();

 private:
  const DiscView& view_;
  std::string discColumns_, csv_;
};

}  // namespace web
