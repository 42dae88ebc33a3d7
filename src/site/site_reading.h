#pragma once
// One reading of a site (the catalogues published into PostgreSQL by
// cdindex-publish), for every program that reads it: the discs, the
// candidates of a query decided by the query's own matcher, a disc's
// totals and a disc's whole list. Every statement of a reading sees one
// snapshot (a read-only REPEATABLE READ transaction): a publish committing
// meanwhile is seen whole or not at all. Only reads: a role that may only
// SELECT in the schema "cdindex" suffices.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "find/file_lists.h"
#include "find/search.h"
#include "site/libpq_runtime.h"

namespace lists {
struct ListReading;
}

namespace site {

// The site's discs in the order they are shown: by site, then file list.
// A disc's table is "SITE:CD000042.DBF", so that its name is
// "SITE:CD000042"; its stamp's modification time is the list's when it was
// published.
struct SiteDiscs {
  std::vector<find::Disc> discs;
  std::vector<std::pair<std::string, std::string>> keys;  // (site id, list), as discs
  std::map<std::pair<std::string, std::string>, size_t> at;
};

class SiteReading {
 public:
  // Begins the snapshot on the connection and reads the discs (with disc,
  // only those so named: a file list, "SITE:CD000042" or a label; code page
  // 437). program names the reader in the message for tables of a later
  // version. Raises SiteError.
  SiteReading(SiteConnection& connection, const std::optional<std::string>& disc,
              const char* program = "cdindex-find");
  // Ends the snapshot; a reading abandoned (by an error) is rolled back.
  void finish();
  ~SiteReading();
  SiteReading(const SiteReading&) = delete;
  SiteReading& operator=(const SiteReading&) = delete;

  SiteConnection& connection() { return connection_; }
  const SiteDiscs& discs() const { return discs_; }
  // Whether the tables hold folders (version 3 on).
  bool folders() const { return folders_; }

  // Every file and folder of the chosen discs the query matches, in the
  // order shown (by site, then disc; a disc's files by record, then its
  // folders by record), with its disc's place in discs(). False from each
  // stops the reading, and so does the time passing until when one disc
  // is read after another.
  void matches(const find::Query& query,
               const std::function<bool(size_t disc, find::FileEntry&)>& each,
               std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
  // The files alone of one disc the query matches, by record.
  void discFiles(size_t disc, const find::Query& query,
                 const std::function<void(find::FileEntry&)>& each);
  // The disc's totals as cdindex-find --summary gives them: its root
  // folder's, else its details', else counted from its records and
  // folders.
  find::DiscSummary summary(size_t disc);
  // The disc's whole list as lists::readWholeList hands it out: its
  // folders (root first, by record), then its records by record. Only the
  // callbacks folder and entry are used.
  void readList(size_t disc, const lists::ListReading& reading);

 private:
  std::string discCondition(std::vector<std::string>& parameters) const;

  SiteConnection& connection_;
  SiteDiscs discs_;
  bool narrowed_ = false;
  bool folders_ = false;
  bool open_ = false;
  std::optional<std::map<std::pair<std::string, std::string>, find::DiscSummary>> roots_;
};

}  // namespace site
