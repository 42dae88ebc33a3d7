/*
 * Turns each API request path and its query parameters into a status and a JSON body, or a CSV
 * body for a listing, read from the catalogue snapshot the source holds. answer picks a handler by
 * exact path. Each handler reads and checks its parameters first; a bad one is thrown as
 * BadRequest, which answer turns into a 400 with an error field. A handler takes one snapshot from
 * source.current() and keeps that shared pointer for the whole answer. Folder answers also read
 * the disc's rows through source.lists(), and the listing reads the disc again the way the
 * command-line search does.
 */
#include "web/api.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "find/catalogue_search.h"
#include "find/output.h"
#include "platform/cp437.h"
#include "platform/csv.h"
#include "web/queries.h"

namespace web {

namespace {

using Json = nlohmann::ordered_json;

// Thrown by the parameter readers and handlers with a message for the client; caught only in
// answer, where it becomes a 400 with {"error": text}.
struct BadRequest {
  std::string text;
};

// Compact, single-line JSON without forcing ASCII; bytes that are not valid UTF-8 become U+FFFD
// instead of making dump throw.
std::string text(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ApiAnswer failure(int status, const std::string& message) {
  return {status, text(Json{{"error", message}})};
}

// Null when the name is absent, so callers can tell a missing parameter from an empty one; when a
// name repeats, std::multimap::find may return any one of its values.
const std::string* parameter(const Parameters& parameters, const std::string& name) {
  auto place = parameters.find(name);
  return place == parameters.end() ? nullptr : &place->second;
}

std::string stringParameter(const Parameters& parameters, const std::string& name,
                            const std::string& otherwise = "") {
  const std::string* value = parameter(parameters, name);
  return value ? *value : otherwise;
}

// Missing or empty gives otherwise, which is not checked against most. Anything else must be only
// decimal digits, with no sign or spaces, and at most most: limit=50 with most 1000 gives 50,
// while "50x", "-1", "1001" or a value overflowing size_t throw BadRequest.
size_t numberParameter(const Parameters& parameters, const std::string& name, size_t otherwise,
                       size_t most) {
  const std::string* value = parameter(parameters, name);
  if (!value || value->empty()) return otherwise;
  size_t number = 0;
  auto [end, problem] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (problem != std::errc() || end != value->data() + value->size() || number > most)
    throw BadRequest{name + " must be a number from 0 to " + std::to_string(most)};
  return number;
}

// Missing, empty, "0" or "false" give false and "1" or "true" give true; any other spelling, such
// as "yes", is a 400.
bool flagParameter(const Parameters& parameters, const std::string& name) {
  std::string value = stringParameter(parameters, name, "0");
  if (value == "1" || value == "true") return true;
  if (value == "0" || value == "false" || value.empty()) return false;
  throw BadRequest{name + " must be 0 or 1"};
}

// "CCYYMMDD" as "CCYY-MM-DD"; anything else as stored, made visible.
std::string dateText(std::string_view stored) {
  // "19970315" becomes "1997-03-15"; "1997315" or "1997-3-15" fails the eight-digit test and goes
  // through find::visible unchanged in form.
  bool digits = stored.size() == 8 && std::all_of(stored.begin(), stored.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return find::visible(stored);
  return std::string(stored.substr(0, 4)) + "-" + std::string(stored.substr(4, 2)) + "-" +
         std::string(stored.substr(6, 2));
}

// A file's size in bytes, null when unknown; its SIZE as stored.
Json sizeValue(const ListRows& disc, std::uint32_t file) {
  const FileRow& row = disc.files[file];
  if (row.sizeKnown) return row.size.get();
  return nullptr;
}

// When the disc holds an odd size for the file, that stored text, made visible, wins over the
// number. Otherwise the decimal size is used, or "" when it is unknown, where size gives null.
std::string storedSize(const ListRows& disc, std::uint32_t file) {
  const FileRow& row = disc.files[file];
  if (disc.hasOddSize(file)) return find::visible(disc.oddSize(file));
  return row.sizeKnown ? std::to_string(row.size.get()) : std::string();
}

// Every slot of the disc, each made visible, in the disc's stored order.
Json slotsOf(const DiscView& view) {
  Json slots = Json::array();
  for (const std::string& slot : view.disc->slots) slots.push_back(find::visible(slot));
  return slots;
}

// Seconds since the epoch as a UTC timestamp; 0 gives "1970-01-01T00:00:00Z". gmtime_r is the
// reentrant form, needed because several request threads answer at once.
std::string isoTime(std::int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// A disc as every answer shows it.
Json discJson(const Catalogue& catalogue, const DiscView& view) {
  const DiscSummary& summary = catalogue.summary(view);
  // Label and note appear only when the disc's details hold them; the other fields are always
  // present, and indexed is the disc's modified time in UTC.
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

// Which parts of the record were shortened: ["path","name"] when both were, [] when neither.
Json cutList(const ListRows& disc, const FileRow& row) {
  Json list = Json::array();
  if (disc.pathCut(row)) list.push_back("path");
  if (row.nameCut) list.push_back("name");
  return list;
}

// Null for an unknown time, so the page can tell it from a real one.
Json timeValue(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return nullptr;
  return find::utcTimeText(*seconds);
}

// A file or folder as the search shows it: the fields of cdindex-find
// --json, the whole values and the suite's columns as stored.
Json hitJson(const Hit& hit) {
  // Disc, label and slots come first, then every field of find::entryJson in its order; an entry
  // field with one of those three names would overwrite it.
  Json json{{"disc", find::visible(hit.disc->name)}};
  json["label"] = hit.disc->details.label.value_or("");  // as cdindex-find: "" when unknown
  json["slots"] = slotsOf(*hit.disc);
  const Json fields = find::entryJson(hit.entry);
  for (const auto& [key, value] : fields.items()) json[key] = value;
  return json;
}

// Names are case-sensitive, so "Glob" is a 400; an empty kind is contains, as in SearchRequest's
// default.
SearchKind kindOf(const std::string& name) {
  if (name == "name") return SearchKind::Name;
  if (name == "prefix") return SearchKind::Prefix;
  if (name == "contains" || name.empty()) return SearchKind::Contains;
  if (name == "glob") return SearchKind::Glob;
  if (name == "regex") return SearchKind::Regex;
  throw BadRequest{"kind must be name, prefix, contains, glob or regex"};
}

ApiAnswer summaryAnswer(const Catalogue& catalogue) {
  long directories = 0, unknown = 0, unreadable = 0, cutPaths = 0;
  std::uint64_t bytes = 0;
  long files = 0;
  // Called before the loop asks for each disc's summary, as discsAnswer does too.
  catalogue.summariseAll();
  for (const DiscView& view : catalogue.discs) {
    const DiscSummary& summary = catalogue.summary(view);
    files += summary.totals.files;
    directories += summary.totals.directories;
    unknown += summary.totals.unknownSizes;
    cutPaths += summary.totals.cutPaths;
    bytes += summary.totals.bytes;
    if (!summary.readable) ++unreadable;
  }
  Json json{{"discs", catalogue.discs.size()}, {"files", files},
            {"directories", directories},      {"bytes", bytes},
            {"unknown_sizes", unknown},        {"cut_paths", cutPaths},
            {"unreadable_discs", unreadable}};
  return {200, text(json)};
}

ApiAnswer discsAnswer(const Catalogue& catalogue) {
  catalogue.summariseAll();
  Json discs = Json::array();
  for (const DiscView& view : catalogue.discs) discs.push_back(discJson(catalogue, view));
  return {200, text(Json{{"discs", discs}})};
}

ApiAnswer searchAnswer(CatalogueSource& source, const Parameters& parameters,
                       const ApiLimits& limits) {
  SearchRequest request;
  request.text = stringParameter(parameters, "q");
  // The length is counted in UTF-8 bytes, so 1000 bytes may be fewer characters.
  if (request.text.size() > limits.maxQuery)
    throw BadRequest{"the search text is longer than " + std::to_string(limits.maxQuery) +
                     " bytes"};
  std::string kind = stringParameter(parameters, "kind");
  request.kind = kindOf(kind);
  // The parameter case=1 asks for a case-sensitive search, hence the negation.
  request.ignoreCase = !flagParameter(parameters, "case");
  request.overPath = flagParameter(parameters, "path");
  // The disc arrives as UTF-8 and is turned into code page 437 to match the stored names; an empty
  // one searches every disc.
  request.disc = platform::utf8ToCp437(stringParameter(parameters, "disc"));
  request.offset = numberParameter(parameters, "offset", 0, 100000000);
  // With the default limits, limit is 100 when absent and at most 1000.
  request.limit = numberParameter(parameters, "limit", limits.defaultLimit, limits.maxLimit);
  request.countBound = limits.countBound;
  SearchAnswer found;
  std::string error;
  bool trusted = false;
  // current also reports a flag that goes to search with the same snapshot. The deadline is now
  // plus limits.time, 2 s by default, and a failed search's error text becomes a 400.
  std::shared_ptr<const Catalogue> catalogue = source.current(&trusted);
  if (!search(*catalogue, trusted, request, Clock::now() + limits.time, found, error))
    throw BadRequest{error};
  Json results = Json::array();
  for (const Hit& hit : found.hits) results.push_back(hitJson(hit));
  // kind echoes the name as given, or "contains" when none was given, because kindOf took the
  // empty name as contains.
  Json json{{"q", request.text},        {"kind", kind.empty() ? "contains" : kind},
            {"total", found.total},     {"total_exact", found.counted},
            {"offset", request.offset}, {"complete", found.complete},
            {"results", results}};
  return {200, text(json)};
}

// A folder as the folder view and the space picture show it.
Json folderJson(const Folder& f) {
  Json children = Json::array();
  // Each child carries only its name, path and byte totals, not its own children.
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

ApiAnswer folderAnswer(CatalogueSource& source, const Parameters& parameters,
                       const ApiLimits& limits) {
  std::shared_ptr<const Catalogue> snapshot = source.current();
  const Catalogue& catalogue = *snapshot;
  std::string name = platform::utf8ToCp437(stringParameter(parameters, "disc"));
  const DiscView* view = catalogue.disc(name);
  if (!view) return failure(404, "no such disc");
  // path defaults to the root; limit defaults to maxLimit, not defaultLimit, so one folder shows
  // up to 1000 entries unless asked for fewer.
  std::string path = stringParameter(parameters, "path", "/");
  size_t offset = numberParameter(parameters, "offset", 0, 100000000);
  size_t limit = numberParameter(parameters, "limit", limits.maxLimit, limits.maxLimit);
  FolderAnswer found;
  // The shared pointer keeps the disc's rows alive while the files loop below indexes them.
  std::shared_ptr<const ListRows> rows = source.lists().rows(*view->disc);
  const ListRows& disc = *rows;
  // A disc that exists but has no folder at path is also a 404, with its own message.
  if (!folder(disc, path, offset, limit, found)) return failure(404, "no such folder on this disc");
  Json folders = Json::array();
  for (const Folder& f : found.folders) folders.push_back(folderJson(f));
  Json files = Json::array();
  for (std::uint32_t file : found.files) {
    const FileRow& row = disc.files[file];
    std::optional<std::int64_t> modified;
    if (row.modifiedKnown) modified = static_cast<std::int64_t>(row.modified.get());
    // name is the decoded name, while dos_name and dos_size keep the stored values made visible,
    // so both forms reach the page.
    files.push_back({{"name", disc.nameOf(row)},
                     {"size", sizeValue(disc, file)},
                     {"modified", timeValue(modified)},
                     {"date", dateText(disc.dateOf(row))},
                     {"cut", cutList(disc, row)},
                     {"dos_name", find::visible(disc.storedNameOf(row))},
                     {"dos_size", storedSize(disc, file)}});
  }
  Json json{{"disc", discJson(catalogue, *view)},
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
  return {200, text(json)};
}

// One disc's every file in record order, as cdindex-find --csv --type f
// --disc shows them: the same header, columns and quoting.
ApiAnswer listingAnswer(const Catalogue& catalogue, const Parameters& parameters) {
  using platform::csvValue;
  std::string name = platform::utf8ToCp437(stringParameter(parameters, "disc"));
  const DiscView* view = catalogue.disc(name);
  if (!view) return failure(404, "no such disc");
  std::string slots;
  // Slots are joined with single spaces: "A1" and "B2" give "A1 B2".
  for (const std::string& slot : view->disc->slots) slots += (slots.empty() ? "" : " ") + slot;
  // Built once and put before every row; each of the three columns is CSV-quoted and ends with a
  // comma, ready for the entry's columns.
  const std::string discColumns = csvValue(find::visible(view->name)) + "," +
                                  csvValue(view->details.label.value_or("")) + "," +
                                  csvValue(find::visible(slots)) + ",";
  // Read at request time, not kept: a listing is asked for once. The same
  // reading as cdindex-find's, so the same rows.
  std::string csv = find::kHitCsvHeader;
  find::CatalogueIndex index(catalogue.state->index, std::string(), catalogue.state->useIndex);
  find::CatalogueSearch reading(index, false);
  find::Query files = find::Query::all();
  find::Filters onlyFiles;
  onlyFiles.type = find::Filters::Type::Files;
  files.setFilters(onlyFiles);
  reading.search(*view->disc, files, [&](find::FileEntry& entry) {
    // Each file becomes one row, the disc's columns followed by find::entryCsv's, ended with CRLF
    // as CSV uses.
    csv += discColumns + find::entryCsv(entry) + "\r\n";
    return true;
  });
  // Offered for saving under the list's name, in letters any browser takes.
  std::string fileName = find::visible(view->name);
  // A visible name "CD 12" gives "CD_12.csv".
  for (char& c : fileName)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return {200, std::move(csv), "text/csv; charset=utf-8", fileName + ".csv"};
}

ApiAnswer duplicatesAnswer(const Catalogue& catalogue, const Parameters& parameters,
                           const ApiLimits& limits) {
  size_t offset = numberParameter(parameters, "offset", 0, 100000000);
  size_t limit = numberParameter(parameters, "limit", limits.defaultLimit, limits.maxLimit);
  // total counts the groups in the whole catalogue, while groups holds only the page from offset.
  size_t total = duplicateCount(catalogue);
  std::vector<DuplicateGroup> groups = duplicatePage(catalogue, offset, limit);
  Json list = Json::array();
  for (size_t i = 0; i < groups.size(); ++i) {
    // Group numbers run from 1 across pages: with offset 100, the page's first group is 101.
    size_t g = offset + i;
    // The group's name and size shown are those of its first file.
    const Hit& first = groups[i].files.front();
    Json files = Json::array();
    for (const Hit& hit : groups[i].files) files.push_back(hitJson(hit));
    // Null when the first file's size is unknown.
    Json size = first.entry.bytes ? Json(*first.entry.bytes) : Json(nullptr);
    list.push_back({{"group", g + 1},
                    {"name", find::visibleUtf8(first.entry.wholeName)},
                    {"size", size},
                    {"files", files}});
  }
  Json json{{"total", total}, {"offset", offset}, {"groups", list}};
  return {200, text(json)};
}

}  // namespace

// Paths must match exactly, so "/api/summary/" is a 404. Only BadRequest is caught here, and any
// other exception leaves answer.
ApiAnswer answer(const std::string& path, const Parameters& parameters, CatalogueSource& source,
                 const ApiLimits& limits) {
  try {
    if (path == "/api/summary") return summaryAnswer(*source.current());
    if (path == "/api/discs") return discsAnswer(*source.current());
    if (path == "/api/search") return searchAnswer(source, parameters, limits);
    if (path == "/api/disc") return folderAnswer(source, parameters, limits);
    if (path == "/api/duplicates") return duplicatesAnswer(*source.current(), parameters, limits);
    if (path == "/api/listing") return listingAnswer(*source.current(), parameters);
    return failure(404, "no such request");
  } catch (const BadRequest& bad) {
    return failure(400, bad.text);
  }
}

}  // namespace web
