#include "app/changer_check.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <vector>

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
#include "terminal/text_device.h"
#include "ui/screen.h"

namespace {

void write(const char* text) {
  currentScreen->write(text, std::char_traits<char>::length(text));
}
// On a terminal's page a line longer than the row is continued on rows of
// its own (the page's own run-on would leave the cursor on the first row,
// and the next line would overwrite the rest); plain lines keep it whole.
void write(const std::string& text) {
  Screen& screen = *currentScreen;
  if (terminal::textDevice().keepsLongLines()) {
    screen.write(text.c_str(), text.size());
    return;
  }
  const size_t width = static_cast<size_t>(ScreenColumns);
  size_t at = 0;
  while (at < text.size()) {
    size_t column = screen.whereX();
    if (column >= width) {
      screen.newLine(1);
      column = 0;
    }
    size_t piece = std::min(text.size() - at, width - column);
    screen.write(text.c_str() + at, piece);
    at += piece;
    if (at < text.size()) screen.newLine(1);
  }
}

// The table engine's reports during the check, written as lines of the
// check's output (not glued to the line they interrupt), with file lists
// named as the user knows them; the next warning then starts a line of its
// own.
class CheckReports {
 public:
  CheckReports() : context_(*tableContext()) {
    previous_ = setTableReport(context_, [this](const std::vector<std::string>& lines) {
      for (const std::string& line : lines) {
        currentScreen->newLine(1);
        write(withFileListNames(line));
      }
      shown_ = true;
    });
  }
  ~CheckReports() { setTableReport(context_, previous_); }
  CheckReports(const CheckReports&) = delete;
  CheckReports& operator=(const CheckReports&) = delete;

  // Starts the next text on a line of its own if a report came since the
  // last call (or forget).
  void endReport() {
    if (shown_) currentScreen->newLine(1);
    shown_ = false;
  }
  void forget() { shown_ = false; }

 private:
  TableContext& context_;
  TableReport previous_;
  bool shown_ = false;
};

void warn(CheckReports& reports, ChangerTable& changers, const std::string& why) {
  reports.endReport();
  beep(1568, 100);
  write("WARNING: cannot verify - ");
  write(why);
  // A table holds a reported error until it is cleared; this drive's other
  // tables are closed by now, and the next drive starts afresh.
  changers.forgetError();
}

// Identifies the disc in one drive and indexes it when it is new.
void checkOneDrive(ChangerTable& changers, char driveLetter, long diskNumber,
                   std::string& fileListName) {
  std::string rootListing;
  auto tree = readRootListing(changers, driveLetter, diskNumber, rootListing);
  // Removed from the drive list while it was being read (or after its name
  // was found): what the drive holds is no longer the check's concern, and
  // no disc number is issued for it.
  bool listed = changers.listed(driveLetter, diskNumber);
  if (listed) {
    findFileList(rootListing, fileListName);
    if (!isPlainFileName(fileListName))
      throw MessageError("Catalogue holds an invalid file-list name: " + fileListName);
    listed = changers.storeFileListName(driveLetter, diskNumber, fileListName);
  }
  if (!listed) {
    write("- no longer in the drive list.");
    return;
  }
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
  // the table's lock. The check reads each drive and writes each name under
  // that lock too, following the table into a packed file (ChangerTable).
  CheckReports reports;
  currentScreen->newLine(1);
  write("Checking disk changers...");
  makeDirectory(kFileListDirectory);
  clearStaleFileLists();

  std::string fileListName;
  char driveLetter = 0;
  long diskNumber = 0;
  while (platform::stopRequested() == 0 && changers.nextDrive(driveLetter, diskNumber)) {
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
      warn(reports, changers, withFileListNames(error.text()));
    } catch (const std::bad_alloc&) {
      // A damaged disc or image can ask for more than there is: that disc
      // is not verified, and the others still are.
      warn(reports, changers, "not enough memory to read this disc.");
    } catch (const std::exception& error) {
      warn(reports, changers, error.what());
    }
    reports.forget();
  }
  changers.close();
}
