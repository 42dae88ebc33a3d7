#include "app/changer_check.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue.h"
#include "app/changer_table.h"
#include "app/check_output.h"
#include "app/decimal_text.h"
#include "app/disc_details.h"
#include "app/disc_lock.h"
#include "app/disc_switch.h"
#include "app/file_list_writer.h"
#include "app/search_index_hook.h"
#include "app/stop_point.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/sound.h"
#include "search/search_index.h"
#include "tables/table_context.h"

namespace {

// The table engine's reports during the check, written as lines of the
// check's output (not glued to the line they interrupt), with file lists
// named as the user knows them; the next warning then starts a line of its
// own.
class CheckReports {
 public:
  explicit CheckReports(CheckOutput& output) : output_(output), context_(*tableContext()) {
    previous_ = setTableReport(context_, [this](const TableFailure& failure) {
      for (const std::string& line : failure.lines()) {
        output_.newLine();
        output_.writeWrapped(withFileListNames(line));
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
    if (shown_) output_.newLine();
    shown_ = false;
  }
  void forget() { shown_ = false; }

 private:
  CheckOutput& output_;
  TableContext& context_;
  TableReport previous_;
  bool shown_ = false;
};

void warn(CheckReports& reports, CheckOutput& output, const std::string& why) {
  reports.endReport();
  platform::beep(1568, 100);
  output.write("WARNING: cannot verify - ");
  output.writeWrapped(why);
}

}  // namespace

CataloguedDisc catalogueDisc(LoadedDisc& disc, const DiscOrigin& origin, CheckOutput& output,
                             const DiscSteps& steps) {
  CataloguedDisc result;
  // The disc's lock is held from here to the end: no other program writes
  // its list, or takes it out of the catalogue, meanwhile.
  ClaimedDisc claimed = claimFileList(disc.rootListing, steps.afterLock);
  result.fileListName = claimed.fileListName;
  // The root listing was the lookup's alone (a wide disc's runs to many
  // megabytes): it is not held through the walk.
  std::string().swap(disc.rootListing);
  if (!isPlainFileName(result.fileListName))
    throw MessageError("Catalogue holds an invalid file-list name: " + result.fileListName);
  if (steps.named && !steps.named(result.fileListName)) {
    result.leftAlone = true;
    return result;
  }
  std::string path = std::string(kFileListDirectory) + "\\" + result.fileListName;
  if (drives::dosPathExists(path)) {
    output.write("- verified.");
    recordVerifiedDisc(result.fileListName, origin.volume, *disc.tree, output);
  } else {
    auto prepared = prepareSearchIndexEntry(result.fileListName);
    result.totals = indexDisc(path, origin.driveLetter, *disc.tree, output, prepared.get());
    result.indexed = true;
    recordIndexedDisc(result.fileListName, origin.volume, result.totals, output);
    addToSearchIndex(output, prepared.get());
  }
  if (steps.finished) steps.finished(result.fileListName);
  return result;
}

void checkOneDrive(ChangerTable& changers, char driveLetter, long diskNumber, CheckOutput& output) {
  LoadedDisc disc = loadDisc(changers, driveLetter, diskNumber);
  // Removed from the drive list while it was being read (or after its name
  // was found): what the drive holds is no longer the check's concern, and
  // no disc number is issued for it.
  bool listed = changers.listed(driveLetter, diskNumber);
  if (listed) {
    DiscOrigin origin{driveLetter, [=] { return drives::driveVolume(driveLetter, diskNumber); }};
    DiscSteps steps;
    steps.named = [&](const std::string& fileListName) {
      return changers.storeFileListName(driveLetter, diskNumber, fileListName);
    };
    listed = !catalogueDisc(disc, origin, output, steps).leftAlone;
  }
  if (!listed) output.write("- no longer in the drive list.");
}

void checkChangers(ChangerTable& changers) {
  changers.open();
  // No lock is held for the run: the configuration screens and
  // cdindex-setup may change the drive list meanwhile, each change under
  // the table's lock. The check reads each drive and writes each name under
  // that lock too, following the table into a packed file (ChangerTable).
  ScreenCheckOutput output;
  CheckReports reports(output);
  output.newLine();
  output.write("Checking disk changers...");
  (void)drives::createDosDirectory(kFileListDirectory);  // it may exist already
  clearStaleFileLists();

  char driveLetter = 0;
  long diskNumber = 0;
  while (platform::stopRequested() == 0 && changers.nextDrive(driveLetter, diskNumber)) {
    output.newLine();
    output.write("Checking drive ");
    output.writeWrapped(std::string(1, driveLetter));
    output.write(" ");
    if (diskNumber > 0) {
      output.write("Disk ");
      output.writeWrapped(decimalText(static_cast<int32_t>(diskNumber)));
      output.write(" ");
    }
    try {
      checkOneDrive(changers, driveLetter, diskNumber, output);
    } catch (const Stopped&) {
      // What was stopped has been undone quietly; the changer table is
      // written and closed below as after the last drive.
      output.newLine();
      output.write("Stopped.");
      break;
    } catch (const MessageError& error) {
      warn(reports, output, withFileListNames(error.text()));
    } catch (const std::bad_alloc&) {
      // A damaged disc or image can ask for more than there is: that disc
      // is not verified, and the others still are.
      warn(reports, output, "not enough memory to read this disc.");
    } catch (const std::exception& error) {
      warn(reports, output, error.what());
    }
    reports.forget();
  }
  changers.close();
}
