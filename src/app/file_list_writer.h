#pragma once
// Writing a disc's file list: one record per file in the order of a
// depth-first walk (the suite's FILENAME, PATH, SIZE and DATE, then the
// entry whole), with the index tag FILENAME, and its folders table beside
// it (layout/file_list_layout.h tells both).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/check_output.h"
#include "app/disc_details.h"
#include "drives/drive_tree.h"
#include "layout/catalogue_layout.h"
#include "layout/file_list_layout.h"

class Database;
class FolderTableWriter;

namespace search {
class PreparedList;
}

// A file's FILENAME as a file list stores it, from the name its drive entry
// gives (drives::dosEntryName): a "." added when it has none, then cut to
// the field's width.
std::string fileListName(std::string_view entryName);

// Creates the file-list table at path (such as DISKINFO\CD000042.DBF) and
// its folders table, and fills them from the drive's tree, which stands in
// its root. The tables, the list's memo file and its index are built under
// temporary names and take their own names only once the walk is complete
// (the list's table last), so a failed, stopped or killed run never leaves
// a partial list behind; a stopped one is removed without a report.
// The walk's lines go to output. Returns the disc's totals, counted on the
// way. With prepared, the list's part of the search index is built from the
// same records as they are written, and sealed once the list is in place.
// A list already at path (a disc read anew) is replaced whole: see
// moveIntoPlace in the source. beforeMove, when given, is called with the
// totals and the complete new list's temporary name (DISKINFO\~CD000042-
// <pid>.TMP; the table keeps its inode when it takes its name) before the
// list takes its name; what it raises leaves the list at path as it was.
using BeforeMove = std::function<void(const DiscTotals& totals, const std::string& temporary)>;
DiscTotals indexDisc(const std::string& path, char driveLetter, drives::DriveTree& tree,
                     CheckOutput& output, search::PreparedList* prepared = nullptr,
                     const BeforeMove& beforeMove = {});

// Appends the records of every file below the directory the tree stands in
// (shown as directory, such as E:\DOCS\), and those of the directory and
// every directory below it to folders, writing to output an "Indexing "
// line for each directory entered and a "Cannot read " line, with the
// reason, for each that cannot be read; the walk goes on past those.
// Returns the files, directories and bytes met. Each record also goes to
// prepared, when given (the table must be new: record numbers count from 1).
DiscTotals indexTree(drives::DriveTree& tree, const std::string& directory, Database& table,
                     FolderTableWriter& folders, CheckOutput& output,
                     search::PreparedList* prepared = nullptr);

// The text with every temporary file-list name in it ("~CD000042-<pid>.TMP",
// its ".FPT" and ".CDX") replaced by the name the list will have
// ("CD000042.DBF", ".FPT", ".CDX"): the names users know, for messages.
std::string withFileListNames(const std::string& text);

// Removes the temporary file lists and folders tables that runs which no
// longer exist left in the file-list directory, and settles a list such a
// run set aside while replacing it (the old list put back when the new one
// is not in place).
void clearStaleFileLists();

// Removes a file list (such as DISKINFO\CD000042.DBF), its table first, then
// its index, its memo file and its folders table; a part already gone is no
// error. Raises SystemError.
void removeFileList(const std::string& path);
