/*
 * Prepares one list's segment before an update adopts it. The constructor starts a SegmentWriter
 * under a per-process temporary name and borrows the largest indexed segment's dictionary when one
 * can be read. add feeds records, and seal ends the list, replaces its placeholder stamp with the
 * list file's settled stamp, and finishes the file. Any exception calls State::fail, after which
 * add and seal do nothing, and the destructor removes a sealed file that no update adopted.
 */
#include "search/prepared_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/host_files.h"
#include "search/manifest.h"
#include "search/search_index.h"

namespace search {

PreparedList::PreparedList(const std::string& listDirectory, const std::string& listName,
                           platform::FileSystem& files)
    : state_(new State(files)) {
  State& s = *state_;
  s.listDirectory = listDirectory;
  s.name = listName;
  std::string indexDirectory = listDirectory + "/" + kIndexDirectory;
  try {
    files.createDirectory(indexDirectory);
    // The dictionary of the largest segment, as an update would borrow it;
    // without one (no index yet, or a damaged one) the segment trains its own.
    std::string dictionary;
    Manifest manifest;
    try {
      // Picks the segment with the largest fileLength, keeping the first one on ties.
      if (readManifest(files, indexDirectory, manifest) && !manifest.segments.empty()) {
        const ManifestSegment* largest = &manifest.segments.front();
        for (const ManifestSegment& named : manifest.segments)
          if (named.fileLength > largest->fileLength) largest = &named;
        dictionary = openSegment(files, indexDirectory, *largest)->dictionary();
      }
    } catch (const Damaged&) {
      // A damaged index does not stop the preparation; the writer just works without a borrowed
      // dictionary.
      dictionary.clear();
    }
    s.path = indexDirectory + "/" + preparedListName(platform::currentProcessId());
    s.writer = std::make_unique<SegmentWriter>(files, s.path, dictionary);
    // The list starts with an empty stamp, which seal replaces through restampList.
    s.writer->beginList(listName, ListStamp());
    s.usable = true;
  } catch (const std::exception&) {
    s.fail();
  }
}

PreparedList::~PreparedList() {
  State& s = *state_;
  if (s.sealed && !s.adopted) s.files.remove(s.path);
}

void PreparedList::add(const Record& record) {
  State& s = *state_;
  if (!s.usable) return;
  try {
    s.writer->add(record);
  } catch (const std::exception&) {
    s.fail();
  }
}

bool PreparedList::seal() {
  State& s = *state_;
  // Calling seal again returns the earlier result without doing any work.
  if (!s.usable || s.sealed) return s.sealed;
  try {
    s.writer->endList();
    // The stamp is taken after every record is written; if no settled stamp can be taken, the
    // prepared file is abandoned.
    if (!stampSettledAt(AT_FDCWD, s.listDirectory + "/" + s.name, s.stamp)) {
      s.fail();
      return false;
    }
    s.writer->restampList(s.stamp);
    s.writer->finish();
    s.writer.reset();
    s.sealed = true;
  } catch (const std::exception&) {
    s.fail();
  }
  return s.sealed;
}

std::string preparedListName(int pid) {
  return "P" + std::to_string(pid) + ".TMP";
}

bool preparedByALiveProcess(const std::string& name) {
  // The shortest valid name is "P", one digit and ".TMP" (6 characters); "P1234.TMP" yields the
  // digits "1234".
  if (name.size() < 6 || name.size() > 16 || name[0] != 'P' || !name.ends_with(".TMP"))
    return false;
  std::string digits = name.substr(1, name.size() - 5);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  long pid = std::stol(digits);
  // Rebuilding the name rejects leading zeros: "P01234.TMP" becomes "P1234.TMP" and no longer
  // matches.
  return pid <= INT_MAX && preparedListName(static_cast<int>(pid)) == name &&
         platform::processExists(static_cast<int>(pid));
}

}  // namespace search
