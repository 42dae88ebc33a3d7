#pragma once
// cdindex-add's work: each path catalogued now as one disc, through the
// batch check's own step (catalogueDisc): a known disc verified, a new one
// numbered and its file list, details and search index entry written.
// The drive table is never read or written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/disc_details.h"

struct AddOptions {
  // The owner's label and note each disc gets (code page 437), when given.
  bool haveLabel = false;
  std::string label;
  bool haveNote = false;
  std::string note;
};

enum class AddOutcome { kNew, kVerified, kFailed };

struct AddResult {
  std::string path;
  AddOutcome outcome = AddOutcome::kFailed;
  std::string fileList;            // new or verified: "CD000042.DBF"
  DiscTotals totals;               // new: what its walk met
  std::string why;                 // failed: the reason, one line of UTF-8
  std::vector<std::string> notes;  // directories not read, warnings (code page 437)
};

// What cdindex-add shows while it works.
class AddWatcher {
 public:
  virtual ~AddWatcher() = default;
  virtual void discStarted(std::size_t index, const std::string& path) = 0;
  // The files and bytes the current disc's walk has listed so far; called
  // from the walk's own thread.
  virtual void counted(std::uint64_t files, std::uint64_t bytes) = 0;
  virtual void discDone(const AddResult& result) = 0;
};

// Catalogues the paths in their order, each a disc; a failure is that
// path's result and the next path follows. A stop request ends the work
// at the next safe point with Stopped (app/stop_point.h): the disc being
// read then leaves no list behind, and the results so far have been given
// to the watcher.
std::vector<AddResult> addPaths(const std::vector<std::string>& paths, const AddOptions& options,
                                AddWatcher& watcher);
