#pragma once
// What --forget and --rescan change in the catalogue (CTL\_CDNDX.DBF) and
// the changer table (CTL\_MDC.DBF), each change under the table's lock
// (docs/locks.md) and safe to repeat. Each raises DatabaseError.

#include <string>
#include <utility>
#include <vector>

#include "shelf/new_tables.h"

// Every catalogue record naming the file list ("CD000042.DBF") is blanked,
// its root listing and name emptied, and marked deleted: no reader, whether
// it skips records marked deleted or not, takes it for the disc again. The
// number is never issued again (HIGHNDX only grows).
void forgetCatalogueRecords(const std::string& fileList);

// Puts the root listing into the record of the file list (a disc read anew
// whose root changed). False when no record names it.
bool replaceRootListing(const std::string& fileList, const std::string& rootListing);

// Empties NDXFILE of every changer record naming the file list; the number
// of records changed.
int clearChangerNames(const std::string& fileList);

// The changer slots whose NDXFILE names the file list, in the table's
// order (records marked deleted left out).
std::vector<DriveSlot> slotsOf(const std::string& fileList);
