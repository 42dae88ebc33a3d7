#pragma once
// A disc's file list read whole: the one reader of a list's records with
// their whole names, whole paths, sizes and times (docs/file-lists.md), for
// every program that reads lists. A pass streams the list (the tables
// layer's TableScan: large reads, no allocation per record), its folders
// table first.
//
// What a list gives depends on when it was written:
//  - a list with the whole fields (NAME, FOLDER, BYTES, MTIME) and its
//    folders table: whole names and paths;
//  - the same whose folders table is missing, damaged or stale (its stamp
//    not the list's): whole names, the stored PATH for paths;
//  - an older list (no NAME field): FILENAME read back for the name, the
//    stored PATH, SIZE as bytes, no time.
// Every number read is checked: a FOLDER outside the folders table, a
// parent that is not an earlier folder, a malformed size or time come to
// "unknown", never to an index out of range.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lists {

// One folder of a disc, from the folders table.
struct Folder {
  std::uint32_t record = 0;  // in the folders table, from 1 (the root's)
  std::uint32_t parent = 0;  // 0 for the root
  std::string name;          // whole, UTF-8; empty for the root
  std::string path;          // its own whole path, "/DOCS/Émile/"; "/" the root
  std::uint64_t files = 0, dirs = 0, bytes = 0;  // all the way down
  std::optional<std::int64_t> modified;          // seconds since 1970 UTC
  bool partial = false;                          // not read whole
};

// One live record of a file list. The views are valid during the call
// that hands it out.
struct Entry {
  std::uint32_t record = 0;  // from 1
  // The suite's four fields as stored (code page 437), the blanks that pad
  // them on the right taken off.
  std::string_view fileName, path, size, date;
  // The widths of FILENAME and PATH: a value as wide may have been cut.
  std::uint32_t nameWidth = 0, pathWidth = 0;
  // The whole name, UTF-8: NAME, else FILENAME read back.
  std::string_view name;
  // The whole path of its folder, UTF-8, "/" first and last; else PATH in
  // UTF-8 with "/" for "\".
  std::string_view folderPath;
  // False: the name or path above is the stored, maybe cut, value (an older
  // list; a stale, missing or damaged folders table).
  bool wholeName = false, wholePath = false;
  std::optional<std::uint64_t> bytes;    // BYTES, else SIZE; none for "********"
  std::optional<std::int64_t> modified;  // MTIME, seconds since 1970 UTC
  std::uint32_t folder = 0;              // its folder's record in the folders table; 0 unknown
};

// What a pass hands out, in this order.
struct ListReading {
  // Once the list's header is found sound and its four fields there, before
  // anything else is read (a caller stamps the list here).
  std::function<void()> begin;
  // Each folder whose whole path is known, in record order, before the
  // first entry; only for a folders table that belongs to this list.
  std::function<void(const Folder&)> folder;
  std::function<void(const Entry&)> entry;
};

// Reads the list at hostPath ("…/DISKINFO/CD000042.DBF"; its memo file and
// folders table found beside it). A list that cannot be read raises
// DatabaseError ("<path> cannot be opened." / " cannot be read."; its
// reason() the engine's words, or "Unrecognized Field Name: PATH" for a
// list lacking one of the four fields); a folders table that cannot be
// read only takes the whole paths away.
void readWholeList(const std::string& hostPath, const ListReading& reading);

// The folders table of the list at hostPath: "…/DISKINFO/_FOLDERS/CD000042.DBF".
std::string foldersTableAt(const std::string& hostPath);

// A number as an N field stores it (blanks around it, a "-" in front): none
// when the text is blank or not a number of at most 18 digits.
std::optional<std::int64_t> storedNumber(std::string_view text);

}  // namespace lists
