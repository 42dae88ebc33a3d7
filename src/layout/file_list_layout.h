#pragma once
// The layout of a disc's file list and of its folders table beside it: the
// tables' places, their fields' names and widths, and the rules that tie
// the whole values to the cut ones the suite reads. docs/file-lists.md
// tells the layout whole, for the program and for any xBase reader.
//
// The file list, DISKINFO\CDnnnnnn.DBF (with .FPT and .CDX): one record per
// file, the suite's four fields first, exactly as the suite writes them,
// then the entry as the disc has it:
//   FILENAME C 12   the name in code page 437, "." added when it has none, cut
//   PATH     C 45   the folder's path from the root, "\DOCS\", cut
//   SIZE     N 8    the size, "********" from 100,000,000 bytes on
//   DATE     D      the day of the last write, local time
//   NAME     M      the whole name in UTF-8; empty when FILENAME read back
//                   (fileNameReadBack) is already exactly the whole name
//   FOLDER   N 8    the record number of the file's folder in the folders table
//   BYTES    N 20   the size in bytes, whole
//   MTIME    N 11   the last write, seconds since 1970-01-01 UTC; blank when
//                   outside the field's range
// A list written before these fields existed has only the first four.
//
// The folders table, DISKINFO\_FOLDERS\CDnnnnnn.DBF (with .FPT): one record
// per folder of the disc, in the order the walk enters them, the root first.
// No program of the suite takes it for a file list.
//   PARENT   N 8    the record number of the folder holding it; 0 for the root
//   NAME     M      the whole name in UTF-8; empty for the root
//   FILES    N 10   the files it holds, all the way down
//   DIRS     N 10   the folders it holds, all the way down
//   BYTES    N 20   the sizes of those files added up
//   MTIME    N 11   its last write, as in the file list
//   PARTIAL  L      T when it could not be read whole (not entered, or
//                   listed in part): its totals count what was read
//   LISTHASH C 16   in the root's record: the stamp (fileListStamp) of the
//                   file list it belongs to; blank in the others
// A folders table whose root's LISTHASH is not the stamp of the file list
// beside it is stale: it belongs to another writing of the list, and is
// not to be used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// --- The file list --------------------------------------------------------

inline constexpr const char* kFileNameField = "FILENAME";
inline constexpr const char* kPathField = "PATH";
inline constexpr const char* kSizeField = "SIZE";
inline constexpr const char* kDateField = "DATE";
inline constexpr const char* kWholeNameField = "NAME";
inline constexpr const char* kFolderField = "FOLDER";
inline constexpr const char* kBytesField = "BYTES";
inline constexpr const char* kModifiedField = "MTIME";
// The list's index tag, keyed on FILENAME.
inline constexpr const char* kFileNameTag = "FILENAME";

// Longer values are stored cut to these widths.
inline constexpr std::size_t kFileNameWidth = 12;
inline constexpr std::size_t kPathWidth = 45;
inline constexpr std::size_t kSizeWidth = 8;
inline constexpr std::size_t kDateWidth = 8;
inline constexpr std::size_t kFolderWidth = 8;
inline constexpr std::size_t kBytesWidth = 20;
inline constexpr std::size_t kModifiedWidth = 11;
// The memo files of a list and of its folders table: blocks of 8 bytes, so
// that a name takes its length and 8 bytes rounded up to 8, not to FoxPro's
// 64 (a memo value is a file's whole name, mostly under 56 bytes). Every
// FoxPro-family reader takes the block size from the memo file's header.
inline constexpr std::uint16_t kListMemoBlockSize = 8;
// The times MTIME can hold (years 1653 to 5138).
inline constexpr std::int64_t kEarliestModified = -9'999'999'999;
inline constexpr std::int64_t kLatestModified = 99'999'999'999;

// --- The folders table -----------------------------------------------------

// Below the file-list directory: DISKINFO\_FOLDERS\CD000042.DBF.
inline constexpr const char* kFoldersDirectory = "_FOLDERS";

inline constexpr const char* kParentField = "PARENT";
inline constexpr const char* kFolderNameField = "NAME";
inline constexpr const char* kFilesField = "FILES";
inline constexpr const char* kDirectoriesField = "DIRS";
inline constexpr const char* kFolderBytesField = "BYTES";
inline constexpr const char* kFolderModifiedField = "MTIME";
inline constexpr const char* kPartialField = "PARTIAL";
inline constexpr const char* kListHashField = "LISTHASH";

inline constexpr std::size_t kCountWidth = 10;
inline constexpr std::size_t kListHashWidth = 16;
// The most folders the FOLDER and PARENT fields can number.
inline constexpr std::uint64_t kMostFolders = 99'999'999;

// --- The rules -------------------------------------------------------------

// The folders table of a file list: "DISKINFO\CD000042.DBF" gives
// "DISKINFO\_FOLDERS\CD000042.DBF" (the list's directory, any).
std::string foldersTableOf(std::string_view fileListPath);

// A FILENAME as stored (code page 437, blanks after it or not) read back as
// a whole name: its trailing blanks taken off, in UTF-8, and a "." at its
// end taken off when it is the only one (the "." the list adds to a name
// that has none). A file's whole name is its NAME when that is not empty,
// else this.
std::string fileNameReadBack(std::string_view stored);
// The same, appended to out.
void appendFileNameReadBack(std::string& out, std::string_view stored);

// Whether a file whose FILENAME is stored as given needs its whole name in
// NAME: when reading FILENAME back does not give it, and when it begins
// with a blank (which some readers take off).
bool needsWholeName(std::string_view stored, std::string_view wholeName);

// A name as the drive holds it, as NAME stores it: valid UTF-8 as it is;
// each byte that is not part of valid UTF-8 becomes U+FFFD.
std::string wholeNameOf(std::string_view hostName);
// The same, appended to out; and whether text is valid UTF-8 already (a
// name that needs no change).
void appendWholeNameOf(std::string& out, std::string_view hostName);
bool isValidUtf8(std::string_view text);

// A number as an N field of width characters stores it: right-aligned;
// all "*" when it does not fit.
std::string rightAligned(std::uint64_t value, std::size_t width);
// MTIME as stored: blank for a time the field cannot hold.
std::string modifiedText(std::int64_t modified);

// The stamp of a file list: the XXH3 (64 bits) of its .DBF file's bytes,
// all of them, as 16 lower-case hexadecimal digits. Empty when the file
// cannot be read.
std::string fileListStamp(const std::string& hostPath);
