/*
 * Records what a forget or a read-anew is about to do as small intent files beside the file lists,
 * and settles the intents that processes no longer running left behind. writeIntent writes the
 * text under a per-process ".INT" name, syncs it and renames it to ".FGT" or ".RSC". readIntent
 * parses a rescan intent's length-prefixed fields back. deadIntents scans the file-list directory
 * for "~<base>-<pid>.<ext>" names whose process is gone. settleDisc acts on one disc's leftovers,
 * where a forget outranks any rescan, then removes them and updates the search index;
 * settleLeftovers runs it for each such disc whose lock it can take.
 */
#include "shelf/shelf_journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/catalogue.h"
#include "app/disc_lock.h"
#include "app/file_buffer.h"
#include "app/file_list_writer.h"
#include "app/search_index_hook.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/host_files.h"
#include "shelf/catalogue_records.h"

namespace {

constexpr const char* kForgetExtension = ".FGT";
constexpr const char* kRescanExtension = ".RSC";
constexpr const char* kWritingExtension = ".INT";  // an intent not yet in place
// Caps an intent at 16 MiB, so readIntent refuses a larger file instead of allocating its whole
// size.
constexpr std::size_t kLongestIntent = std::size_t(16) << 20;

// "CD000042" of "CD000042.DBF".
std::string baseOf(const std::string& fileList) {
  // Uppercased so that intent names built from "cd000042.dbf" and "CD000042.DBF" agree, and agree
  // with the uppercased names deadIntents compares.
  std::string base = platform::asciiUpper(fileList);
  if (base.ends_with(".DBF")) base.resize(base.size() - 4);
  return base;
}

// Example: "CD000042.DBF", pid 1234 and ".RSC" give kFileListDirectory + "\~CD000042-1234.RSC".
// The pid keeps the intents of two processes on one disc apart.
std::string intentPath(const std::string& fileList, int pid, const char* extension) {
  return std::string(kFileListDirectory) + "\\~" + baseOf(fileList) + "-" + std::to_string(pid) +
         extension;
}

// Writers need a host path and raise MessageError when there is none; readers call hostPath
// themselves and report false instead.
std::string host(const std::string& dosPath) {
  auto resolved = drives::hostPath(dosPath);
  if (!resolved) throw MessageError(dosPath + " cannot be resolved.");
  return *resolved;
}

void failed(const std::string& dosPath, const platform::Result<void>& result) {
  if (!result) throw MessageError(dosPath + " cannot be written: " + result.why());
}

// Each field as its decimal length, ":", its bytes and "\n".
void putField(std::string& text, const std::string& field) {
  // The length prefix lets a field hold ":" and "\n" itself. Example: "ab:c" becomes "4:ab:c\n".
  text += std::to_string(field.size()) + ":" + field + "\n";
}

// Reads the field at `at` and moves `at` past its newline; on failure both `at` and `field` are
// left as they were. It refuses a missing or empty length, more than 9 digits (which keeps stoul
// in range), non-digits, a length running past the text, or no "\n" after the bytes. Example:
// "4:ab:c\n" from 0 has its colon at 1, so field is "ab:c" and at becomes 7.
bool takeField(const std::string& text, std::size_t& at, std::string& field) {
  std::size_t colon = text.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 9) return false;
  std::string digits = text.substr(at, colon - at);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  std::size_t length = std::stoul(digits);
  // The byte after the field is checked to exist before it is indexed, so a text cut short fails
  // instead of reading past its end.
  if (length > text.size() - colon - 1 || text.size() - colon - 1 - length < 1 ||
      text[colon + 1 + length] != '\n')
    return false;
  field = text.substr(colon + 1, length);
  at = colon + 2 + length;
  return true;
}

// A number needs 1 to 19 digits. Any 19-digit value fits in 64 bits, so stoull cannot overflow.
bool takeNumber(const std::string& text, std::size_t& at, std::uint64_t& number) {
  std::string field;
  if (!takeField(text, at, field) || field.empty() || field.size() > 19 ||
      field.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::stoull(field);
  return true;
}

// Written whole under a name of its own, synced, then renamed into place.
void writeIntent(const std::string& fileList, const char* extension, const std::string& text) {
  // The ".INT" name and the final name share the pid. A kill before the rename leaves only an
  // ".INT", which settleDisc removes without acting on it.
  int pid = platform::currentProcessId();
  std::string writing = intentPath(fileList, pid, kWritingExtension);
  std::string path = intentPath(fileList, pid, extension);
  platform::File file;
  failed(writing, file.open(host(writing), platform::File::Mode::kCreateTruncate));
  failed(writing, file.writeAt(0, text.data(), text.size()));
  // The sync comes before the rename, so the intent's bytes reach the disk before its final name
  // appears.
  failed(writing, file.sync());
  file.close();
  failed(path, platform::renamePath(host(writing), host(path)));
}

// Fails on anything that cannot be opened, is over the cap, cannot be read or does not parse. The
// fields must come in writeRescanIntent's order, and `at == text.size()` refuses trailing bytes.
// An empty file fails at its first field.
bool readIntent(const std::string& dosPath, RescanIntent& intent) {
  platform::File file;
  auto resolved = drives::hostPath(dosPath);
  if (!resolved || !file.open(*resolved, platform::File::Mode::kReadOnly)) return false;
  auto size = file.size();
  if (!size || *size > kLongestIntent) return false;
  std::string text(static_cast<std::size_t>(*size), '\0');
  if (!file.readAt(0, text.data(), text.size())) return false;
  std::size_t at = 0;
  DiscDetails& details = intent.details;
  return takeField(text, at, intent.rootListing) && takeField(text, at, details.fileList) &&
         takeField(text, at, details.label) && takeField(text, at, details.fileSystem) &&
         takeNumber(text, at, details.totals.files) &&
         takeNumber(text, at, details.totals.directories) &&
         takeNumber(text, at, details.totals.bytes) && takeField(text, at, details.indexed) &&
         takeNumber(text, at, intent.device) && takeNumber(text, at, intent.inode) &&
         at == text.size();
}

// A failure is ignored. A leftover that stays is found again by the next settle.
void removeQuietly(const std::string& dosPath) {
  if (auto resolved = drives::hostPath(dosPath)) (void)platform::removePath(*resolved);
}

// Whether the file at the DOS path is the one with this device and inode.
bool isTheTable(const std::string& dosPath, std::uint64_t device, std::uint64_t inode) {
  // A path that cannot be resolved or a failed stat counts as not the table, so the rescan is
  // dropped.
  auto resolved = drives::hostPath(dosPath);
  struct stat st;
  return resolved && ::stat(resolved->c_str(), &st) == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == device &&
         static_cast<std::uint64_t>(st.st_ino) == inode;
}

// Leftovers of dead processes in the file-list directory: for each, the
// disc's file-list name, the process and the kind.
struct Leftover {
  std::string fileList;
  int pid = 0;
  std::string extension;
  std::string path;
};

// An empty base, as settleLeftovers passes, matches every "~" entry. Names lacking a "-" before
// the last ".", or with nothing between "~" and the dash, are skipped, as are other extensions.
// Example: "~CD000042-1234.RSC" with process 1234 gone yields "CD000042.DBF".
std::vector<Leftover> deadIntents(const std::string& base) {
  std::vector<Leftover> found;
  FileBuffer entries;
  if (entries.findFirst(std::string(kFileListDirectory) + "\\~" + base + "*.*")) return found;
  do {
    std::string name = platform::asciiUpper(entries.name());
    std::size_t dash = name.rfind('-');
    std::size_t dot = name.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot < dash || dash < 2) continue;
    std::string extension = name.substr(dot);
    if (extension != kForgetExtension && extension != kRescanExtension &&
        extension != kWritingExtension)
      continue;
    int pid = std::atoi(name.substr(dash + 1, dot - dash - 1).c_str());
    // A pid that does not parse is skipped. So is a live process: it is still working, and its
    // intents are its own to finish.
    if (pid <= 0 || platform::processExists(pid)) continue;
    found.push_back(Leftover{name.substr(1, dash - 1) + ".DBF", pid, extension,
                             std::string(kFileListDirectory) + "\\" + entries.name()});
  } while (!entries.findNext());
  return found;
}

// The search index's update, its lines dropped: a failure is left for the
// next update, and searches read what the index lacks from the lists.
class QuietOutput : public CheckOutput {
 public:
  void newLine() override {}
  void write(std::string_view) override {}
};

}  // namespace

void writeForgetIntent(const std::string& fileList) {
  // A forget's name says all it needs, so its intent is empty.
  writeIntent(fileList, kForgetExtension, "");
}

// The field order here is the order readIntent expects; the two must change together.
void writeRescanIntent(const std::string& fileList, const RescanIntent& intent) {
  std::string text;
  const DiscDetails& details = intent.details;
  putField(text, intent.rootListing);
  putField(text, details.fileList);
  putField(text, details.label);
  putField(text, details.fileSystem);
  putField(text, std::to_string(details.totals.files));
  putField(text, std::to_string(details.totals.directories));
  putField(text, std::to_string(details.totals.bytes));
  putField(text, details.indexed);
  putField(text, std::to_string(intent.device));
  putField(text, std::to_string(intent.inode));
  writeIntent(fileList, kRescanExtension, text);
}

// Tries all three kinds for this process; removeQuietly ignores the ones that are not there.
void removeIntent(const std::string& fileList) {
  int pid = platform::currentProcessId();
  for (const char* extension : {kForgetExtension, kRescanExtension, kWritingExtension})
    removeQuietly(intentPath(fileList, pid, extension));
}

int forgetSteps(const std::string& fileList) {
  // The list first: from then on no search finds the disc.
  removeFileList(std::string(kFileListDirectory) + "\\" + fileList);
  // The details, records and changer names follow the list. Each step can be repeated, so a forget
  // settled again after a kill finishes it.
  removeDiscDetails(fileList);
  forgetCatalogueRecords(fileList);
  return clearChangerNames(fileList);
}

// The root listing goes in only when no record holds it or the holder is this disc, compared
// without case; otherwise the other disc keeps it. The details are stored under this disc's
// file-list name whatever name the intent held.
void finishRescan(const std::string& fileList, const RescanIntent& intent) {
  std::optional<std::string> holder = lookUpFileList(intent.rootListing);
  if (!holder || platform::asciiUpper(*holder) == platform::asciiUpper(fileList))
    replaceRootListing(fileList, intent.rootListing);
  DiscDetails details = intent.details;
  details.fileList = fileList;
  storeDiscDetails(details);
}

// Nothing is touched, and the index is not updated, when the disc has no dead intents.
void settleDisc(const std::string& fileList) {
  std::vector<Leftover> leftovers = deadIntents(baseOf(fileList));
  if (leftovers.empty()) return;
  // The file lists' own leftovers are settled first, so the inode check below sees the list that
  // ends up under the disc's name.
  clearStaleFileLists();
  // Any forget among the leftovers wins. Its rescans are then skipped, because the disc is to go
  // anyway.
  bool forget = false;
  for (const Leftover& leftover : leftovers)
    forget = forget || leftover.extension == kForgetExtension;
  for (const Leftover& leftover : leftovers) {
    RescanIntent intent;
    if (forget || leftover.extension != kRescanExtension || !readIntent(leftover.path, intent))
      continue;
    // The rescan is finished only when the table under the list's name is the one the intent
    // recorded. Otherwise the new list never took the name, and the old list stays as it was.
    if (isTheTable(std::string(kFileListDirectory) + "\\" + fileList, intent.device, intent.inode))
      finishRescan(fileList, intent);
  }
  if (forget) forgetSteps(fileList);
  // Intents are removed only after the steps. A kill during them leaves the intents for the next
  // settle, and the steps repeat safely.
  for (const Leftover& leftover : leftovers) removeQuietly(leftover.path);
  QuietOutput quiet;
  addToSearchIndex(quiet);
}

// Each disc is settled once even when it has several leftovers. The lock is held while settleDisc
// runs, a busy disc is skipped, and a MessageError is swallowed per disc; other exceptions
// propagate.
void settleLeftovers() {
  clearStaleFileLists();
  std::vector<std::string> discs;
  for (const Leftover& leftover : deadIntents("")) {
    if (std::find(discs.begin(), discs.end(), leftover.fileList) == discs.end())
      discs.push_back(leftover.fileList);
  }
  for (const std::string& fileList : discs) {
    try {
      bool busy = false;
      DiscLock lock = tryLockDisc(fileList, busy);
      if (!busy) settleDisc(fileList);
    } catch (const MessageError&) {
      // Left for the next look.
    }
  }
}
