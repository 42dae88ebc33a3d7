#pragma once
// FileBuffer: one directory scan at a time, one entry at a time, with the
// DOS find-first/find-next rules.
//
//  - A pattern is a DOS path whose last part may hold the wildcards * and ?
//    ("E:\*.*", "DOCS\SUB\*.TXT"); letters match ignoring case and a last
//    part ending in ".*" also matches names without a dot, so "*.*" matches
//    every name.
//  - The attribute mask selects as DOS does: an entry with the hidden,
//    system, volume or directory bit is returned only when the mask has that
//    bit too; read-only and archive restrict nothing. The mask starts as
//    0x21 (plain files); includeDirectories adds or removes 0x10.
//  - Each object keeps its own scan, so scans may nest. The directory is
//    read when the scan starts; no handle stays open between calls.
//  - findFirst and findNext return true when nothing (more) was found; the
//    entry's accessors then raise FileBufferError until a find succeeds.
//  - date() and time() are the packed DOS date and time of the last write in
//    local time: seconds halved (rounded down to even), and moments before
//    1980 or after 2107, which the packed form cannot hold, clamped to
//    1 January 1980 00:00:00 or 31 December 2107 23:59:58.
//  - size() is the host's 64-bit size (0 for a directory), wider than the
//    PC's 32-bit field, which would wrap for the large files of DVD and
//    Blu-ray discs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drives/directory_listing.h"
#include "tables/date.h"

class FileBuffer {
 public:
  static constexpr std::uint32_t ReadOnly = 0x01;
  static constexpr std::uint32_t Hidden = 0x02;
  static constexpr std::uint32_t System = 0x04;
  static constexpr std::uint32_t VolumeLabel = 0x08;
  static constexpr std::uint32_t Directory = 0x10;
  static constexpr std::uint32_t Archive = 0x20;

  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  void includeDirectories(bool include);

  bool findFirst(const std::string& pattern);
  bool findNext();

  const char* name() const;
  std::uint64_t size() const;
  std::uint32_t attribute() const;
  bool isDirectory() const;
  Date date() const;
  Timestamp time() const;

  // The moment of a host time stamp as date() and time() give it.
  static Timestamp stampOf(std::int64_t modified);

  // The packed DOS forms behind date() and time().
  static std::uint16_t packDate(unsigned day, unsigned month, int year);
  static std::uint16_t packTime(unsigned hour, unsigned minute, unsigned second);
  static Date unpackDate(std::uint16_t packed);
  static Timestamp unpackTime(std::uint16_t packedDate, std::uint16_t packedTime);

 private:
  bool takeNextEntry();

  std::uint16_t entryDate_ = 0;
  std::uint16_t entryTime_ = 0;
  std::uint64_t entrySize_ = 0;
  std::uint32_t entryAttribute_ = 0;
  char entryName_[256] = {};
  std::uint32_t attributeMask_ = ReadOnly | Archive;
  bool valid_ = false;

  // The scan: the matching entries read when it started, and the next one.
  std::vector<drives::DriveEntry> entries_;
  std::size_t next_ = 0;
};
