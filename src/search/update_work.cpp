#include "search/update_work.h"

#include <map>

#include "search/segment_writer.h"

namespace search {

namespace {

// The dictionary of the largest segment compresses a new one well without
// training; a merge larger than that segment trains its own.
std::string borrowedDictionary(const IndexState& state, const std::vector<bool>& merge) {
  std::string dictionary;
  std::uint64_t largest = 0;
  for (size_t i = 0; i < state.segments.size(); ++i)
    if (state.segments[i] && state.live[i] > largest && !state.segments[i]->dictionary().empty()) {
      largest = state.live[i];
      dictionary = state.segments[i]->dictionary();
    }
  std::uint64_t mergedRecords = 0;
  for (size_t i = 0; i < state.segments.size(); ++i)
    if (merge[i]) mergedRecords += state.live[i];
  if (mergedRecords > largest) dictionary.clear();
  return dictionary;
}

}  // namespace

NewSegment writeNewSegment(platform::FileSystem& files, const std::string& listDirectory,
                           const std::string& indexDirectory, std::uint32_t id,
                           const IndexState& state, const std::vector<bool>& merge,
                           std::vector<std::string>& written, UpdateReport& report) {
  std::string path = indexDirectory + "/" + segmentName(id);
  std::string temporary = path + ".TMP";
  SegmentWriter writer(files, temporary, borrowedDictionary(state, merge));
  // Lists in name order: merged ones from their segments, added ones from
  // their tables.
  std::map<std::string, const ManifestList*> fromSegments;
  for (const ManifestList& disc : state.kept)
    if (merge[disc.segment]) fromSegments[disc.name] = &disc;
  std::map<std::string, bool> order;
  for (const auto& [name, disc] : fromSegments) order[name] = true;
  for (const std::string& name : state.toAdd) order[name] = false;
  NewSegment made;
  std::uint32_t listIndex = 0;
  auto take = [&writer](const Record& record) { writer.add(record); };
  for (const auto& [name, fromSegment] : order) {
    ManifestList line;
    line.name = name;
    if (fromSegment) {
      const ManifestList& disc = *fromSegments[name];
      line.stamp = disc.stamp;
      writer.beginList(name, line.stamp);
      state.segments[disc.segment]->readList(disc.disc, nullptr, take);
      writer.endList();
    } else {
      // A list that cannot be read is left out (the searches read it
      // themselves); one that fails once begun ends the update.
      std::string problem;
      bool begun = false;
      bool ok = readFileList(
          listDirectory + "/" + name,
          [&, &listName = name](const ListStamp& stamp) {
            line.stamp = stamp;
            writer.beginList(listName, stamp);
          },
          take, problem, begun);
      if (!ok && begun) throw WriteFailed(name + " cannot be read: " + problem);
      if (!ok) {
        report.notIndexed.push_back(name + ": " + problem);
        continue;
      }
      writer.endList();
      ++report.added;
    }
    line.segment = 0;
    line.disc = listIndex++;
    made.discs.push_back(std::move(line));
  }
  written.push_back(temporary);
  writer.finish();
  report.records += writer.records();
  // Made durable by the directory sync after the manifest's rename (the
  // same directory): no manifest names it before then.
  if (!files.rename(temporary, path)) throw WriteFailed("cannot rename " + temporary);
  written.back() = path;
  Segment check(files, path);
  made.named = {id, check.fileLength(), check.headerCheck()};
  for (bool merged : merge)
    if (merged) ++report.merged;
  return made;
}

}  // namespace search
