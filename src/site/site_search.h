#pragma once
// cdindex-find over a site: the catalogues published into PostgreSQL
// (cdindex-publish) searched as one, with the kinds, options and output of
// a search of a directory. A disc is shown as "SITE:CD000042"; the slots
// are not published, so none are shown. Only reads: a role that may only
// SELECT in the schema "cdindex" suffices, and nothing is ever created or
// migrated.
//
// The answer is that of the local search of every catalogue: the server
// narrows the candidates (its trigram indexes over FILENAME and PATH +
// FILENAME, see site_rows.h), and the query's own matcher decides each.

#include <optional>
#include <string>

#include "find/name_match.h"
#include "find/output.h"
#include "find/search.h"
#include "site/libpq_runtime.h"

namespace site {

struct SiteSearch {
  std::string connection;           // libpq's connection string or URI
  std::optional<std::string> disc;  // --disc, code page 437
  find::Format format = find::Format::Plain;
  bool countOnly = false;
};

// The files the query finds, as find::listFiles shows them: by site, then
// disc, then record. Raises SiteError (one line) when the database cannot
// be reached, refuses, holds no published catalogue or holds tables of a
// later version, or when no disc is so named.
find::SearchResult searchSite(const SiteSearch& options, const find::Query& query);

// The same name and size on two or more discs of the site (of one
// catalogue or of several), grouped and shown as find::listDuplicates does.
find::SearchResult listSiteDuplicates(const SiteSearch& options, const find::Query& query);

// Per disc, as find::summarise shows it.
find::SearchResult summariseSite(const SiteSearch& options);

}  // namespace site
