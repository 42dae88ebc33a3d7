/*
 * Builds the IndexState an update works from, in call order. loadIndex reads the manifest and
 * opens each segment it names. listFileLists stamps the lists now in the directory. adoptPrepared
 * may append one sealed prepared list as an extra segment. compareWithLists then splits the
 * manifest's lines into kept lines and names to add, and totals live records per segment. It
 * indexes state.segments by each line's segment, so segments needs one entry per manifest segment,
 * null where a segment failed to open.
 */
#include "search/update_state.h"

#include <fcntl.h>

#include <cstring>
#include <set>

#include "layout/catalogue_layout.h"
#include "search/prepared_list.h"
#include "search/search_index.h"

namespace search {

namespace {

constexpr const char* kOtherVersionNotice =
    "Search index: written by another version of cdindex; rebuilt from the file lists.";

}  // namespace

void loadIndex(platform::FileSystem& files, const std::string& indexDirectory, IndexState& state,
               UpdateReport& report) {
  // A part that cannot be taken is dropped, its lists read again.
  auto dropped = [&report](bool otherVersion) {
    report.rebuilt = true;
    if (otherVersion) report.notice = kOtherVersionNotice;
  };
  try {
    // A false return marks the index as rebuilt without resetting the manifest, while a Damaged
    // one is reset to empty, so no segment is opened from it.
    if (!readManifest(files, indexDirectory, state.manifest)) report.rebuilt = true;
  } catch (const Damaged& error) {
    state.manifest = Manifest();
    dropped(dynamic_cast<const OtherVersion*>(&error) != nullptr);
  }
  for (const ManifestSegment& named : state.manifest.segments) {
    try {
      state.segments.push_back(openSegment(files, indexDirectory, named));
    } catch (const Damaged& error) {
      // The null placeholder keeps segments aligned with manifest.segments, so a line's segment
      // number still finds its own slot.
      state.segments.push_back(nullptr);
      dropped(dynamic_cast<const OtherVersion*>(&error) != nullptr);
    }
  }
}

bool listFileLists(platform::FileSystem& files, const std::string& listDirectory, Listing& lists,
                   std::string& why) {
  platform::Result<std::vector<std::string>> names = files.list(listDirectory);
  if (!names) {
    why = "cannot read " + listDirectory + ": " + std::strerror(names.error());
    return false;
  }
  for (const std::string& name : *names) {
    ListStamp stamp;
    // Entries not named as file lists, or whose stamp cannot be taken, are left out, so they are
    // neither kept nor added.
    if (isFileListName(name) && stampAt(AT_FDCWD, listDirectory + "/" + name, stamp))
      lists[name] = stamp;
  }
  return true;
}

bool adoptPrepared(platform::FileSystem& files, const std::string& indexDirectory,
                   PreparedList& prepared, const Listing& lists, IndexState& state,
                   std::vector<std::string>& written, UpdateReport& report) {
  PreparedList::State& p = prepared.state();
  if (!p.sealed) return false;
  auto now = lists.find(p.name);
  // The list must still be in the directory with the stamp it was sealed with; a list that has
  // changed or gone is not adopted.
  if (now == lists.end() || !(now->second == p.stamp)) return false;
  Manifest& manifest = state.manifest;
  std::uint32_t id = manifest.nextId;
  std::string path = indexDirectory + "/" + segmentName(id);
  // Once renamed, the path goes into written, so the file is removed again if no manifest put in
  // place names it, including after a failed check below.
  if (!files.rename(p.path, path)) return false;
  p.adopted = true;
  written.push_back(path);
  try {
    auto segment = std::make_unique<Segment>(files, path);
    ManifestList line;
    line.name = p.name;
    line.stamp = p.stamp;
    // The line points at the segment about to be appended, whose index is the current count;
    // nextId advances only on success, so a failed adoption does not use up the id.
    line.segment = static_cast<std::uint32_t>(manifest.segments.size());
    line.disc = 0;
    checkAgrees(line, *segment);
    manifest.segments.push_back({id, segment->fileLength(), segment->headerCheck()});
    state.segments.push_back(std::move(segment));
    manifest.discs.push_back(line);
    ++manifest.nextId;
    ++report.added;
    return true;
  } catch (const Damaged&) {
    return false;  // read from its table, as if never prepared
  }
}

void compareWithLists(const Listing& lists, IndexState& state, UpdateReport& report) {
  std::set<std::string> covered;
  for (const ManifestList& disc : state.manifest.discs) {
    auto now = lists.find(disc.name);
    bool usable = state.segments[disc.segment] != nullptr;
    if (usable) {
      try {
        checkAgrees(disc, *state.segments[disc.segment]);
      } catch (const Damaged&) {
        usable = false;
        report.rebuilt = true;
      }
    }
    // A name already covered drops any later line for it, so each list is kept from at most one
    // line: two lines for one unchanged list keep the first and count one as dropped.
    if (usable && now != lists.end() && now->second == disc.stamp && !covered.count(disc.name)) {
      state.kept.push_back(disc);
      covered.insert(disc.name);
    } else {
      ++report.dropped;
    }
  }
  // Listing is a std::map, so toAdd comes out in name order.
  for (const auto& [name, stamp] : lists)
    if (!covered.count(name)) state.toAdd.push_back(name);
  // One slot per segment, zero for a segment that no kept line uses, including a null one.
  state.live.assign(state.segments.size(), 0);
  for (const ManifestList& disc : state.kept)
    state.live[disc.segment] += state.segments[disc.segment]->disc(disc.disc).records;
}

}  // namespace search
