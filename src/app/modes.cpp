#include "app/modes.h"

#include "app/changer_check.h"
#include "app/changer_table.h"
#include "app/control_tables.h"
#include "support/message_error.h"
#include "support/system_services.h"

void runBatchMode() {
  if (!fileExists(kChangerTable)) return;
  ChangerTable changers(kChangerTable);
  checkChangers(changers);
}

void runConfigurationMode() {
  if (!fileExists(kSettingsTable) || !fileExists(kChangerTable))
    throw MessageError("Please run QX4_DOS.EXE to install Quillet.");
  throw MessageError("The configuration screens are not built yet.");
}
