#pragma once
// Names of the program's tables and directories, relative to the working
// directory, DOS style.

inline constexpr const char* kSettingsTable = "CTL\\_GSET.DBF";
inline constexpr const char* kChangerTable = "CTL\\_MDC.DBF";
inline constexpr const char* kCatalogueTable = "CTL\\_CDNDX.DBF";
inline constexpr const char* kFileListDirectory = "DISKINFO";
