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
//  - the file lists' own leftovers are settled first (clearStaleFileLists:
//    a list set aside while its new one moved in is put back unless the
//    new one took its name);
//  - a read-anew whose new list is then in place (the table under the
//    list's name is the new one, by its inode) is finished: the root
//    listing and the details the intent holds are written; otherwise it is
//    dropped, and the old list stays.

#include <cstdint>
#include <optional>
#include <string>

#include "app/disc_details.h"

// What a disc read anew is to be known by, and how its new list is told
// from the old: the new table's device and inode, which it keeps when it
// takes the list's name.
struct RescanIntent {
  std::string rootListing;
  DiscDetails details;  // all but the note and the owner's label
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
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
