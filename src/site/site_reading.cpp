#include "site/site_reading.h"

#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "layout/file_list_layout.h"
#include "lists/whole_list.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "site/schema_version.h"
#include "site/site_rows.h"

namespace site {

namespace {

// More discs chosen than this are told apart as their rows arrive, not in
// the statement.
constexpr size_t kMostDiscsInStatement = 64;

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

std::optional<std::int64_t> signedNumber(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  try {
    return std::stoll(*value);
  } catch (const std::exception&) {
    return std::nullopt;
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

// The version of the tables, refused when none or later than known.
int checkVersion(SiteConnection& connection, const char* program) {
  const char* none = "the database holds no published catalogue (no tables of cdindex-publish)";
  std::vector<SiteRow> rows =
      connection.query("SELECT to_regclass('cdindex.schema_version') IS NOT NULL");
  if (rows.empty() || rows[0].empty() || text(rows[0][0]) != "t") throw SiteError(none);
  rows = connection.query("SELECT max(version) FROM cdindex.schema_version");
  int version = rows.empty() || rows[0].empty() ? 0 : static_cast<int>(number(rows[0][0]));
  if (version < 1) throw SiteError(none);
  if (version > kSchemaVersion)
    throw SiteError("the database's tables are of version " + std::to_string(version) +
                    ", written by a later cdindex-publish; this " + std::string(program) +
                    " knows " + std::to_string(kSchemaVersion));
  return version;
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
       connection.query("SELECT s.id, s.name, d.list, d.label, d.note, d.files, d.dirs, d.bytes,"
                        " d.list_modified_ns"
                        " FROM cdindex.discs d JOIN cdindex.sites s ON s.id = d.site"
                        " ORDER BY s.name COLLATE \"C\", d.list COLLATE \"C\"")) {
    if (row.size() < 9) continue;
    std::string list = platform::utf8ToCp437(text(row[2]));
    find::Disc entry;
    // "SITE:CD000042" is the disc's name: the table's name without ".DBF".
    entry.table = platform::utf8ToCp437(text(row[1])) + ":" + list + ".DBF";
    // The list's last write when it was published (no stamp of a file here).
    entry.listStamp.modifiedNs = signedNumber(row[8]).value_or(0);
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

// The columns of a candidate, a file's or a folder's: kind (0 a file, 1
// a folder), site, list, record, FILENAME, PATH, bytes, DATE, whole name,
// whole path (a folder's own), whether it is whole, the last write.
enum Column {
  kKind,
  kSite,
  kList,
  kRecord,
  kDosName,
  kDosPath,
  kBytes,
  kDate,
  kName,
  kPath,
  kWholePath,
  kModified,
  kColumns
};

const char* const kFileColumns =
    "SELECT s.name AS site_name, 0 AS kind, f.site, f.list, f.record, f.dos_name, f.dos_path,"
    " f.bytes, to_char(f.date, 'YYYYMMDD') AS date, f.name, f.path, f.whole_path, f.modified"
    " FROM cdindex.files f JOIN cdindex.sites s ON s.id = f.site WHERE ";
// A disc's root has no name: no query finds it.
const char* const kFolderColumns =
    "SELECT s.name AS site_name, 1 AS kind, f.site, f.list, f.record, '' AS dos_name,"
    " '' AS dos_path, f.bytes, NULL AS date, f.name, f.path, true AS whole_path, f.modified"
    " FROM cdindex.folders f JOIN cdindex.sites s ON s.id = f.site WHERE f.parent <> 0 AND ";

// The conditions that narrow a statement over files or folders f to the
// query's candidates: its whole names (or paths and names) hold the
// literals' ASCII runs, as over a directory. A folder's path is its own,
// which holds the path above it and its name.
std::string narrowing(const find::Query& query, bool folders, size_t shortestRun,
                      std::vector<std::string>& parameters) {
  const char* matched = !query.overPath() ? "f.name" : folders ? "f.path" : "(f.path || f.name)";
  std::string sql;
  for (const std::string& pattern : wholeNarrowingPatterns(query, shortestRun)) {
    parameters.push_back(pattern);
    sql += std::string(" AND ") + matched + " ILIKE $" + std::to_string(parameters.size());
  }
  return sql;
}

// The statement that gives the candidates for the query; with oneDisc,
// those of one disc ($1 its site, $2 its list). Files alone without
// folders, and those the query's --type wants.
std::string candidates(const find::Query& query, bool oneDisc, bool folders,
                       std::vector<std::string>& parameters, const std::string& discCondition = {},
                       size_t shortestRun = 3) {
  const char* disc = oneDisc ? "f.site = $1::integer AND f.list = $2" : "true";
  find::Filters::Type type = query.filters().type;
  std::vector<std::string> parts;
  if (type != find::Filters::Type::Folders)
    parts.push_back(kFileColumns + std::string(disc) +
                    narrowing(query, false, shortestRun, parameters) + discCondition);
  if (folders && type != find::Filters::Type::Files)
    parts.push_back(kFolderColumns + std::string(disc) +
                    narrowing(query, true, shortestRun, parameters) + discCondition);
  if (parts.empty())  // folders alone where none are published
    parts.push_back(kFileColumns + std::string(disc) + " AND false");
  std::string sql =
      "SELECT c.kind, c.site, c.list, c.record, c.dos_name, c.dos_path, c.bytes, c.date, c.name,"
      " c.path, c.whole_path, c.modified FROM (";
  for (size_t i = 0; i < parts.size(); ++i) sql += (i == 0 ? "" : " UNION ALL ") + parts[i];
  // Shown by site, then disc; a disc's files, then its folders, each by record.
  return sql + ") c ORDER BY c.site_name COLLATE \"C\", c.list COLLATE \"C\", c.kind, c.record";
}

// A published folder as its folders table's hit: its path the folder's
// above it.
find::FileEntry folderEntry(long record, const std::string& name, const std::string& ownPath,
                            const std::optional<std::string>& bytes,
                            const std::optional<std::string>& modified) {
  find::FileEntry entry;
  entry.record = record;
  entry.folder = true;
  entry.wholeName = name;
  entry.wholePath = ownPath.size() > name.size() + 1
                        ? ownPath.substr(0, ownPath.size() - name.size() - 1)
                        : std::string("/");
  if (bytes) entry.bytes = number(bytes);
  entry.modified = signedNumber(modified);
  entry.wholeKnown = true;
  return entry;
}

// A candidate row as its record, when the query matches it.
std::optional<find::FileEntry> match(const find::Query& query, const SiteRow& row) {
  if (row.size() < kColumns) return std::nullopt;
  if (text(row[kKind]) == "1") {
    find::FileEntry folder = folderEntry(static_cast<long>(number(row[kRecord])), text(row[kName]),
                                         text(row[kPath]), row[kBytes], row[kModified]);
    if (!query.matches(folder)) return std::nullopt;
    return folder;
  }
  find::FileEntry entry = storedEntry(static_cast<long>(number(row[kRecord])), text(row[kDosName]),
                                      text(row[kDosPath]), row[kBytes], row[kDate]);
  entry.wholeName = text(row[kName]);
  entry.wholePath = text(row[kPath]);
  if (row[kBytes]) entry.bytes = number(row[kBytes]);
  entry.modified = signedNumber(row[kModified]);
  // A list with the whole fields gives every file a time (MTIME), an older
  // one none: its names may be cut, and a name or prefix still finds them
  // as stored.
  entry.wholeKnown = entry.modified || entry.wholeName != fileNameReadBack(entry.name);
  entry.nameCut = entry.nameCut && !entry.wholeKnown;
  entry.pathCut = entry.pathCut && text(row[kWholePath]) != "t";
  if (!query.matches(entry)) return std::nullopt;
  return entry;
}

// Stops a reading once its caller has enough.
struct EnoughRead {};

}  // namespace

SiteReading::SiteReading(SiteConnection& connection, const std::optional<std::string>& disc,
                         const char* program)
    : connection_(connection) {
  connection_.command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  open_ = true;
  // Tables before version 3 hold no folders.
  folders_ = checkVersion(connection_, program) >= 3;
  discs_ = readDiscs(connection_, disc);
  narrowed_ = disc.has_value();
}

void SiteReading::finish() {
  open_ = false;
  connection_.command("COMMIT");
}

SiteReading::~SiteReading() {
  if (!open_) return;
  try {
    connection_.command("ROLLBACK");
  } catch (const SiteError&) {
    // A connection that failed is given up by its owner.
  }
}

// " AND (the chosen discs)" for a statement over cdindex.files f, its
// values added to parameters; nothing when every disc is chosen or too
// many are.
std::string SiteReading::discCondition(std::vector<std::string>& parameters) const {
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

void SiteReading::matches(const find::Query& query,
                          const std::function<bool(size_t disc, find::FileEntry&)>& each,
                          std::optional<std::chrono::steady_clock::time_point> until) {
  auto take = [&](const SiteRow& row) {
    if (row.size() < kColumns) return;
    auto found = discs_.at.find({text(row[kSite]), text(row[kList])});
    if (found == discs_.at.end()) return;
    std::optional<find::FileEntry> entry = match(query, row);
    if (entry && !each(found->second, *entry)) throw EnoughRead();
  };
  try {
    if (wholeNarrowingPatterns(query).empty()) {
      // No index narrows: every row is a candidate, and only a run of one
      // or two characters the server may test ("zz") keeps it from sending
      // each. Disc by disc, each through its primary key in the order
      // shown, so that the first rows come at once and a reading stopped
      // early reads no further than the disc it stopped in (one statement
      // over the site would sort every row of it first).
      std::vector<std::string> parameters = {"", ""};
      const std::string sql = candidates(query, true, folders_, parameters, {}, 1);
      for (const auto& key : discs_.keys) {
        if (until && std::chrono::steady_clock::now() > *until) return;
        std::tie(parameters[0], parameters[1]) = key;
        connection_.stream(sql, parameters, take);
      }
      return;
    }
    std::vector<std::string> parameters;
    std::string discs = discCondition(parameters);
    connection_.stream(candidates(query, false, folders_, parameters, discs), parameters, take);
  } catch (const EnoughRead&) {
  }
}

void SiteReading::discFiles(size_t disc, const find::Query& query,
                            const std::function<void(find::FileEntry&)>& each) {
  std::vector<std::string> parameters = {discs_.keys.at(disc).first, discs_.keys.at(disc).second};
  const std::string sql = candidates(query, true, false, parameters);
  connection_.stream(sql, parameters, [&](const SiteRow& row) {
    std::optional<find::FileEntry> entry = match(query, row);
    if (entry) each(*entry);
  });
}

namespace {

// Each disc's root folder's totals, counted by the batch check into its
// folders table, when it was read whole: by (site, list).
std::map<std::pair<std::string, std::string>, find::DiscSummary> rootTotals(
    SiteConnection& connection, bool folders) {
  std::map<std::pair<std::string, std::string>, find::DiscSummary> totals;
  if (!folders) return totals;
  // The root comes first in its table.
  for (const SiteRow& row :
       connection.query("SELECT DISTINCT ON (site, list) site, list, files, dirs, bytes, partial"
                        " FROM cdindex.folders WHERE parent = 0 ORDER BY site, list, record")) {
    if (row.size() < 6 || text(row[5]) == "t") continue;
    find::DiscSummary root;
    root.files = static_cast<long>(number(row[2]));
    root.directories = static_cast<long>(number(row[3]));
    root.bytes = number(row[4]);
    totals[{text(row[0]), text(row[1])}] = root;
  }
  return totals;
}

// A published record as the list's entry, its texts kept in the strings
// the entry's views show.
struct EntryTexts {
  std::string fileName, path, size, date, name, folderPath;
};

}  // namespace

find::DiscSummary SiteReading::summary(size_t d) {
  if (!roots_) roots_ = rootTotals(connection_, folders_);
  if (auto root = roots_->find(discs_.keys.at(d)); root != roots_->end()) {
    // Exact, with the folders that hold no file and the sizes a list's
    // field cannot hold.
    return root->second;
  }
  const find::Disc& disc = discs_.discs.at(d);
  find::DiscSummary totals;
  if (disc.details) {
    // Counted when the disc was indexed: exact, with the directories that
    // hold no file.
    totals.files = static_cast<long>(disc.details->totals.files);
    totals.directories = static_cast<long>(disc.details->totals.directories);
    totals.bytes = disc.details->totals.bytes;
    return totals;
  }
  // Counted from its records and folders, as a search of its file list
  // counts.
  find::SummaryCount count;
  const auto& [siteId, list] = discs_.keys[d];
  connection_.stream(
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
  if (folders_)
    connection_.stream(
        "SELECT f.name, f.path FROM cdindex.folders f"
        " WHERE f.site = $1::integer AND f.list = $2 AND f.parent <> 0",
        {siteId, list}, [&](const SiteRow& row) {
          if (row.size() < 2 || text(row[0]).empty()) return;
          count.add(folderEntry(0, text(row[0]), text(row[1]), std::nullopt, std::nullopt));
        });
  return count.totals();
}

void SiteReading::readList(size_t d, const lists::ListReading& reading) {
  const auto& [siteId, list] = discs_.keys.at(d);
  // Each folder's record by its own path: a record's folder.
  std::map<std::string, std::uint32_t> folderAt;
  if (folders_)
    connection_.stream(
        "SELECT record, parent, name, path, files, dirs, bytes, modified, partial"
        " FROM cdindex.folders WHERE site = $1::integer AND list = $2 ORDER BY record",
        {siteId, list}, [&](const SiteRow& row) {
          if (row.size() < 9) return;
          lists::Folder folder;
          folder.record = static_cast<std::uint32_t>(number(row[0]));
          folder.parent = static_cast<std::uint32_t>(number(row[1]));
          folder.name = text(row[2]);
          folder.path = text(row[3]);
          folder.files = number(row[4]);
          folder.dirs = number(row[5]);
          folder.bytes = number(row[6]);
          folder.modified = signedNumber(row[7]);
          folder.partial = text(row[8]) == "t";
          folderAt.emplace(folder.path, folder.record);
          if (reading.folder) reading.folder(folder);
        });
  EntryTexts texts;
  connection_.stream(
      "SELECT record, dos_name, dos_path, bytes, to_char(date, 'YYYYMMDD'), name, path,"
      " whole_path, modified FROM cdindex.files WHERE site = $1::integer AND list = $2"
      " ORDER BY record",
      {siteId, list}, [&](const SiteRow& row) {
        if (row.size() < 9 || !reading.entry) return;
        find::FileEntry stored = storedEntry(0, text(row[1]), text(row[2]), row[3], row[4]);
        texts.fileName = std::move(stored.name);
        texts.path = std::move(stored.path);
        texts.size = std::move(stored.size);
        texts.date = std::move(stored.date);
        texts.name = text(row[5]);
        texts.folderPath = text(row[6]);
        lists::Entry entry;
        entry.record = static_cast<std::uint32_t>(number(row[0]));
        entry.fileName = texts.fileName;
        entry.path = texts.path;
        entry.size = texts.size;
        entry.date = texts.date;
        entry.nameWidth = kFileNameWidth;
        entry.pathWidth = kPathWidth;
        entry.name = texts.name;
        entry.folderPath = texts.folderPath;
        entry.modified = signedNumber(row[8]);
        // As a candidate's: a list with the whole fields gives every file a
        // time.
        entry.wholeName = entry.modified || texts.name != fileNameReadBack(texts.fileName);
        entry.wholePath = text(row[7]) == "t";
        if (row[3]) entry.bytes = number(row[3]);
        if (entry.wholePath)
          if (auto folder = folderAt.find(texts.folderPath); folder != folderAt.end())
            entry.folder = folder->second;
        reading.entry(entry);
      });
}

}  // namespace site
