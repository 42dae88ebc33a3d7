#pragma once
// The batch check: every record of the changer table is loaded, identified,
// and reported verified or indexed; a failure is reported on the drive's
// line and the check goes on with the next record.

#include <functional>
#include <string>

#include "app/check_output.h"
#include "app/disc_details.h"
#include "app/disc_switch.h"

class ChangerTable;

// The whole check, its progress on the current screen.
void checkChangers(ChangerTable& changers);

// One drive's step: loads the disc (its tree and root listing), looks up
// or issues its file-list name, stores that name in the changer record, and
// indexes a disc that has no file list yet; what it does goes to output.
// Raises what a drive's failure raises (MessageError, Stopped, ...).
void checkOneDrive(ChangerTable& changers, char driveLetter, long diskNumber, CheckOutput& output);

// Where a loaded disc came from: the drive its walk's lines name (E:\DOCS\)
// and how its label and file system are read.
struct DiscOrigin {
  char driveLetter = 0;
  VolumeReader volume;
};

// What the caller does at the turns of catalogueDisc.
struct DiscSteps {
  // Under the disc's lock, before the catalogue is looked at again (see
  // claimFileList).
  std::function<void(const std::string& fileListName)> afterLock;
  // The disc's file-list name, found or issued; false leaves the disc alone.
  std::function<bool(const std::string& fileListName)> named;
  // At the end, the disc verified or indexed, still under its lock.
  std::function<void(const std::string& fileListName)> finished;
};

struct CataloguedDisc {
  std::string fileListName;
  bool indexed = false;  // its file list written now; else verified
  DiscTotals totals;     // of the walk, when indexed
  bool leftAlone = false;
};

// The part of a drive's step after the disc is loaded, for every disc
// catalogued however it was found (the check's drives, cdindex-add's
// paths): the disc's name claimed under its lock (claimFileList), then a
// known disc whose list is there verified ("- verified.", its details made
// when it has none), any other indexed into a new list, its details
// recorded and its search index entry added; each step's lines to output.
// Raises what checkOneDrive raises.
CataloguedDisc catalogueDisc(LoadedDisc& disc, const DiscOrigin& origin, CheckOutput& output,
                             const DiscSteps& steps = {});
