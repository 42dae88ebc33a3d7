#include "app/modes.h"

#include "app/changer_check.h"
#include "app/changer_menu.h"
#include "app/changer_table.h"
#include "app/config_screens.h"
#include "app/program_screen.h"
#include "app/run_lock.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/stop_request.h"
#include "screen/screen.h"
#include "terminal/text_device.h"
#include "widgets/window_reports.h"

void runBatchMode() {
  if (!drives::dosPathExists(kChangerTable)) return;
  // Held until the check is over; a stop while waiting for it ends the run.
  RunLock runLock = takeRunLock();
  if (platform::stopRequested() != 0) return;
  ChangerTable changers(kChangerTable);
  // On a terminal the run's lines stay in its scrollback after the end.
  terminal::textDevice().keepScrolledRows();
  checkChangers(changers);
}

void runConfigurationMode() {
  if (!drives::dosPathExists(kSettingsTable) || !drives::dosPathExists(kChangerTable))
    throw MessageError("Please run QX4_DOS.EXE to install Quillet.");
  // The engine's own reports open a window over the screens.
  WindowReports reports = useWindowReports(*tableContext());
  Database changers(kChangerTable);
  changers.open();
  Screen& screen = *currentScreen;
  screen.paintBackdrop("CDROM Indexer");
  // The dialog returns without a record only when a stop cut it short.
  if (changers.recordCount() > 0 || addFirstDrive(changers)) {
    ChangerMenu menu(changers, 5, 3, 25, 12);
    menu.run();
  }
  changers.close();
  // Stopped or not, the screens end as they do on the user's Esc: cleared,
  // the cursor home.
  resetScreen();
  screen.clearRect(0, 0, 79, 24);
}
