#pragma once
// The tables a site's catalogues are published into, in the schema
// "cdindex" of a PostgreSQL database (docs/site.md tells them whole), and
// their migrations: cdindex.schema_version holds the version the database
// is at, and each migration is one transaction that brings it one version
// further. Several programs may start at once: each migration takes a
// transaction-level advisory lock and reads the version again under it.

#include <pqxx/pqxx>

#include "site/schema_version.h"

namespace site {

// Brings the database's tables to kSchemaVersion, creating them in an
// empty database. Raises MessageError for a database of a later version
// (written by a later cdindex-publish), pqxx's errors for the rest.
void migrate(pqxx::connection& connection);

// The version the database is at: 0 when it has no tables of ours.
int schemaVersion(pqxx::transaction_base& work);

}  // namespace site
