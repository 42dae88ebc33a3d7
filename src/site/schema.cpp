#include "site/schema.h"

#include <string>
#include <vector>

#include "errors/message_error.h"

namespace site {

namespace {

// The advisory lock (its two keys) that orders migrations.
constexpr int kLockClass = 0x43444958;  // "CDIX"
constexpr int kMigrationLock = 1;

// Each migration's statements, from version n - 1 to n at index n - 1.
// Names are whole names and paths in UTF-8; list is the file list's name
// ("CD000042"). Every search kind has its index: the trigram indexes
// answer parts of names, globs and regular expressions (LIKE, ILIKE, ~,
// ~*), the B-tree ones names and prefixes, in either case.
const std::vector<std::vector<const char*>> kMigrations = {
    {
        "CREATE EXTENSION IF NOT EXISTS pg_trgm",
        "CREATE SCHEMA IF NOT EXISTS cdindex",
        "CREATE TABLE cdindex.schema_version (version integer NOT NULL)",
        "INSERT INTO cdindex.schema_version (version) VALUES (0)",
        "CREATE TABLE cdindex.sites ("
        " id serial PRIMARY KEY,"
        " name text NOT NULL UNIQUE,"
        " first_published timestamptz NOT NULL DEFAULT now(),"
        " last_published timestamptz)",
        "CREATE TABLE cdindex.discs ("
        " site integer NOT NULL REFERENCES cdindex.sites (id) ON DELETE CASCADE,"
        " list text NOT NULL,"
        " list_size bigint NOT NULL,"
        " list_modified_ns bigint NOT NULL,"
        " list_inode bigint NOT NULL,"
        " list_changed_ns bigint NOT NULL,"
        " label text NOT NULL,"
        " file_system text NOT NULL,"
        " files bigint,"
        " dirs bigint,"
        " bytes bigint,"
        " indexed text NOT NULL,"
        " note text NOT NULL,"
        " records integer NOT NULL,"
        " published timestamptz NOT NULL DEFAULT now(),"
        " PRIMARY KEY (site, list))",
        "CREATE TABLE cdindex.files ("
        " site integer NOT NULL,"
        " list text NOT NULL,"
        " record integer NOT NULL,"
        " name text NOT NULL,"
        " path text NOT NULL,"
        " whole_path boolean NOT NULL,"
        " dos_name text NOT NULL,"
        " dos_path text NOT NULL,"
        " bytes bigint,"
        " date date,"
        " modified bigint,"
        " PRIMARY KEY (site, list, record),"
        " FOREIGN KEY (site, list) REFERENCES cdindex.discs (site, list) ON DELETE CASCADE)",
        "CREATE INDEX files_name_trgm ON cdindex.files USING gin (name gin_trgm_ops)",
        "CREATE INDEX files_path_trgm ON cdindex.files USING gin (path gin_trgm_ops)",
        "CREATE INDEX files_name ON cdindex.files (name text_pattern_ops)",
        "CREATE INDEX files_lower_name ON cdindex.files (lower(name) text_pattern_ops)",
    },
    // cdindex-find --db matches the stored FILENAME (and PATH + FILENAME),
    // as it does over a directory: their trigrams narrow its candidates.
    {
        "CREATE INDEX files_dos_name_trgm ON cdindex.files USING gin (dos_name gin_trgm_ops)",
        "CREATE INDEX files_dos_path_name_trgm ON cdindex.files"
        " USING gin ((dos_path || dos_name) gin_trgm_ops)",
    },
    // The disc's folders, from each list's folders table where it belongs
    // to the list: found by name as its files are, and the root's totals
    // exact. A list published before has none: its stamp is forgotten, so
    // the next publish sends it again, folders and all.
    {
        "CREATE TABLE cdindex.folders ("
        " site integer NOT NULL,"
        " list text NOT NULL,"
        " record integer NOT NULL,"
        " parent integer NOT NULL,"
        " name text NOT NULL,"
        " path text NOT NULL,"
        " files bigint NOT NULL,"
        " dirs bigint NOT NULL,"
        " bytes bigint NOT NULL,"
        " modified bigint,"
        " partial boolean NOT NULL,"
        " PRIMARY KEY (site, list, record),"
        " FOREIGN KEY (site, list) REFERENCES cdindex.discs (site, list) ON DELETE CASCADE)",
        "CREATE INDEX folders_name_trgm ON cdindex.folders USING gin (name gin_trgm_ops)",
        "CREATE INDEX folders_path_trgm ON cdindex.folders USING gin (path gin_trgm_ops)",
        "CREATE INDEX folders_name ON cdindex.folders (name text_pattern_ops)",
        "CREATE INDEX folders_lower_name ON cdindex.folders (lower(name) text_pattern_ops)",
        // Whoever may read the files may read the folders: a site's readers
        // keep seeing all of it. A publisher without the right to grant
        // leaves that to the owner.
        "DO $$DECLARE r record; BEGIN"
        " FOR r IN SELECT DISTINCT grantee FROM information_schema.role_table_grants"
        " WHERE table_schema = 'cdindex' AND table_name = 'files'"
        " AND privilege_type = 'SELECT' AND grantee <> current_user LOOP"
        " EXECUTE 'GRANT SELECT ON cdindex.folders TO '"
        " || CASE WHEN r.grantee = 'PUBLIC' THEN 'PUBLIC' ELSE quote_ident(r.grantee) END;"
        " END LOOP;"
        " EXCEPTION WHEN insufficient_privilege THEN NULL; END$$",
        "UPDATE cdindex.discs SET list_size = -1",
    },
};

}  // namespace

int schemaVersion(pqxx::transaction_base& work) {
  pqxx::row table = work.exec1("SELECT to_regclass('cdindex.schema_version') IS NOT NULL");
  if (!table[0].as<bool>()) return 0;
  pqxx::result rows = work.exec("SELECT max(version) FROM cdindex.schema_version");
  return rows.empty() || rows[0][0].is_null() ? 0 : rows[0][0].as<int>();
}

void migrate(pqxx::connection& connection) {
  for (;;) {
    pqxx::work work(connection);
    work.exec_params("SELECT pg_advisory_xact_lock($1, $2)", kLockClass, kMigrationLock);
    int version = schemaVersion(work);
    if (version > kSchemaVersion)
      throw MessageError("the database's tables are of version " + std::to_string(version) +
                         ", written by a later cdindex-publish; this one knows " +
                         std::to_string(kSchemaVersion));
    if (version == kSchemaVersion) return;  // nothing written: the work is left unused
    for (const char* statement : kMigrations[static_cast<size_t>(version)]) work.exec0(statement);
    work.exec_params0("UPDATE cdindex.schema_version SET version = $1", version + 1);
    work.commit();
  }
}

}  // namespace site
