#pragma once
// The disc details: one record per catalogued disc in "CTL\_CDINFO.DBF"
// (with its memo file), keyed by the disc's file-list name. It holds what
// people know a disc by: the label the disc carries, the file system it was
// read from, its totals, when it was indexed, and the owner's note.
//
// A table of its own beside the three control tables, which stay exactly
// as they are: an ordinary dBASE table in code page 437 that any xBase
// reader opens. It is created when it is first needed. Being an addition,
// a damaged or missing details table never stops a check: the check's
// hooks below turn every failure into a warning line.
//
// Fields (names within DOS's ten characters):
//   NDXFILE  C 12  the file-list name, "CD000042.DBF"
//   LABEL    C 32  the volume label
//   FILESYS  C 10  "ISO 9660", "Joliet", "Rock Ridge", "UDF", "Directory", ...
//   FILES    N 10  files on the disc
//   DIRS     N 10  directories on the disc, the root not counted
//   BYTES    N 15  the files' sizes added up
//   INDEXED  D     the day the disc was indexed
//   INDEXTIME C 8  and the time, HH:MM:SS
//   NOTE     M     the owner's note
//   OWNERLABEL C 32 the owner's own name for the disc (cdindex-setup
//                   --rename), kept apart from the label the disc carries
//
// Writers lock the table for each change; readers never lock. A table made
// before OWNERLABEL was added reads as one whose discs have no owner's
// label; it gains the field (at the end of each record, as every xBase
// reader expects) when an owner's label is first written.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/check_output.h"
#include "drives/drive_tree.h"
#include "drives/volume_label.h"
#include "layout/catalogue_layout.h"

inline constexpr std::size_t kDiscLabelWidth = 32;

struct DiscTotals {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;  // below the root
  std::uint64_t bytes = 0;
};

struct DiscDetails {
  std::string fileList;    // "CD000042.DBF", as the catalogue names it
  std::string label;       // code page 437
  std::string fileSystem;  // see volume_label.h
  DiscTotals totals;
  std::string indexed;     // "2026-12-13 11:40:02", or empty when unknown
  std::string note;        // code page 437; lines end with CR LF
  std::string ownerLabel;  // code page 437; empty when the owner gave none
};

// Counts the files, directories and bytes below the directory the tree
// stands in (it stands there again afterwards); directories that cannot be
// read count with nothing in them.
DiscTotals countTree(drives::DriveTree& tree);

// Every record, by file-list name upper-cased. Read-only and without a
// lock, through a table context of its own, so it can run beside a check,
// the configuration screens and any tool. No table: an empty map. A table
// that cannot be read: false, with why in plain words (code page 437).
bool readDiscDetails(std::map<std::string, DiscDetails>& details, std::string& why);

// The writers raise DatabaseError, with the engine's words for the cause.
//
// Creates the table when it does not exist.
void createDiscDetailsTable();
// Writes the record of details.fileList: a new one, or the existing one
// with everything but its note replaced.
void storeDiscDetails(const DiscDetails& details);
// Sets the note of a disc (an empty note clears it), making its record
// when it has none. The note is code page 437.
void storeDiscNote(const std::string& fileList, const std::string& note);

// Sets the owner's label of a disc (empty clears it), making its record
// when it has none, and giving an older table the field first.
void storeDiscOwnerLabel(const std::string& fileList, const std::string& label);
// Marks every record of the disc deleted; none is no error.
void removeDiscDetails(const std::string& fileList);

// Why textToCp437 refused a text, if it did.
enum class Cp437Refusal { kNone, kNotUtf8, kLacking };
// Text from the command line (UTF-8) as code page 437. Refused: bytes that
// are not valid UTF-8 (kNotUtf8, bad "a byte that is not UTF-8"), or a
// character code page 437 lacks (kLacking, the first such in bad, UTF-8).
Cp437Refusal textToCp437(std::string_view utf8, std::string& cp437, std::string& bad);

// The batch check's hooks. Each writes its own warning line, "WARNING:
// disc details not recorded - " and the cause, and never raises
// MessageError (a stop request still ends the walk of recordVerifiedDisc).
//
// A disc just indexed: its label from the drive, its totals from the walk.
void recordIndexedDisc(const std::string& fileList, char driveLetter, long diskNumber,
                       const DiscTotals& totals, CheckOutput& output);
// The same for a disc read from elsewhere: volume gives its label and file
// system (it is read only when they are written).
using VolumeReader = std::function<drives::VolumeIdentity()>;
void recordIndexedDisc(const std::string& fileList, const VolumeReader& volume,
                       const DiscTotals& totals, CheckOutput& output);
// A known disc seen verified: its record is made when it has none, with
// the label from the drive, the totals from a walk of the tree (standing in
// its root) and the day of its file list as the day it was indexed.
void recordVerifiedDisc(const std::string& fileList, char driveLetter, long diskNumber,
                        drives::DriveTree& tree, CheckOutput& output);
void recordVerifiedDisc(const std::string& fileList, const VolumeReader& volume,
                        drives::DriveTree& tree, CheckOutput& output);
