#pragma once
// The control tables made anew, as the suite's installer makes them:
// the settings (CTL\_GSET.DBF, one record: the switch command and the next
// catalogue number), the changer table (CTL\_MDC.DBF) and the catalogue
// (CTL\_CDNDX.DBF with its memo file). cdindex-setup makes them on request;
// cdindex-add makes those missing when it catalogues into a directory that
// has none.

#include <cstddef>
#include <string>
#include <vector>

class TableContext;

struct DriveSlot {
  char letter = 0;
  long disc = 0;  // 0: a drive of one disc
  bool operator==(const DriveSlot&) const = default;
};

inline constexpr std::size_t kSwitchCommandWidth = 120;

// Each raises DatabaseError; the context decides whether an existing file
// is overwritten.
void createSettingsTable(const std::string& switchCommand, TableContext* context);
void createChangerTable(const std::vector<DriveSlot>& drives, TableContext* context);
void createCatalogueTable(TableContext* context);

// Makes the control tables the working directory lacks (and CTL), never
// touching one that exists, also when another program makes it at the same
// moment. Returns the host names of the tables made ("CTL/_GSET.DBF"), in
// that order; none when all three were there.
std::vector<std::string> makeMissingControlTables();
