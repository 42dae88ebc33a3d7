#pragma once
// A prepared list's state (index_update.h), shared with the update that
// adopts it (update_state.h).

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "search/file_list.h"
#include "search/index_update.h"
#include "search/segment_writer.h"

namespace search {

struct PreparedList::State {
  explicit State(platform::FileSystem& fileSystem) : files(fileSystem) {}
  platform::FileSystem& files;
  std::string listDirectory, name;
  std::string path;  // the segment, under a temporary name
  std::unique_ptr<SegmentWriter> writer;
  ListStamp stamp;
  bool usable = false, sealed = false, adopted = false;

  void fail() {
    usable = false;
    writer.reset();  // removes an unfinished file
    if (sealed) files.remove(path);
    sealed = false;
  }
};

// The name a process's prepared list has in the index's directory.
std::string preparedListName(int pid);
// Whether name is a prepared list ("P<pid>.TMP") whose process still runs:
// the list of a running batch check, which an update leaves alone.
bool preparedByALiveProcess(const std::string& name);

}  // namespace search
