#include "site/site_search.h"

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "find/duplicates.h"
#include "layout/file_list_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "site/schema_version.h"
#include "site/site_rows.h"

namespace site {

namespace {

// More discs chosen than this are told apart as their rows arrive, not in
// the statement.
constexpr size_t kMostDiscsInStatement = 64;

// The site's discs in the order they are shown: by site, then file list.
struct SiteDiscs {
  std::vector<find::Disc> discs;
  std::vector<std::pair<std::string, std::string>> keys;  // (site id, list), as discs
  std::map<std::pair<std::string, std::string>, size_t> at;
};

std::string text(const std::optional<std::string>& value) {
  return value.value_or("");
}

std::uint64_t number(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() == '-') return 0;
  try {
    return std::stoull(*value);
  } catch (const std::exception&) {
    return 0;
  }
}

// The database's note (its lines end with LF) as the disc details hold
// it: code page 437, lines ending with CR LF.
std::string storedNote(const std::string& utf8) {
  std::string note;
  for (char c : platform::utf8ToCp437(utf8)) {
    if (c == '\n') note += '\r';
    note += c;
  }
  return note;
}

void checkVersion(SiteConnection& connection) {
  const char* none = "the database holds no published catalogue (no tables of cdindex-publish)";
  std::vector<SiteRow> rows =
      connection.query("SELECT to_regclass('cdindex.schema_version') IS NOT NULL");
  if (rows.empty() || rows[0].empty() || text(rows[0][0]) != "t") throw SiteError(none);
  rows = connection.query("SELECT max(version) FROM cdindex.schema_version");
  int version = rows.empty() || rows[0].empty() ? 0 : static_cast<int>(number(rows[0][0]));
  if (version < 1) throw SiteError(none);
  if (version > kSchemaVersion)
    throw SiteError("the database's tables are of version " + std::to_string(version) +
                    ", written by a later cdindex-publish; this cdindex-find knows " +
                    std::to_string(kSchemaVersion));
}

bool wanted(const find::Disc& disc, const std::string& list, const std::string& key) {
  return platform::asciiUpper(list) == key || platform::asciiUpper(list + ".DBF") == key ||
         platform::asciiUpper(disc.name()) == key ||
         (!disc.label().empty() && platform::asciiUpper(disc.label()) == key);
}

SiteDiscs readDiscs(SiteConnection& connection, const std::optional<std::string>& disc) {
  SiteDiscs site;
  std::string key = disc ? platform::asciiUpper(*disc) : std::string();
  for (const SiteRow& row :
       connection.query("SELECT s.id, s.name, d.list, d.label, d.note, d.files, d.dirs, d.bytes"
                        " FROM cdindex.discs d JOIN cdindex.sites s ON s.id = d.site"
                        " ORDER BY s.name COLLATE \"C\", d.list COLLATE \"C\"")) {
    if (row.size() < 8) continue;
    std::string list = platform::utf8ToCp437(text(row[2]));
    find::Disc entry;
    // "SITE:CD000042" is the disc's name: the table's name without ".DBF".
    entry.table = platform::utf8ToCp437(text(row[1])) + ":" + list + ".DBF";
    if (row[5]) {
      auto details = std::make_shared<DiscDetails>();
      details->fileList = list + ".DBF";
      details->label = platform::utf8ToCp437(text(row[3]));
      details->note = storedNote(text(row[4]));
      details->totals.files = number(row[5]);
      details->totals.directories = number(row[6]);
      details->totals.bytes = number(row[7]);
      entry.details = std::move(details);
    }
    if (disc && !wanted(entry, list, key)) continue;
    std::pair<std::string, std::string> id(text(row[0]), text(row[2]));
    site.at[id] = site.discs.size();
    site.keys.push_back(std::move(id));
    site.discs.push_back(std::move(entry));
  }
  if (disc && site.discs.empty())
    throw SiteError("no disc is labelled or named " + find::visible(*disc));
  return site;
}

// Each statement of a search reads one snapshot of the site: no publish
// half seen between them.
class SiteReading {
 public:
  explicit SiteReading(const SiteSearch& options) : connection_(options.connection) {
    connection_.command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    checkVersion(connection_);
    discs_ = readDiscs(connection_, options.disc);
    narrowed_ = options.disc.has_value();
  }
  void finish() { connection_.command("COMMIT"); }

  SiteConnection& connection() { return connection_; }
  const SiteDiscs& discs() const { return discs_; }

  // " AND (the chosen discs)" for a statement over cdindex.files f, its
  // values added to parameters; nothing when every disc is chosen or too
  // many are.
  std::string discCondition(std::vector<std::string>& parameters) const {
    if (!narrowed_ || discs_.keys.size() > kMostDiscsInStatement) return {};
    std::string condition;
    for (const auto& [siteId, list] : discs_.keys) {
      parameters.push_back(siteId);
      parameters.push_back(list);
      condition += std::string(condition.empty() ? "" : " OR ") + "(f.site = $" +
                   std::to_string(parameters.size() - 1) + "::integer AND f.list = $" +
                   std::to_string(parameters.size()) + ")";
    }
    return " AND (" + condition + ")";
  }

  // The disc of a row, when it is among those chosen.
  const find::Disc* disc(const SiteRow& row) const {
    if (row.size() < 2) return nullptr;
    auto found = discs_.at.find({text(row[0]), text(row[1])});
    return found == discs_.at.end() ? nullptr : &discs_.discs[found->second];
  }

 private:
  SiteConnection connection_;
  SiteDiscs discs_;
  bool narrowed_ = false;
};

// The statement that gives the candidates for the query; with oneDisc,
// those of one disc ($1 its site, $2 its list).
std::string candidates(const find::Query& query, bool oneDisc,
                       std::vector<std::string>& parameters) {
  std::string sql =
      "SELECT f.site, f.list, f.record, f.dos_name, f.dos_path, f.bytes,"
      " to_char(f.date, 'YYYYMMDD'), f.name, f.path, f.whole_path, f.modified"
      " FROM cdindex.files f JOIN cdindex.sites s ON s.id = f.site WHERE ";
  sql += oneDisc ? "f.site = $1::integer AND f.list = $2" : "true";
  // The whole names are matched, as over a directory: their trigrams narrow.
  const char* matched = query.overPath() ? "(f.path || f.name)" : "f.name";
  for (const std::string& pattern : wholeNarrowingPatterns(query)) {
    parameters.push_back(pattern);
    sql += std::string(" AND ") + matched + " ILIKE $" + std::to_string(parameters.size());
  }
  return sql;
}

// The order the files are shown in: by site, then disc, then record.
const char* const kShownOrder = " ORDER BY s.name COLLATE \"C\", f.list COLLATE \"C\", f.record";

std::optional<std::int64_t> signedNumber(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  try {
    return std::stoll(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A candidate row as its record, when the query matches it.
std::optional<find::FileEntry> match(const find::Query& query, const SiteRow& row) {
  if (row.size() < 11) return std::nullopt;
  find::FileEntry entry =
      storedEntry(static_cast<long>(number(row[2])), text(row[3]), text(row[4]), row[5], row[6]);
  entry.wholeName = text(row[7]);
  entry.wholePath = text(row[8]);
  if (row[5]) entry.bytes = number(row[5]);
  entry.modified = signedNumber(row[10]);
  // A list with the whole fields gives every file a time (MTIME), an older
  // one none: its names may be cut, and a name or prefix still finds them
  // as stored.
  entry.wholeKnown = entry.modified || entry.wholeName != fileNameReadBack(entry.name);
  entry.nameCut = entry.nameCut && !entry.wholeKnown;
  entry.pathCut = entry.pathCut && text(row[9]) != "t";
  if (!query.matches(entry)) return std::nullopt;
  return entry;
}

}  // namespace

find::SearchResult searchSite(const SiteSearch& options, const find::Query& query) {
  SiteReading site(options);
  find::Printer printer(options.format, site.discs().discs);
  find::SearchResult result;

  std::vector<std::string> parameters;
  std::string sql = candidates(query, false, parameters);
  sql += site.discCondition(parameters);
  sql += kShownOrder;

  if (!options.countOnly) printer.hitHeader();
  site.connection().stream(sql, parameters, [&](const SiteRow& row) {
    const find::Disc* disc = site.disc(row);
    if (disc == nullptr) return;
    std::optional<find::FileEntry> entry = match(query, row);
    if (!entry) return;
    ++result.found;
    if (!options.countOnly) printer.hit(*disc, *entry);
  });
  site.finish();
  if (options.countOnly) printer.count(result.found);
  return result;
}

find::SearchResult listSiteDuplicates(const SiteSearch& options, const find::Query& query) {
  SiteReading site(options);
  const std::vector<find::Disc>& discs = site.discs().discs;
  find::Printer printer(options.format, discs);
  find::SearchResult result;
  // Disc by disc, twice, as over a directory: memory in proportion to the
  // duplicates, not to the site.
  std::vector<std::string> parameters = {"", ""};
  const std::string sql = candidates(query, true, parameters) + " ORDER BY f.record";
  auto groups = find::groupDuplicates<find::FileEntry>(
      discs.size(), [&](std::size_t d, bool,
                        const std::function<void(const std::string&, find::FileEntry)>& take) {
        std::tie(parameters[0], parameters[1]) = site.discs().keys[d];
        site.connection().stream(sql, parameters, [&](const SiteRow& row) {
          std::optional<find::FileEntry> entry = match(query, row);
          if (!entry || !entry->bytes) return;
          std::string key =
              find::wholeDuplicateKey(entry->wholeName, *entry->bytes, query.ignoreCase());
          take(key, std::move(*entry));
        });
      });
  if (!options.countOnly) printer.duplicateHeader();
  std::vector<std::pair<const find::Disc*, find::FileEntry>> files;
  for (auto& group : groups) {
    ++result.found;
    if (options.countOnly) continue;
    files.clear();
    for (auto& [d, entry] : group) files.emplace_back(&discs[d], std::move(entry));
    printer.duplicateGroup(result.found, files);
  }
  site.finish();
  if (options.countOnly) printer.count(result.found);
  return result;
}

find::SearchResult summariseSite(const SiteSearch& options) {
  SiteReading site(options);
  const std::vector<find::Disc>& discs = site.discs().discs;
  find::Printer printer(options.format, discs);
  find::SearchResult result;
  printer.summaryHeader();
  for (size_t d = 0; d < discs.size(); ++d) {
    const find::Disc& disc = discs[d];
    find::DiscSummary totals;
    if (disc.details) {
      // Counted when the disc was indexed: exact, with the directories that
      // hold no file.
      totals.files = static_cast<long>(disc.details->totals.files);
      totals.directories = static_cast<long>(disc.details->totals.directories);
      totals.bytes = disc.details->totals.bytes;
    } else {
      // Counted from its records, as a search of its file list counts.
      find::SummaryCount count;
      const auto& [siteId, list] = site.discs().keys[d];
      site.connection().stream(
          "SELECT f.dos_path, f.bytes, f.path, f.whole_path FROM cdindex.files f"
          " WHERE f.site = $1::integer AND f.list = $2",
          {siteId, list}, [&](const SiteRow& row) {
            if (row.size() < 4) return;
            find::FileEntry entry = storedEntry(0, "", text(row[0]), row[1], std::nullopt);
            entry.wholePath = text(row[2]);
            if (row[1]) entry.bytes = number(row[1]);
            entry.pathCut = entry.pathCut && text(row[3]) != "t";
            count.add(entry);
          });
      totals = count.totals();
    }
    printer.summary(disc, totals);
    ++result.found;
  }
  site.finish();
  return result;
}

}  // namespace site
