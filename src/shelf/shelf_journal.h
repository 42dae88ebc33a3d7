#pragma once
// What --forget and --rescan are about to do, written down first, so that
// a kill at any step leaves the disc as it was or as it is to be once the
// next of them (or cdindex-add) has looked.
//
// An intent is a small file beside the file lists, named after the disc
// and the process: "~CD000042-<pid>.FGT" for a disc being taken out,
// "~CD000042-<pid>.RSC" for one being read anew (it holds what the disc's
// catalogue record and details are to say once its new list is in place).
// It is written under a name of its own, synced and renamed into place,
// and removed as the last step. No reader of the catalogue takes a name
// beginning with "~" for a file list, and the batch check passes them by.
//
// Settling a disc (under its disc lock, for intents of processes that no
// longer exist):
//  - a forget is finished: every step again, each safe to repeat;
//  - a read-anew whose new list was not yet moved into place (its
//    temporary list is still there) is dropped: the old list stays, put
//    back if it was set aside (clearStaleFileLists);
//  - one whose new list is in place is finished: the root listing and the
//    details it holds are written.

#include <optional>
#include <string>

#include "app/disc_details.h"

// What a disc read anew is to be known by.
struct RescanIntent {
  std::string rootListing;
  DiscDetails details;  // all but the note and the owner's label
};

void writeForgetIntent(const std::string& fileList);
void writeRescanIntent(const std::string& fileList, const RescanIntent& intent);
// Removes this process's intent for the disc (either kind).
void removeIntent(const std::string& fileList);

// Settles what dead processes left for the disc; the caller holds its lock.
// The search index is brought up to date when anything changed. Raises
// what the steps raise.
void settleDisc(const std::string& fileList);

// Settles every disc that dead processes left something for, each under
// its lock (a disc whose lock another program holds is left for later),
// after the file-list directory's own leftovers (clearStaleFileLists).
// Quiet: a failure is left for the next look.
void settleLeftovers();

// The steps of a forget, each safe to repeat: the file list, the details,
// the catalogue records, the changer table's names. The caller holds the
// disc's lock and updates the search index afterwards. Returns the number
// of changer records that named the disc.
int forgetSteps(const std::string& fileList);

// The steps after a read-anew's list is in place: the root listing into
// the catalogue record (unless another record has it: that disc is kept)
// and the details (the note and the owner's label kept).
void finishRescan(const std::string& fileList, const RescanIntent& intent);
