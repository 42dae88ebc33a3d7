#pragma once
// The changer table "CTL\_MDC.DBF" (one record per drive or changer disc)
// together with the disc-switch command template from the settings table.

#include <string>

#include "tables/database.h"

class ChangerTable : public Database {
 public:
  // The table is not opened; the switch command is loaded at once.
  explicit ChangerTable(const char* fileName);

  std::string switchCommand;
};

// Reads XDISK_CMD of the settings table "CTL\_GSET.DBF" into switchCommand.
void loadSwitchCommand(ChangerTable& changers);
