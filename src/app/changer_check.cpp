#include "app/changer_check.h"

#include "app/catalogue.h"
#include "app/changer_table.h"
#include "app/control_tables.h"
#include "app/disc_details.h"
#include "app/disk_switch.h"
#include "app/file_list_writer.h"
#include "app/search_index_hook.h"
#include "app/stop_point.h"
#include "support/decimal_text.h"
#include "support/message_error.h"
#include "support/system_services.h"
#include "tables/table_context.h"
#include "ui/screen.h"

namespace {

void write(const char* text) {
  currentScreen->write(text, std::char_traits<char>::length(text));
}
void write(const std::string& text) {
  currentScreen->write(text.c_str(), text.size());
}

// Identifies the disc in one drive and indexes it when it is new.
void checkOneDrive(ChangerTable& changers, char driveLetter, long diskNumber,
                   std::string& fileListName) {
  std::string rootListing;
  auto tree = readRootListing(changers, driveLetter, diskNumber, rootListing);
  findFileList(rootListing, fileListName);
  if (!isPlainFileName(fileListName))
    throw MessageError("Catalogue holds an invalid file-list name: " + fileListName);
  changers.storeFileListName(driveLetter, diskNumber, fileListName);
  std::string path = std::string(kFileListDirectory) + "\\" + fileListName;
  if (fileExists(path)) {
    write("- verified.");
    recordVerifiedDisc(fileListName, driveLetter, diskNumber, *tree);
  } else {
    DiscTotals totals = indexDisk(path, driveLetter, *tree);
    recordIndexedDisc(fileListName, driveLetter, diskNumber, totals);
    addToSearchIndex();
  }
}

}  // namespace

void checkChangers(ChangerTable& changers) {
  changers.open();
  // No lock is held for the run: the configuration screens and
  // cdindex-setup may change the drive list meanwhile, each change under
  // the table's lock, and the check's own writes take that lock too and
  // follow the table into a packed file (ChangerTable::storeFileListName).
  currentScreen->newLine(1);
  write("Checking disk changers...");
  makeDirectory(kFileListDirectory);
  clearStaleFileLists();

  std::string fileListName;
  while (!changers.endOfTable() && platform::stopRequested() == 0) {
    char driveLetter = changers.field("DRIVELTR").firstChar();
    long diskNumber = changers.field("DISKNUM").toInt();
    currentScreen->newLine(1);
    write("Checking drive ");
    write(std::string(1, driveLetter));
    write(" ");
    if (diskNumber > 0) {
      write("Disk ");
      write(decimalText(static_cast<int32_t>(diskNumber)));
      write(" ");
    }
    try {
      checkOneDrive(changers, driveLetter, diskNumber, fileListName);
    } catch (const Stopped&) {
      // What was stopped has been undone quietly; the changer table is
      // written and closed below as after the last drive.
      currentScreen->newLine(1);
      write("Stopped.");
      break;
    } catch (const MessageError& error) {
      beep(1568, 100);
      write("WARNING: cannot verify - ");
      write(error.text());
      // The engine holds a reported error until it is cleared; this drive's
      // tables are closed by now, and the next drive starts afresh.
      tableContext()->errorCode = 0;
    }
    changers.nextRecord();
  }
  changers.close();
}
