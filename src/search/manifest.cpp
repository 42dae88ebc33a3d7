/*
 * Reads, writes and checks the index manifest against the segments it names. encode lays out the
 * fields after the file mark and appends a checksum of everything before it. readManifest loads
 * the file whole, checks the mark and the checksum, and passes only the bytes between them to
 * decode, which rebuilds the struct and rejects counts, indices or name orders a reader could not
 * use. replaceManifest writes under a temporary name, syncs and renames over the old file.
 * openSegment and checkAgrees then confirm that each segment and list on disk is the one the
 * manifest recorded.
 */
#include "search/manifest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "search/bytes.h"

namespace search {

namespace {

// A manifest larger than 256 MiB is treated as damage rather than read whole into memory.
constexpr size_t kMaxManifest = size_t(256) << 20;
constexpr const char* kDamaged = "the manifest is damaged";

std::string encode(const Manifest& manifest) {
  // The first kMarkBytes bytes are reserved for putMark, so the fields start at offset kMarkBytes,
  // where readManifest begins decoding.
  std::string out(kMarkBytes, '\0');
  putMark(out.data(), kManifestKind);
  putFixed(out, manifest.generation);
  putFixed(out, manifest.nextId);
  putFixed(out, static_cast<std::uint32_t>(manifest.segments.size()));
  for (const ManifestSegment& segment : manifest.segments) {
    putFixed(out, segment.id);
    putFixed(out, segment.fileLength);
    putFixed(out, segment.headerCheck);
  }
  putFixed(out, static_cast<std::uint32_t>(manifest.discs.size()));
  for (const ManifestList& disc : manifest.discs) {
    putFixed(out, static_cast<std::uint16_t>(disc.name.size()));
    out += disc.name;
    putFixed(out, disc.stamp.size);
    putFixed(out, disc.stamp.modifiedNs);
    putFixed(out, disc.stamp.inode);
    putFixed(out, disc.stamp.changedNs);
    putFixed(out, disc.segment);
    putFixed(out, disc.disc);
  }
  // This one flag byte tells decode whether the four directory-stamp fields follow.
  putFixed(out, static_cast<std::uint8_t>(manifest.listed ? 1 : 0));
  if (manifest.listed) {
    putFixed(out, manifest.listed->device);
    putFixed(out, manifest.listed->inode);
    putFixed(out, manifest.listed->changedNs);
    putFixed(out, manifest.listed->modifiedNs);
  }
  // The checksum covers the mark and every field, and readManifest compares it with the file's
  // last 8 bytes.
  putFixed(out, checksum(out.data(), out.size()));
  return out;
}

// The manifest's bytes between its mark and its checksum.
void decode(std::string_view bytes, Manifest& manifest) {
  // Every failed check below goes through in.fail(), so a malformed manifest is reported by this
  // reader.
  ByteReader in(bytes, "the manifest");
  manifest.generation = in.fixed<std::uint64_t>();
  manifest.nextId = in.fixed<std::uint32_t>();
  std::uint32_t segments = in.fixed<std::uint32_t>();
  // A segment count over a million is rejected before the loop, which bounds the work a corrupt
  // count can cause.
  if (segments > 1000000) in.fail();
  for (std::uint32_t i = 0; i < segments; ++i) {
    ManifestSegment segment;
    segment.id = in.fixed<std::uint32_t>();
    segment.fileLength = in.fixed<std::uint64_t>();
    segment.headerCheck = in.fixed<std::uint64_t>();
    manifest.segments.push_back(segment);
  }
  std::uint32_t discs = in.fixed<std::uint32_t>();
  // Each line takes at least 42 bytes: no room kept beyond the manifest's.
  manifest.discs.reserve(std::min<size_t>(discs, bytes.size() / 42));
  for (std::uint32_t i = 0; i < discs; ++i) {
    ManifestList disc;
    disc.name = std::string(in.bytes(in.fixed<std::uint16_t>()));
    disc.stamp.size = in.fixed<std::uint64_t>();
    disc.stamp.modifiedNs = in.fixed<std::int64_t>();
    disc.stamp.inode = in.fixed<std::uint64_t>();
    disc.stamp.changedNs = in.fixed<std::int64_t>();
    disc.segment = in.fixed<std::uint32_t>();
    disc.disc = in.fixed<std::uint32_t>();
    // Each list must point at one of the segments decoded above; an out-of-range index would later
    // be used with segments.at in Index.
    if (disc.segment >= segments) in.fail();
    // In name order, each name once: a reader looks names up by halving.
    if (!manifest.discs.empty() && !(manifest.discs.back().name < disc.name)) in.fail();
    manifest.discs.push_back(std::move(disc));
  }
  // Any nonzero flag byte, not only 1, is read as a stamp that follows.
  if (in.fixed<std::uint8_t>() != 0) {
    DirectoryStamp listed;
    listed.device = in.fixed<std::uint64_t>();
    listed.inode = in.fixed<std::uint64_t>();
    listed.changedNs = in.fixed<std::int64_t>();
    listed.modifiedNs = in.fixed<std::int64_t>();
    manifest.listed = listed;
  }
  // Leftover bytes mean the counts disagree with the length, so the file is rejected even though
  // its checksum matched.
  if (!in.atEnd()) in.fail();
}

}  // namespace

// Eight zero-padded uppercase hex digits, so id 26 gives "S0000001A.SEG".
std::string segmentName(std::uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "S%08X.SEG", id);
  return name;
}

// Returns false only when the file does not exist (ENOENT); every other failure throws.
bool readManifest(platform::FileSystem& files, const std::string& indexDirectory,
                  Manifest& manifest) {
  std::string path = indexDirectory + "/" + kManifestName;
  // Never waits on a FIFO (File::open). An update replaces the manifest
  // whole (a rename), so the file opened here keeps the length it has now,
  // and it is read in one go.
  auto opened = files.open(path, platform::File::Mode::kReadOnly);
  if (!opened && opened.error() == ENOENT) return false;
  if (!opened && opened.error() == EINVAL) throw Damaged(kDamaged);  // not a regular file
  if (!opened) throw Damaged(path + ": " + std::strerror(opened.error()));
  std::unique_ptr<platform::OpenFile> file = opened.take();
  platform::Result<std::uint64_t> size = file->size();
  // The size must leave room for the mark and must be within kMaxManifest, and a failed size query
  // counts as damage.
  if (!size || *size < kMarkBytes || *size > kMaxManifest) throw Damaged(kDamaged);
  std::string bytes(static_cast<size_t>(*size), '\0');
  if (!file->readAt(0, bytes.data(), bytes.size())) throw Damaged(kDamaged);
  // The file is closed before parsing, since all further work uses the private copy in bytes.
  file.reset();
  Mark mark = readMark(bytes.data(), kManifestKind);
  // A file written by another version raises OtherVersion, not Damaged.
  if (mark == Mark::kOtherVersion) throw OtherVersion(path + ": written by another version");
  // At least 8 bytes must follow the mark, because the checksum is stored there.
  if (mark != Mark::kThisVersion || bytes.size() < kMarkBytes + 8) throw Damaged(kDamaged);
  std::uint64_t stored;
  std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
  if (stored != checksum(bytes.data(), bytes.size() - 8)) throw Damaged(kDamaged);
  // decode appends to the manifest's vectors, so the caller must pass an empty Manifest, as
  // Index::open does on each attempt.
  decode(std::string_view(bytes).substr(kMarkBytes, bytes.size() - kMarkBytes - 8), manifest);
  return true;
}

void replaceManifest(platform::FileSystem& files, const std::string& indexDirectory,
                     const Manifest& manifest) {
  std::string path = indexDirectory + "/" + kManifestName;
  std::string temporary = path + ".TMP";
  std::string bytes = encode(manifest);
  auto opened = files.open(temporary, platform::File::Mode::kCreateTruncate);
  if (!opened) throw WriteFailed("cannot create " + temporary);
  std::unique_ptr<platform::OpenFile> file = opened.take();
  // Writing and syncing must both succeed before the rename, so the file's contents are on disk
  // before it takes the manifest's name.
  bool written = file->writeAt(0, bytes.data(), bytes.size()) && file->sync();
  file.reset();
  // If the write or the rename fails, the temporary file is removed and the old manifest is left
  // untouched under its name.
  if (!written || !files.rename(temporary, path)) {
    files.remove(temporary);
    throw WriteFailed("cannot write " + path);
  }
}

// The file length and header checksum must match the manifest's record; a file with the same name
// but different contents raises Damaged, which Index::open may treat as a manifest replaced in the
// meantime.
std::unique_ptr<Segment> openSegment(platform::FileSystem& files, const std::string& indexDirectory,
                                     const ManifestSegment& named) {
  auto segment = std::make_unique<Segment>(files, indexDirectory + "/" + segmentName(named.id));
  if (segment->fileLength() != named.fileLength || segment->headerCheck() != named.headerCheck)
    throw Damaged(segmentName(named.id) + " is not the segment the manifest names");
  return segment;
}

// Compares only the name, size and modification time; the stored inode and change time are not
// checked here.
void checkAgrees(const ManifestList& disc, const Segment& segment) {
  // The list index is bounds-checked before segment.disc is called with it.
  if (disc.disc >= segment.listCount()) throw Damaged(kDamaged);
  const SegmentList held = segment.disc(disc.disc);
  if (held.name != disc.name || held.stamp.size != disc.stamp.size ||
      held.stamp.modifiedNs != disc.stamp.modifiedNs)
    throw Damaged("the manifest does not match its segments");
}

}  // namespace search
