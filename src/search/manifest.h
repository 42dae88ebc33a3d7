#pragma once
// The manifest (_SEARCH/INDEX): the segments in use, and for each file
// list the index covers its name, size, modification time, inode and change
// time and where its
// records are; with the list directory's stamp when it held exactly those
// lists. An update replaces it whole (a rename), so a reader sees the old
// one or the new one.
//
// Layout (little-endian; docs/search-index.md): the mark (file_format.h),
// u64 generation, u32 next segment id, u32 segment count, per segment (u32
// id, u64 file length, u64 header checksum), u32 list count, per list in
// name order, each name once (u16 name length, name, u64 size, i64 mtime
// ns, u64 inode, i64 ctime ns, u32 segment index, u32 list index in that
// segment), u8 1 when the
// directory's stamp follows (u64 device, u64 inode, i64 ctime ns, i64
// mtime ns) else 0, then the XXH3 of everything before.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/directory_stamp.h"
#include "search/file_format.h"
#include "search/file_list.h"
#include "search/segment.h"

namespace search {

inline constexpr const char* kManifestName = "INDEX";
inline constexpr const char* kLockName = "LOCK";

// 1 and 2 ("CDXSMAN1", "CDXSMAN2"): the version in the magic (2 added the
// directory's stamp); 3: XXH3 checks, the mark all index files share; 4:
// each list's inode and change time; 5: its segments hold whole entries.
inline constexpr FileKind kManifestKind = {
    {'C', 'D', 'X', 'S', 'M', 'A', 'N', 'I'},
    5,
    {{'C', 'D', 'X', 'S', 'M', 'A', 'N', '1'}, {'C', 'D', 'X', 'S', 'M', 'A', 'N', '2'}}};

struct ManifestSegment {
  std::uint32_t id = 0;
  std::uint64_t fileLength = 0, headerCheck = 0;
};

struct ManifestList {
  std::string name;
  ListStamp stamp;
  std::uint32_t segment = 0, disc = 0;  // index into segments, disc in it
};

struct Manifest {
  std::uint64_t generation = 0;
  std::uint32_t nextId = 1;
  std::vector<ManifestSegment> segments;
  std::vector<ManifestList> discs;  // in name order
  // The list directory when it held exactly these lists (directory_stamp.h).
  std::optional<DirectoryStamp> listed;
};

// "S<id, 8 hex digits>.SEG".
std::string segmentName(std::uint32_t id);

// False when there is none; throws Damaged when it cannot be taken
// (OtherVersion for one of another version).
bool readManifest(platform::FileSystem& files, const std::string& indexDirectory,
                  Manifest& manifest);
// Puts the manifest in place of the old one: written under a temporary
// name, synced and renamed; throws WriteFailed, the old one then standing.
// The new name is durable once the directory is synced, the caller's next
// step.
void replaceManifest(platform::FileSystem& files, const std::string& indexDirectory,
                     const Manifest& manifest);

// Opens a segment the manifest names, checked to be the one it named.
std::unique_ptr<Segment> openSegment(platform::FileSystem& files, const std::string& indexDirectory,
                                     const ManifestSegment& named);
// Throws Damaged unless the segment holds the list as the manifest says.
void checkAgrees(const ManifestList& disc, const Segment& segment);

}  // namespace search
