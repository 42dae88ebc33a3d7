/*
 * Implements DOS-style directory scans on the host. findFirst splits a pattern into a directory
 * and a wildcard last part, maps the directory to a host path and lists the matching entries at
 * once. takeNextEntry then hands them out one per call, filtering by the attribute mask and
 * copying each into the fields the accessors read. The accessors answer only after a find
 * succeeded. Host modification times pass through packTimestamp into the 16-bit DOS date and time,
 * whose bit layout the static pack and unpack functions define.
 */
#include "app/file_buffer.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "platform/ascii.h"
#include "platform/clock.h"

namespace {

// DOS wildcards over a whole name: * any run of characters, ? one.
bool matchesWildcards(std::string_view pattern, std::string_view name) {
  // Two-pointer match with backtracking to the latest star: on a mismatch the star swallows one
  // more name character and matching resumes after it. Trace "A*C" against "ABC": A matches, the
  // star is recorded at name position 1, C fails against B, the star takes B, then C matches and
  // the pattern is used up.
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || platform::asciiUpper(pattern[p]) ==
                                                               platform::asciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left once the name is used up match nothing, so "ABC*" accepts "ABC". Any other
  // unmatched pattern text fails.
  return p == pattern.size();
}

// "NAME.*" also matches "NAME", as on DOS, where every name had an extension
// even if empty; so "*.*" takes every name.
bool matchesPattern(std::string_view name, const void* context) {
  std::string_view pattern = *static_cast<const std::string*>(context);
  if (matchesWildcards(pattern, name)) return true;
  // The retry drops the ".*": "README.*" then matches "README", and "*.*" becomes "*", which
  // matches every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return matchesWildcards(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

// Where the directory part of a pattern ends: after its last separator, or
// after a drive's colon ("E:*.*").
std::size_t lastPartStart(const std::string& pattern) {
  // Examples: "E:\DOCS\*.TXT" splits after the last backslash, "E:*.*" at 2, and "*.TXT" at 0 with
  // an empty directory part.
  std::size_t separator = pattern.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  if (pattern.size() >= 2 && pattern[1] == ':') return 2;
  return 0;
}

void packTimestamp(std::int64_t modified, std::uint16_t& date, std::uint16_t& time) {
  platform::Result<platform::LocalTime> local = platform::localTime(modified);
  if (!local) {
    // Too far from the epoch to break down: beyond either end of the range.
    local = modified < 0 ? platform::LocalTime{1970, 1, 1, 0, 0, 0}
                         : platform::LocalTime{9999, 12, 31, 23, 59, 59};
  }
  // The clamp keeps the year within 1980 to 2107, the reach of the seven year bits. 23:59:58 is
  // the last time the halved seconds can show.
  if (local->year < 1980) {
    local = platform::LocalTime{1980, 1, 1, 0, 0, 0};
  } else if (local->year > 2107) {
    local = platform::LocalTime{2107, 12, 31, 23, 59, 58};
  }
  // The broken-down fields are never negative (struct tm's ranges).
  date = FileBuffer::packDate(static_cast<unsigned>(local->day),
                              static_cast<unsigned>(local->month), local->year);
  // A leap second (60) would overflow the 5 bits; it counts as 58.
  time =
      FileBuffer::packTime(static_cast<unsigned>(local->hour), static_cast<unsigned>(local->minute),
                           static_cast<unsigned>(std::min(local->second, 59)));
}

}  // namespace

void FileBuffer::includeDirectories(bool include) {
  if (include) {
    attributeMask_ |= Directory;
  } else {
    attributeMask_ &= ~Directory;
  }
}

bool FileBuffer::findFirst(const std::string& pattern) {
  valid_ = false;
  entries_.clear();
  next_ = 0;
  // The state is reset first, so an early return leaves no entry readable and no leftover list.
  std::size_t split = lastPartStart(pattern);
  std::string lastPart = pattern.substr(split);
  std::optional<std::string> directory = drives::hostPath(pattern.substr(0, split));
  // A directory part with no host path, or a pattern ending in a separator, returns true, the same
  // as a find that matched nothing.
  if (!directory || lastPart.empty()) return true;
  drives::ListingFilter filter;
  filter.directories = (attributeMask_ & Directory) != 0;
  filter.acceptName = matchesPattern;
  // The context points at the local lastPart, which ends when findFirst returns, so the filter
  // must not outlive the listDirectory call.
  filter.context = &lastPart;
  drives::listDirectory(*directory, filter, entries_);
  // The whole matching list is read here; findNext only walks it.
  return takeNextEntry();
}

bool FileBuffer::findNext() {
  return takeNextEntry();
}

bool FileBuffer::takeNextEntry() {
  // Only the read-only and archive bits can stand beside the directory bit
  // here: this host has no hidden, system or volume entries to list.
  const std::uint32_t restricting = Hidden | System | VolumeLabel | Directory;
  // Example with the default mask 0x21: a directory's attribute 0x10 carries a restricting bit
  // that the mask lacks, so the entry is skipped. After includeDirectories(true) the mask is 0x31
  // and the directory is returned.
  while (next_ < entries_.size()) {
    const drives::DriveEntry& entry = entries_[next_++];
    std::uint32_t attribute = entry.isDirectory ? Directory : Archive;
    if (entry.readOnly) attribute |= ReadOnly;
    if ((attribute & restricting & ~attributeMask_) != 0) continue;
    packTimestamp(entry.modified, entryDate_, entryTime_);
    entrySize_ = entry.size;
    entryAttribute_ = attribute;
    // Names longer than 255 bytes are cut to fit the 256-byte buffer with its terminator.
    std::size_t length = std::min(entry.name.size(), sizeof entryName_ - 1);
    entry.name.copy(entryName_, length);
    entryName_[length] = '\0';
    valid_ = true;
    // The result is inverted: false means an entry was found.
    return false;
  }
  // When the list runs out, shrink_to_fit frees it, so a finished scan of a large directory holds
  // no memory.
  valid_ = false;
  entries_.clear();
  entries_.shrink_to_fit();
  return true;
}

const char* FileBuffer::name() const {
  if (!valid_) throw FileBufferError("Attempt to read name from invalid file buffer.");
  return entryName_;
}

std::uint64_t FileBuffer::size() const {
  if (!valid_) throw FileBufferError("Attempt to read size from invalid file buffer.");
  return entrySize_;
}

std::uint32_t FileBuffer::attribute() const {
  if (!valid_) throw FileBufferError("Attempt to read attribute from invalid file buffer.");
  return entryAttribute_;
}

bool FileBuffer::isDirectory() const {
  // Goes through attribute(), so it raises FileBufferError in the same way when no entry is
  // current.
  return (attribute() & Directory) != 0;
}

Date FileBuffer::date() const {
  if (!valid_) throw FileBufferError("Attempt to read date from invalid file buffer.");
  return unpackDate(entryDate_);
}

Timestamp FileBuffer::time() const {
  if (!valid_) throw FileBufferError("Attempt to read time from invalid file buffer.");
  return unpackTime(entryDate_, entryTime_);
}

Timestamp FileBuffer::stampOf(std::int64_t modified) {
  std::uint16_t date, time;
  // The round trip applies the same clamping and halving of seconds as a scanned entry: 13:45:37
  // packs to 18 and unpacks as 13:45:36.
  packTimestamp(modified, date, time);
  return unpackTime(date, time);
}

std::uint16_t FileBuffer::packDate(unsigned day, unsigned month, int year) {
  // Bits 9 to 15 hold the year minus 1980, bits 5 to 8 the month and bits 0 to 4 the day. The
  // masks cut values wider than their fields, which is why packTimestamp clamps first. 15 March
  // 2024 packs as 44<<9 | 3<<5 | 15 = 22639.
  return static_cast<std::uint16_t>(static_cast<unsigned>((year - 1980) & 0x7F) << 9 |
                                    (month & 0x0F) << 5 | (day & 0x1F));
}

std::uint16_t FileBuffer::packTime(unsigned hour, unsigned minute, unsigned second) {
  // The hour sits in bits 11 to 15, the minute in bits 5 to 10 and the halved seconds in bits 0 to
  // 4: 13:45:37 packs as 26624 + 1440 + 18 = 28082.
  return static_cast<std::uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 |
                                    ((second / 2) & 0x1F));
}

Date FileBuffer::unpackDate(std::uint16_t packed) {
  // The seven year bits give years 1980 to 2107. The fields are passed to Date as day, month,
  // year, matching packDate.
  return Date(packed & 0x1F, (packed >> 5) & 0x0F, 1980 + (packed >> 9));
}

Timestamp FileBuffer::unpackTime(std::uint16_t packedDate, std::uint16_t packedTime) {
  // Seconds come back doubled, so every time read has an even second.
  return Timestamp(unpackDate(packedDate), packedTime >> 11, (packedTime >> 5) & 0x3F,
                   2 * (packedTime & 0x1F));
}
