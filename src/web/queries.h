#pragma once
// The questions the browser view answers from a snapshot of the catalogue:
// a search of every disc, one folder of one disc, and the files that are
// on two or more discs. Each is bounded in the rows it returns and in the
// time it may take.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/answer_source.h"
#include "web/catalogue_source.h"

namespace web {

using Clock = std::chrono::steady_clock;

// One file of one disc of a snapshot, as its list holds it.
struct Hit {
  const DiscView* disc = nullptr;
  find::FileEntry entry;
};

struct SearchAnswer {
  std::vector<Hit> hits;  // from offset, at most limit
  size_t total = 0;       // every match (of the discs searched in time)
  bool counted = true;    // false: counting stopped past the bound; total is a floor
  bool complete = true;   // false: the time ran out before the last disc
};

// The query a request asks for; false with a message for one that cannot
// run (a regular expression that does not compile, a prefix with
// wildcards).
bool makeQuery(const SearchRequest& request, find::Query& query, std::string& error);

// False with a message for a query that cannot run (a regular expression
// that does not compile, a prefix with wildcards). Through the search
// index as cdindex-find searches, a list it does not cover read from its
// table; trusted: the snapshot's stamps are the lists' as they are now
// (else each list is stat'ed again).
bool search(const Catalogue& catalogue, bool trusted, const SearchRequest& request,
            Clock::time_point deadline, SearchAnswer& answer, std::string& error);

// A folder inside a subfolder, with what it holds all the way down.
struct Subfolder {
  std::string name;  // UTF-8, without "/"
  std::string path;  // "/DOCS/SUB/"
  std::uint64_t bytes = 0;
  long unknownSizes = 0;
};

// One folder of a disc: its subfolders with what they hold (all the way
// down) and its own files.
struct Folder {
  std::string name;  // UTF-8, without "/"
  std::string path;  // "/DOCS/SUB/"
  long files = 0, folders = 0;
  std::uint64_t bytes = 0;
  long unknownSizes = 0;
  bool cut = false;      // a path cut at its field's width ends here
  bool partial = false;  // could not be read whole when the disc was indexed
  std::optional<std::int64_t> modified;
  // Its own largest subfolders, at most kChildrenShown, the largest first:
  // the space picture's second level.
  std::vector<Subfolder> children;
};

inline constexpr size_t kChildrenShown = 16;

struct FolderAnswer {
  Folder here;                       // the folder itself, its totals all the way down
  std::vector<std::string> parents;  // the way down from the root: "/", "/DOCS/", ...
  std::vector<Folder> folders;       // by name
  std::vector<std::uint32_t> files;  // from offset, at most limit, in record order
  size_t totalFiles = 0;
  std::uint64_t bytes = 0;  // the files directly in the folder
  long unknownSizes = 0;    // of those, the ones without a known size
};

// False when the disc has no such folder. path is UTF-8, "/" or
// "/DOCS/"; the stored form "\DOCS\" is taken too.
bool folder(const ListRows& disc, std::string path, size_t offset, size_t limit,
            FolderAnswer& answer);

// The same whole name (letters in either case) and size on two or more discs,
// groups by name then size, each group's files by disc then record; worked
// out once per snapshot (find::findDuplicates, as cdindex-find
// --duplicates), a few bytes a file kept, each page's files read whole
// when it is asked for.
struct DuplicateGroup {
  std::vector<Hit> files;
};
// How many groups (working them out on first use).
size_t duplicateCount(const Catalogue& catalogue);
// Groups offset .. offset + limit - 1, those there are.
std::vector<DuplicateGroup> duplicatePage(const Catalogue& catalogue, size_t offset, size_t limit);
// How many times this process has worked the groups out: once per
// snapshot, however many pages are asked of it.
std::uint64_t duplicateGroupings();

}  // namespace web
