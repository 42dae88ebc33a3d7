#pragma once
// cdindex-setup's changes to one catalogued disc: taking it out of the
// catalogue (--forget), reading it again into its own number (--rescan),
// its note and the owner's label (--note, --rename).
//
// Each holds the disc's lock (app/disc_lock.h) throughout, so it is safe
// beside a running batch check and cdindex-add, settles what a killed
// change of the same disc left first (shelf_journal.h), and finds the disc
// still in the catalogue under the lock before it changes anything. A
// --forget or --rescan writes its intent first, so that a kill at any step
// leaves the old disc or the new one, never a mix.

#include <functional>
#include <string>
#include <vector>

#include "app/changer_check.h"
#include "app/disc_details.h"
#include "app/disc_switch.h"
#include "errors/message_error.h"

// Called once when the disc's lock is held by another program and the
// change waits for it.
using LockWait = std::function<void()>;

// Raised when the disc is no longer in the catalogue once its lock is held.
class DiscGone : public MessageError {
 public:
  using MessageError::MessageError;
};

struct ForgetReport {
  int slotsCleared = 0;  // changer records that named it
};
ForgetReport forgetDisc(const std::string& fileList, const LockWait& waiting = {});

// A disc to read, with where it came from; loaded under the disc's lock.
struct DiscToRead {
  LoadedDisc disc;
  DiscOrigin origin;
};
using DiscLoader = std::function<DiscToRead()>;

struct RescanReport {
  bool hadDetails = false;
  DiscTotals before;  // from the details, when it had them
  DiscTotals after;
  bool rootChanged = false;
  std::vector<std::string> notes;  // warnings, code page 437
};
// Reads the disc load gives into the disc's own file list, replacing the
// list only once the new one is complete (every directory read; else
// MessageError, and the old list stays), then its root listing and details
// (the note and the owner's label kept) and its search index entry. A disc
// whose root listing is that of another catalogued disc is refused.
// Without newRootAllowed, a disc whose root listing is no longer the one
// the catalogue holds is refused too (a slot may hold another disc now).
RescanReport rescanDisc(const std::string& fileList, const DiscLoader& load,
                        const LockWait& waiting = {}, bool newRootAllowed = true);

// The note (code page 437, "" clears) and the owner's label.
void changeDiscNote(const std::string& fileList, const std::string& note,
                    const LockWait& waiting = {});
void changeDiscOwnerLabel(const std::string& fileList, const std::string& label,
                          const LockWait& waiting = {});
