/*
 * Publishes the catalogue's discs to PostgreSQL through libpqxx. publish connects and turns
 * library errors into PublishError. publishTo migrates, finds the site id and holds a per-site
 * advisory lock, then compares each local disc's list stamp and details with its cdindex.discs
 * row: unchanged discs are counted, details-only changes are updated, and changed or new lists
 * have their records and folders rewritten in one transaction. Discs published before but no
 * longer listed are deleted, unless the listing refused their list.
 */
#include "site/publish.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <pqxx/pqxx>
#include <tuple>
#include <vector>

#include "app/disc_details.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "find/file_lists.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "site/list_records.h"
#include "site/schema.h"

namespace site {
// A value that may be NULL, as text: PostgreSQL converts it to the column's
// type, from a parameter or in COPY alike.
struct MaybeText {
  std::optional<std::string> value;
};
}  // namespace site

namespace pqxx {
// Tells libpqxx that MaybeText can be NULL. An empty value goes out as NULL in parameters and COPY
// alike, so to_string's "" is never sent for it.
template <>
struct string_traits<site::MaybeText> {
  static constexpr const char* name() noexcept { return "site::MaybeText"; }
  static constexpr bool has_null() noexcept { return true; }
  static bool is_null(const site::MaybeText& v) { return !v.value; }
  static site::MaybeText null() { return {}; }
  static void from_string(const char text[], site::MaybeText& v) { v.value = text; }
  static std::string to_string(const site::MaybeText& v) { return v.value ? *v.value : ""; }
};
}  // namespace pqxx

namespace site {

namespace {

// The advisory lock (class, site id) that one publish of a site holds.
constexpr int kPublishLockClass = 0x43444950;  // "CDIP"

template <typename T>
MaybeText maybe(const std::optional<T>& value) {
  if (!value) return {};
  return {std::to_string(*value)};
}

std::string utf8(const std::string& cp437) {
  return databaseText(platform::cp437ToUtf8(cp437));
}

// A note's lines end with LF in the database, as text does there.
std::string noteText(const std::string& cp437) {
  std::string text = utf8(cp437);
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

// A disc's row as this publish would write it, and as the database has it.
struct DiscRow {
  // The list's stamp when it was sent: size, modification time, inode and
  // change time (which a rewrite always moves, and no one can set back).
  std::int64_t listSize = -1, listModifiedNs = -1, listInode = -1, listChangedNs = -1;
  // Empty strings when the disc has no details.
  std::string label, fileSystem, indexed, note;
  MaybeText files, dirs, bytes;

  // The MaybeText values are compared, so NULL and "0" count as different.
  bool sameDetails(const DiscRow& o) const {
    return std::tie(label, fileSystem, indexed, note, files.value, dirs.value, bytes.value) ==
           std::tie(o.label, o.fileSystem, o.indexed, o.note, o.files.value, o.dirs.value,
                    o.bytes.value);
  }
  void takeDetails(const DiscRow& o) {
    // Copies the details only; the list stamp stays this publish's.
    std::tie(label, fileSystem, indexed, note, files, dirs, bytes) =
        std::tie(o.label, o.fileSystem, o.indexed, o.note, o.files, o.dirs, o.bytes);
  }
  // All four must match. The change time moves on any rewrite, so a list rewritten with the same
  // size and modification time still counts as changed.
  bool sameList(const DiscRow& o) const {
    return listSize == o.listSize && listModifiedNs == o.listModifiedNs &&
           listInode == o.listInode && listChangedNs == o.listChangedNs;
  }
};

// Without details (d null) the text fields stay empty and the totals NULL.
DiscRow localRow(const find::Disc& disc, const DiscDetails* d) {
  DiscRow row;
  row.listSize = static_cast<std::int64_t>(disc.listStamp.size);
  row.listModifiedNs = disc.listStamp.modifiedNs;
  row.listInode = static_cast<std::int64_t>(disc.listStamp.inode);
  row.listChangedNs = disc.listStamp.changedNs;
  if (d != nullptr) {
    row.label = utf8(d->label);
    row.fileSystem = utf8(d->fileSystem);
    row.indexed = databaseText(d->indexed);
    row.note = noteText(d->note);
    row.files = {std::to_string(d->totals.files)};
    row.dirs = {std::to_string(d->totals.directories)};
    row.bytes = {std::to_string(d->totals.bytes)};
  }
  return row;
}

MaybeText fieldText(const pqxx::field& field) {
  if (field.is_null()) return {};
  return {field.c_str()};
}

// Keyed by the list column. A read-only transaction is enough here.
std::map<std::string, DiscRow> publishedDiscs(pqxx::connection& connection, int site) {
  std::map<std::string, DiscRow> rows;
  pqxx::read_transaction work(connection);
  pqxx::result result = work.exec_params(
      "SELECT list, list_size, list_modified_ns, label, file_system, indexed, note, files, dirs,"
      " bytes, list_inode, list_changed_ns FROM cdindex.discs WHERE site = $1",
      site);
  for (const pqxx::row& r : result) {
    // Columns are read by position in the SELECT's order, so list_inode and list_changed_ns are 10
    // and 11.
    DiscRow& row = rows[r[0].as<std::string>()];
    row.listSize = r[1].as<std::int64_t>();
    row.listModifiedNs = r[2].as<std::int64_t>();
    row.label = r[3].as<std::string>();
    row.fileSystem = r[4].as<std::string>();
    row.indexed = r[5].as<std::string>();
    row.note = r[6].as<std::string>();
    row.files = fieldText(r[7]);
    row.dirs = fieldText(r[8]);
    row.bytes = fieldText(r[9]);
    row.listInode = r[10].as<std::int64_t>();
    row.listChangedNs = r[11].as<std::int64_t>();
  }
  return rows;
}

// ON CONFLICT keeps one row per (site, list) and replaces every column of a disc published before.
const char* const kUpsertDisc =
    "INSERT INTO cdindex.discs (site, list, list_size, list_modified_ns, label, file_system,"
    " indexed, note, files, dirs, bytes, records, list_inode, list_changed_ns, published)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, now())"
    " ON CONFLICT (site, list) DO UPDATE SET list_size = EXCLUDED.list_size,"
    " list_modified_ns = EXCLUDED.list_modified_ns, list_inode = EXCLUDED.list_inode,"
    " list_changed_ns = EXCLUDED.list_changed_ns, label = EXCLUDED.label,"
    " file_system = EXCLUDED.file_system, indexed = EXCLUDED.indexed, note = EXCLUDED.note,"
    " files = EXCLUDED.files, dirs = EXCLUDED.dirs, bytes = EXCLUDED.bytes,"
    " records = EXCLUDED.records, published = now()";

// The disc's folders, after its records, in the same transaction.
void sendFolders(pqxx::work& work, int site, const std::string& list,
                 const std::vector<FolderRecord>& folders) {
  // Deleting first means a list with fewer or no folders leaves none from its earlier publish
  // behind.
  work.exec_params0("DELETE FROM cdindex.folders WHERE site = $1 AND list = $2", site, list);
  if (folders.empty()) return;
  static const std::vector<std::string> columns = {"site",  "list",     "record", "parent",
                                                   "name",  "path",     "files",  "dirs",
                                                   "bytes", "modified", "partial"};
  pqxx::stream_to stream(work, "cdindex.folders", columns);
  for (const FolderRecord& f : folders)
    stream << std::make_tuple(site, list, f.record, f.parent, f.name, f.path, f.files, f.dirs,
                              f.bytes, maybe(f.modified), f.partial);
  // Ends the COPY; the transaction takes no other statement while the stream is open.
  stream.complete();
}

// The disc's row, all its records and its folders, in one transaction.
void sendDisc(pqxx::connection& connection, int site, const std::string& list, const DiscRow& row,
              const ListRecords& listed) {
  const std::vector<FileRecord>& records = listed.files;
  pqxx::work work(connection);
  // Parameters $1 to $14 follow kUpsertDisc's column order, and records is the count of file
  // records sent.
  work.exec_params0(kUpsertDisc, site, list, row.listSize, row.listModifiedNs, row.label,
                    row.fileSystem, row.indexed, row.note, row.files, row.dirs, row.bytes,
                    static_cast<std::int64_t>(records.size()), row.listInode, row.listChangedNs);
  work.exec_params0("DELETE FROM cdindex.files WHERE site = $1 AND list = $2", site, list);
  if (!records.empty()) {
    // COPY: the values travel as data, escaped by the library, never as SQL.
    static const std::vector<std::string> columns = {"site",  "list",       "record",   "name",
                                                     "path",  "whole_path", "dos_name", "dos_path",
                                                     "bytes", "date",       "modified"};
    pqxx::stream_to stream(work, "cdindex.files", columns);
    for (const FileRecord& r : records)
      stream << std::make_tuple(
          site, list, r.record, r.name, r.path, r.wholePath, r.dosName, r.dosPath, maybe(r.bytes),
          r.date.empty() ? MaybeText{} : MaybeText{r.date}, maybe(r.modified));
    stream.complete();
  }
  sendFolders(work, site, list, listed.folders);
  // Nothing is visible until this commit. An exception earlier leaves the work uncommitted, and
  // the disc stays as published before.
  work.commit();
}

void describeDisc(pqxx::connection& connection, int site, const std::string& list,
                  const DiscRow& row) {
  // Only the details and published time change; the records and list stamp stay as they were.
  pqxx::work work(connection);
  work.exec_params0(
      "UPDATE cdindex.discs SET label = $3, file_system = $4, indexed = $5, note = $6,"
      " files = $7, dirs = $8, bytes = $9, published = now() WHERE site = $1 AND list = $2",
      site, list, row.label, row.fileSystem, row.indexed, row.note, row.files, row.dirs, row.bytes);
  work.commit();
}

void removeDisc(pqxx::connection& connection, int site, const std::string& list) {
  pqxx::work work(connection);
  work.exec_params0("DELETE FROM cdindex.discs WHERE site = $1 AND list = $2", site, list);
  work.commit();
}

int siteId(pqxx::connection& connection, const std::string& name) {
  pqxx::work work(connection);
  // DO NOTHING lets a second publish of a new site add nothing instead of failing; the SELECT then
  // finds the id either way.
  work.exec_params0("INSERT INTO cdindex.sites (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
                    name);
  int id = work.exec_params1("SELECT id FROM cdindex.sites WHERE name = $1", name)[0].as<int>();
  work.commit();
  return id;
}

// libpq's messages run over several lines: the first says what failed.
std::string firstLine(const char* text) {
  std::string line(text);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

PublishReport publishTo(pqxx::connection& connection, const PublishOptions& options) {
  {
    // A lock another session holds (a migration, say) is waited for, but
    // not for ever.
    pqxx::nontransaction work(connection);
    // A nontransaction, so the setting lasts for the whole session instead of ending with a
    // transaction.
    work.exec0("SET lock_timeout = '60s'");
  }
  // The schema is brought up to date before any table is used.
  migrate(connection);
  int site = siteId(connection, options.site);
  {
    pqxx::nontransaction work(connection);
    // A session-level lock: it is not waited for, and it is held until this connection closes.
    if (!work.exec_params1("SELECT pg_try_advisory_lock($1, $2)", kPublishLockClass, site)[0]
             .as<bool>())
      throw PublishError("another publish of the site " + options.site + " is running");
  }

  // A directory that cannot be read would list no disc, and every disc
  // published before would be taken for gone.
  auto directory = drives::hostPath(kFileListDirectory);
  // An empty host path stands for the current directory.
  DIR* readable = directory ? ::opendir(directory->empty() ? "." : directory->c_str()) : nullptr;
  if (readable == nullptr)
    throw PublishError(std::string("cannot read ") + kFileListDirectory + ": " +
                       std::strerror(errno));
  ::closedir(readable);
  std::vector<std::string> irregular;
  std::vector<find::Disc> discs = find::listDiscs(&irregular);
  for (const std::string& warning : irregular) options.warn(warning);
  // Details that cannot be read now are left as they were published.
  std::map<std::string, DiscDetails> details;
  std::string why;
  // When the details cannot be read, the map stays empty and each disc keeps its published details
  // below.
  bool detailsRead = readDiscDetails(details, why);
  if (!detailsRead) options.warn(utf8(why) + "; the discs' details are left as published");
  std::map<std::string, DiscRow> published = publishedDiscs(connection, site);

  PublishReport report;
  for (const find::Disc& disc : discs) {
    std::string list = utf8(std::string(disc.name()));
    // Details are keyed by the uppercased table name.
    auto found = details.find(platform::asciiUpper(disc.table));
    DiscRow row = localRow(disc, found != details.end() ? &found->second : nullptr);
    auto before = published.find(list);
    if (before != published.end()) {
      // Erased here, so after the loop `published` holds only discs no longer listed. A disc
      // skipped below is therefore neither updated nor removed.
      DiscRow old = std::move(before->second);
      published.erase(before);
      // Taking the published details makes sameDetails true, so unread details never count as a
      // change.
      if (!detailsRead) row.takeDetails(old);
      if (old.sameList(row)) {
        if (old.sameDetails(row)) {
          ++report.unchanged;
        } else {
          describeDisc(connection, site, list, row);
          ++report.described;
        }
        continue;
      }
    }
    // Reached for a new disc, or one whose list stamp changed.
    ListRecords records;
    try {
      records = readListRecords(disc.table);
    } catch (const MessageError& error) {
      options.warn("DISKINFO/" + utf8(disc.table) + " skipped: " + utf8(error.text()));
      ++report.skipped;
      continue;
    }
    try {
      // Only a data_exception skips the disc; other errors propagate and end the publish.
      sendDisc(connection, site, list, row, records);
    } catch (const pqxx::data_exception& error) {
      // A value the database will not take holds back this disc alone.
      options.warn("DISKINFO/" + utf8(disc.table) +
                   " skipped: the database refused it: " + firstLine(error.what()));
      ++report.skipped;
      continue;
    }
    ++report.sent;
    report.files += records.files.size();
  }
  // What is left was published once and is gone from the catalogue. A list
  // the listing refused (irregular) is not taken for gone.
  for (const auto& [list, row] : published) {
    // Example: a published list "CD000042" is kept when a warning contains "/CD000042.", as a path
    // to "CD000042.DBF" does.
    bool refused = false;
    for (const std::string& warning : irregular)
      refused = refused || warning.find("/" + list + ".") != std::string::npos;
    if (refused) continue;
    removeDisc(connection, site, list);
    ++report.removed;
  }
  report.detailsUnread = !detailsRead;
  pqxx::work work(connection);
  // Marked last, so the time is set only when every disc above went through.
  work.exec_params0("UPDATE cdindex.sites SET last_published = now() WHERE id = $1", site);
  work.commit();
  return report;
}

}  // namespace

// Catches run from most to least specific; PublishError is caught before std::exception so it
// passes unchanged.
PublishReport publish(const PublishOptions& options) {
  try {
    // A server that does not answer is given half a minute, unless the
    // user's environment or connection string says otherwise.
    ::setenv("PGCONNECT_TIMEOUT", "30", 0);
    pqxx::connection connection(options.connection);
    // UTF8 matches the text that utf8 and databaseText produce.
    connection.set_client_encoding("UTF8");
    return publishTo(connection, options);
  } catch (const pqxx::broken_connection& error) {
    throw PublishError("cannot reach the database: " + firstLine(error.what()));
  } catch (const pqxx::sql_error& error) {
    throw PublishError("the database refused: " + firstLine(error.what()));
  } catch (const pqxx::failure& error) {
    throw PublishError("the database failed: " + firstLine(error.what()));
  } catch (const pqxx::usage_error& error) {
    throw PublishError("the database failed: " + firstLine(error.what()));
  } catch (const MessageError& error) {
    throw PublishError(firstLine(error.text()));
  } catch (const PublishError&) {
    throw;
  } catch (const std::exception& error) {
    throw PublishError("the database failed: " + firstLine(error.what()));
  }
}

// Example: host "shelf" in "/srv/cd" gives "shelf:/srv/cd". A failing or empty hostname gives
// "localhost". The zeroed buffer and sizeof minus one keep the name NUL-terminated.
std::string defaultSiteName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::error_code ignored;
  std::string path = std::filesystem::current_path(ignored).string();
  return std::string(host[0] != '\0' ? host : "localhost") + ":" + path;
}

}  // namespace site
