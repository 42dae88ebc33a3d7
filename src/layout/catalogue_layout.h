#pragma once
// The catalogue's layout, in one place: where its tables lie (relative to
// the working directory, DOS style, as the suite names them), the fields
// the programs read and write in them, and the rule that names a file
// list (file_list_layout.h tells a file list's own fields). It opens no
// table: the floors above do.

#include <string>
#include <string_view>

#include "layout/file_list_layout.h"  // a file list's fields, widths and rules

// The control tables, the disc details and the file lists' directory.
inline constexpr const char* kSettingsTable = "CTL\\_GSET.DBF";
inline constexpr const char* kChangerTable = "CTL\\_MDC.DBF";
inline constexpr const char* kCatalogueTable = "CTL\\_CDNDX.DBF";
inline constexpr const char* kDiscDetailsTable = "CTL\\_CDINFO.DBF";
inline constexpr const char* kDiscNotesMemo = "CTL\\_CDINFO.FPT";  // the details' memo file
inline constexpr const char* kControlDirectory = "CTL";
inline constexpr const char* kFileListDirectory = "DISKINFO";

// Fields of the control tables the programs use.
inline constexpr const char* kSwitchCommandField = "XDISK_CMD";  // settings
inline constexpr const char* kNextNumberField = "HIGHNDX";       // settings
inline constexpr const char* kDriveLetterField = "DRIVELTR";     // changers
inline constexpr const char* kDiscNumberField = "DISKNUM";       // changers
inline constexpr const char* kFileListField = "NDXFILE";         // changers, catalogue, details
inline constexpr const char* kRootListingField = "ROOTDIR";      // catalogue (memo)

// The highest catalogue number a file-list name holds (six digits).
inline constexpr long kLastCatalogueNumber = 999999;

// "CD" + the catalogue number zero-padded to six digits + ".DBF".
std::string fileListNameFor(long number);

// Whether a name in the file lists' directory is that of a file list:
// "CD*.DBF", letters in either case. Decided by the name alone.
bool isFileListName(std::string_view name);
