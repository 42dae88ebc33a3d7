#include "app/changer_table.h"

#include "app/control_tables.h"

ChangerTable::ChangerTable(const char* fileName) : Database(fileName, tableContext()) {
  loadSwitchCommand(*this);
}

void loadSwitchCommand(ChangerTable& changers) {
  Database settings(kSettingsTable, tableContext());
  settings.open();
  settings.field("XDISK_CMD").get(changers.switchCommand, 3);
  settings.close();
}
