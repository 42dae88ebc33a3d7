/*
 * Turns the browser view's data into JSON answers: disc views and summaries, search hits, folder
 * answers and duplicate groups. Small local helpers each render one piece, such as a date, a size,
 * the slots, a time or the cut marks, and hitJson, folderJson and discJson build on them. Every
 * answer's text passes through jsonText, and the success builders all pair it with status 200.
 * folderAnswer needs the ListRows that found.files indexes into. Listing builds a CSV: the
 * constructor fixes the disc's columns once, add appends one row per file, and answer moves the
 * text out, so it comes last.
 */
#include "web/api_json.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "find/output.h"
#include "platform/csv.h"

namespace web {

namespace {

// "CCYYMMDD" as "CCYY-MM-DD"; anything else as stored, made visible.
std::string dateText(std::string_view stored) {
  // Only exactly eight ASCII digits count as a date, so "20240131" becomes "2024-01-31", while
  // "2024131" or "2024 131" goes out as stored.
  bool digits = stored.size() == 8 && std::all_of(stored.begin(), stored.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return find::visible(stored);
  return std::string(stored.substr(0, 4)) + "-" + std::string(stored.substr(4, 2)) + "-" +
         std::string(stored.substr(6, 2));
}

// A file's size in bytes, null when unknown; its SIZE as stored.
Json sizeValue(const ListRows& disc, std::uint32_t file) {
  const FileRow& row = disc.files[file];
  // size.get() is read only when sizeKnown is set; otherwise the JSON holds null, not 0.
  if (row.sizeKnown) return row.size.get();
  return nullptr;
}

std::string storedSize(const ListRows& disc, std::uint32_t file) {
  const FileRow& row = disc.files[file];
  // An odd stored SIZE, such as "********", takes precedence over the number, so the column shows
  // what the list holds.
  if (disc.hasOddSize(file)) return find::visible(disc.oddSize(file));
  return row.sizeKnown ? std::to_string(row.size.get()) : std::string();
}

Json slotsOf(const DiscView& view) {
  Json slots = Json::array();
  for (const std::string& slot : view.disc->slots) slots.push_back(find::visible(slot));
  return slots;
}

std::string isoTime(std::int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r gives UTC, so 0 becomes "1970-01-01T00:00:00Z": 20 characters plus the NUL, well
  // inside the 32-byte buffer.
  gmtime_r(&time, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

Json cutList(const ListRows& disc, const FileRow& row) {
  Json list = Json::array();
  // "path" comes before "name", and the array stays empty when neither part was cut.
  if (disc.pathCut(row)) list.push_back("path");
  if (row.nameCut) list.push_back("name");
  return list;
}

Json timeValue(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return nullptr;
  return find::utcTimeText(*seconds);
}

// A file or folder as the search shows it: the fields of cdindex-find
// --json, the whole values and the suite's columns as stored.
Json hitJson(const Hit& hit) {
  // The disc, label and slots keys come first. A key that entryJson also returns is overwritten in
  // place, so its position stays.
  Json json{{"disc", find::visible(hit.disc->name)}};
  json["label"] = hit.disc->details.label.value_or("");  // as cdindex-find: "" when unknown
  json["slots"] = slotsOf(*hit.disc);
  const Json fields = find::entryJson(hit.entry);
  for (const auto& [key, value] : fields.items()) json[key] = value;
  return json;
}

// A folder as the folder view and the space picture show it.
Json folderJson(const Folder& f) {
  // Children carry only their own totals; their subfolders are not nested.
  Json children = Json::array();
  for (const Subfolder& child : f.children)
    children.push_back({{"name", child.name},
                        {"path", child.path},
                        {"bytes", child.bytes},
                        {"unknown_sizes", child.unknownSizes}});
  return {{"name", f.name},
          {"path", f.path},
          {"files", f.files},
          {"directories", f.folders},
          {"bytes", f.bytes},
          {"unknown_sizes", f.unknownSizes},
          {"modified", timeValue(f.modified)},
          {"cut", f.cut},
          {"partial", f.partial},
          {"children", children}};
}

}  // namespace

std::string jsonText(const Json& json) {
  // A dump with no indentation that keeps non-ASCII bytes as UTF-8. The replace handler swaps
  // invalid UTF-8 for U+FFFD instead of throwing.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ApiAnswer failure(int status, const std::string& message) {
  return {status, jsonText(Json{{"error", message}})};
}

std::string noteShown(const std::string& cp437) {
  std::string text;
  for (size_t i = 0; i < cp437.size(); ++i) {
    char c = cp437[i];
    // A '\r' is dropped only before '\n', so "a\r\nb" becomes "a\nb"; a lone '\r' goes to visible
    // like any other byte.
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (c == '\n')
      text += '\n';
    else
      text += find::visible(std::string_view(&cp437[i], 1));
  }
  return text;
}

Json discJson(const DiscView& view, const DiscSummary& summary) {
  Json json{{"disc", find::visible(view.name)},
            {"table", find::visible(view.disc->table)},
            {"slots", slotsOf(view)}};
  if (view.details.label) json["label"] = *view.details.label;
  if (view.details.note) json["note"] = *view.details.note;
  json["readable"] = summary.readable;
  json["files"] = summary.totals.files;
  json["directories"] = summary.totals.directories;
  json["bytes"] = summary.totals.bytes;
  json["unknown_sizes"] = summary.totals.unknownSizes;
  json["cut_paths"] = summary.totals.cutPaths;
  json["indexed"] = isoTime(view.modified);
  return json;
}

ApiAnswer summaryAnswer(const std::vector<DiscSummary>& summaries) {
  long directories = 0, unknown = 0, unreadable = 0, cutPaths = 0;
  std::uint64_t bytes = 0;
  long files = 0;
  for (const DiscSummary& summary : summaries) {
    files += summary.totals.files;
    directories += summary.totals.directories;
    unknown += summary.totals.unknownSizes;
    cutPaths += summary.totals.cutPaths;
    bytes += summary.totals.bytes;
    // Counts discs whose list could not be read; their totals are still added above.
    if (!summary.readable) ++unreadable;
  }
  Json json{{"discs", summaries.size()},     {"files", files},
            {"directories", directories},    {"bytes", bytes},
            {"unknown_sizes", unknown},      {"cut_paths", cutPaths},
            {"unreadable_discs", unreadable}};
  return {200, jsonText(json)};
}

ApiAnswer discsAnswer(const std::vector<DiscView>& views,
                      const std::vector<DiscSummary>& summaries) {
  Json discs = Json::array();
  // Views and summaries are paired by index; the surplus of the longer vector is left out.
  for (size_t d = 0; d < views.size() && d < summaries.size(); ++d)
    discs.push_back(discJson(views[d], summaries[d]));
  return {200, jsonText(Json{{"discs", discs}})};
}

ApiAnswer searchAnswer(const SearchRequest& request, const SearchAnswer& found) {
  Json results = Json::array();
  for (const Hit& hit : found.hits) results.push_back(hitJson(hit));
  Json json{{"q", request.text},        {"kind", request.kindName},
            {"total", found.total},     {"total_exact", found.counted},
            {"offset", request.offset}, {"complete", found.complete},
            {"results", results}};
  return {200, jsonText(json)};
}

ApiAnswer folderAnswer(const DiscView& view, const DiscSummary& summary, const ListRows& disc,
                       const FolderAnswer& found, size_t offset) {
  Json folders = Json::array();
  for (const Folder& f : found.folders) folders.push_back(folderJson(f));
  Json files = Json::array();
  // Each value is an index into disc.files. The stored unsigned time is converted to int64 for
  // timeValue.
  for (std::uint32_t file : found.files) {
    const FileRow& row = disc.files[file];
    std::optional<std::int64_t> modified;
    if (row.modifiedKnown) modified = static_cast<std::int64_t>(row.modified.get());
    files.push_back({{"name", disc.nameOf(row)},
                     {"size", sizeValue(disc, file)},
                     {"modified", timeValue(modified)},
                     {"date", dateText(disc.dateOf(row))},
                     {"cut", cutList(disc, row)},
                     {"dos_name", find::visible(disc.storedNameOf(row))},
                     {"dos_size", storedSize(disc, file)}});
  }
  // The disc is nested with its full discJson, so the folder view needs no separate disc request.
  Json json{{"disc", discJson(view, summary)},
            {"path", found.here.path},
            {"whole", disc.wholeFolders},
            {"cut", found.here.cut},
            {"partial", found.here.partial},
            {"modified", timeValue(found.here.modified)},
            {"parents", found.parents},
            {"directories", folders},
            {"files", files},
            {"files_total", found.totalFiles},
            {"files_bytes", found.bytes},
            {"files_unknown_sizes", found.unknownSizes},
            {"offset", offset}};
  return {200, jsonText(json)};
}

ApiAnswer duplicatesAnswer(size_t total, const std::vector<DuplicateGroup>& page, size_t offset) {
  Json list = Json::array();
  for (size_t i = 0; i < page.size(); ++i) {
    // Each group needs at least one file, since front() is read. Its name and size describe the
    // whole group.
    const Hit& first = page[i].files.front();
    Json files = Json::array();
    for (const Hit& hit : page[i].files) files.push_back(hitJson(hit));
    Json size = first.entry.bytes ? Json(*first.entry.bytes) : Json(nullptr);
    // Group numbers run on across pages: offset 20 makes the first group here 21.
    list.push_back({{"group", offset + i + 1},
                    {"name", find::visibleUtf8(first.entry.wholeName)},
                    {"size", size},
                    {"files", files}});
  }
  Json json{{"total", total}, {"offset", offset}, {"groups", list}};
  return {200, jsonText(json)};
}

Listing::Listing(const DiscView& view) : view_(view), csv_(find::kHitCsvHeader) {
  using platform::csvValue;
  std::string slots;
  // Slots are joined with single spaces and made visible as one string. The trailing comma lets
  // entryCsv's columns follow directly.
  for (const std::string& slot : view.disc->slots) slots += (slots.empty() ? "" : " ") + slot;
  discColumns_ = csvValue(find::visible(view.name)) + "," +
                 csvValue(view.details.label.value_or("")) + "," + csvValue(find::visible(slots)) +
                 ",";
}

void Listing::add(const find::FileEntry& entry) {
  // Rows end in CRLF, as CSV expects.
  csv_ += discColumns_ + find::entryCsv(entry) + "\r\n";
}

ApiAnswer Listing::answer() {
  // Offered for saving under the list's name, in letters any browser takes.
  std::string fileName = find::visible(view_.name);
  // Any byte other than an ASCII letter, a digit, '-' or '.' becomes '_', so "CD 042" is offered
  // as "CD_042.csv".
  for (char& c : fileName)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return {200, std::move(csv_), "text/csv; charset=utf-8", fileName + ".csv"};
}

}  // namespace web
