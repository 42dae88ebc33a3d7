/*
 * Carries out --forget, --rescan, --note and --rename on one disc. Each public function starts
 * with holdDisc, which takes the disc's lock, settles what a killed change left and checks the
 * disc is still catalogued; the lock lasts until the function returns. forgetDisc and rescanDisc
 * write an intent before changing anything and remove it only after their last step, then update
 * the search index. rescanDisc checks the loaded disc's root listing against the catalogue. It
 * writes the new list through indexDisc and records its intent from indexDisc's completion
 * callback, before the list moves.
 */
#include "shelf/disc_changes.h"

#include <sys/stat.h>

#include <ctime>
#include <map>

#include "app/catalogue.h"
#include "app/disc_lock.h"
#include "app/disc_names.h"
#include "app/file_list_writer.h"
#include "app/search_index_hook.h"
#include "drives/dos_path.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "search/search_index.h"
#include "shelf/catalogue_records.h"
#include "shelf/disc_lines.h"
#include "shelf/shelf_journal.h"
#include "tables/table_context.h"

namespace {

// The disc's lock, with what a killed change left settled and the disc
// found in the catalogue.
DiscLock holdDisc(const std::string& fileList, const LockWait& waiting) {
  DiscLock lock = lockDisc(fileList, waiting);
  // Settling comes after the lock is taken, so no other program is halfway through changing this
  // disc while its journal is read.
  settleDisc(fileList);
  // The catalogue is read afresh under the lock, so a disc another program forgot in the meantime
  // raises DiscGone rather than being changed.
  std::vector<NamedDisc> discs = catalogueDiscs(*tableContext());
  std::string wanted = platform::asciiUpper(fileList);
  for (const NamedDisc& disc : discs)
    if (platform::asciiUpper(disc.fileList) == wanted) return lock;
  // The first eight characters drop the extension: "CD000042.DBF" becomes "CD000042".
  throw DiscGone(fileList.substr(0, 8) + " is no longer in the catalogue");
}

std::string listPath(const std::string& fileList) {
  return std::string(kFileListDirectory) + "\\" + fileList;
}

// "CCYY-MM-DD HH:MM:SS" now, local time.
std::string indexedNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The format gives 19 characters, well within the 32-byte buffer.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

ForgetReport forgetDisc(const std::string& fileList, const LockWait& waiting) {
  DiscLock lock = holdDisc(fileList, waiting);
  ForgetReport report;
  // The intent goes down before forgetSteps and is removed after it, so a kill in between leaves
  // the intent for the next settleDisc to finish.
  writeForgetIntent(fileList);
  report.slotsCleared = forgetSteps(fileList);
  removeIntent(fileList);
  DiscLines lines(0);
  addToSearchIndex(lines);
  return report;
}

RescanReport rescanDisc(const std::string& fileList, const DiscLoader& load,
                        const LockWait& waiting, bool newRootAllowed) {
  DiscLock lock = holdDisc(fileList, waiting);
  RescanReport report;
  std::map<std::string, DiscDetails> details;
  std::string why;
  // If the details cannot be read, hadDetails stays false and before keeps its defaults; why is
  // not used.
  if (readDiscDetails(details, why)) {
    auto found = details.find(platform::asciiUpper(fileList));
    if (found != details.end()) {
      report.hadDetails = true;
      report.before = found->second.totals;
    }
  }
  DiscToRead read = load();
  // Three cases: another list holds this root listing (refused), none holds it (the root changed),
  // or this list holds it (the same disc).
  std::optional<std::string> holder = lookUpFileList(read.disc.rootListing);
  if (holder && platform::asciiUpper(*holder) != platform::asciiUpper(fileList))
    throw MessageError("that disc is " + holder->substr(0, 8) + " of the catalogue, not " +
                       fileList.substr(0, 8));
  report.rootChanged = !holder.has_value();
  if (report.rootChanged && !newRootAllowed)
    throw MessageError("the disc there is not " + fileList.substr(0, 8) +
                       " (its root listing is another): give the PATH to read it from");

  DiscLines lines(read.origin.driveLetter);
  RescanIntent intent;
  intent.rootListing = read.disc.rootListing;
  auto prepared = prepareSearchIndexEntry(fileList);
  auto complete = [&](const DiscTotals& totals, const std::string& temporary) {
    // Any unreadable directory stops the rescan before the intent is written, so the old list
    // stays. The message quotes only the first note; there is at least one, since each unreadable
    // line adds a note.
    if (int unreadable = lines.unreadable(); unreadable > 0)
      throw MessageError(
          std::to_string(unreadable) + (unreadable == 1 ? " directory" : " directories") +
          " could not be read (" + lines.notes().front() + "); the list it has is kept");
    // What the disc is to be known by, written down before its list moves.
    drives::VolumeIdentity volume = read.origin.volume();
    intent.details.fileList = fileList;
    intent.details.label = volume.label;
    intent.details.fileSystem = volume.fileSystem;
    intent.details.totals = totals;
    intent.details.indexed = indexedNow();
    // The temporary list's device and inode are recorded so the one who settles the disc can tell
    // whether the new list has taken the file list's name.
    auto host = drives::hostPath(temporary);
    struct stat st;
    if (!host || ::stat(host->c_str(), &st) != 0)
      throw MessageError(temporary + " cannot be examined");
    intent.device = static_cast<std::uint64_t>(st.st_dev);
    intent.inode = static_cast<std::uint64_t>(st.st_ino);
    writeRescanIntent(fileList, intent);
  };
  // A failure once the intent is written (in the move itself) leaves it:
  // whoever next settles the disc, once this process has ended, finds
  // whether the new list took its name, and finishes or drops the change.
  report.after = indexDisc(listPath(fileList), read.origin.driveLetter, *read.disc.tree, lines,
                           prepared.get(), complete);
  // The intent is removed only after finishRescan has written everything, so a kill before this
  // point leaves it to be finished or dropped.
  finishRescan(fileList, intent);
  removeIntent(fileList);
  addToSearchIndex(lines);
  report.notes = lines.notes();
  return report;
}

void changeDiscNote(const std::string& fileList, const std::string& note, const LockWait& waiting) {
  DiscLock lock = holdDisc(fileList, waiting);
  storeDiscNote(fileList, note);
}

void changeDiscOwnerLabel(const std::string& fileList, const std::string& label,
                          const LockWait& waiting) {
  DiscLock lock = holdDisc(fileList, waiting);
  storeDiscOwnerLabel(fileList, label);
}
