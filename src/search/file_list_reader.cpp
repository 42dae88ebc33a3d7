/*
 * Reads a file list's table directly. A 32-byte header gives the record count (a u32 at byte 4)
 * and the header and record lengths (u16s at bytes 8 and 10). Field descriptors of 32 bytes follow
 * up to a 0x0D byte, each with an 11-byte name and its width at byte 16. Once FILENAME, PATH, SIZE
 * and DATE are located, begin gets the stamp. Records are then read in chunks of about kChunk
 * bytes, and each one not marked '*' goes to take with its four fields right-trimmed. Every
 * failure sets why and returns false.
 */
#include "search/file_list_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fd_io.h"

namespace search {

namespace {

constexpr size_t kChunk = size_t(4) << 20;

struct Descriptor {
  const char* name;
  size_t offset = 0, length = 0;
  bool found = false;
};

std::string_view rightTrimmed(const char* bytes, size_t length) {
  while (length > 0 && bytes[length - 1] == ' ') --length;
  return {bytes, length};
}

std::uint32_t little32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

bool fromStat(const struct stat& st, ListStamp& stamp) {
  if (!S_ISREG(st.st_mode)) return false;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Only size and modification time are filled; inode and change time stay as the caller left
  // them, which is zero for a fresh ListStamp.
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool readAll(int fd, std::uint64_t offset, void* buffer, size_t length) {
  return platform::readFullyAt(fd, offset, buffer, length).ok();
}

// Closes the list on every return from readFileList, failures included.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool stampAt(int directory, const std::string& name, ListStamp& stamp) {
  struct stat st;
  return (directory >= 0 || directory == AT_FDCWD) &&
         ::fstatat(directory, name.c_str(), &st, 0) == 0 && fromStat(st, stamp);
}

bool readFileList(const std::string& hostPath, const std::function<void(const ListStamp&)>& begin,
                  const std::function<void(const Record&)>& take, std::string& why, bool& begun) {
  begun = false;
  ListStamp stamp;
  // Never blocks on a FIFO: opened without waiting, then checked.
  Closer file{::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat st;
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!fromStat(st, stamp)) {
    why = "not a regular file";
    return false;
  }
  std::array<unsigned char, 32> header;
  if (!readAll(file.fd, 0, header.data(), header.size())) {
    why = "the header cannot be read";
    return false;
  }
  std::uint32_t count = little32(&header[4]);
  size_t headerLength = header[8] | size_t(header[9]) << 8;
  size_t recordLength = header[10] | size_t(header[11]) << 8;
  // At least 33 bytes: the 32-byte header and the terminator. The sum is taken in 64 bits, and at
  // most 2^32−1 records of up to 65535 bytes each cannot overflow it.
  if (headerLength < 33 || recordLength < 1 ||
      headerLength + std::uint64_t(count) * recordLength > stamp.size) {
    why = "the header does not fit the file";
    return false;
  }
  std::vector<unsigned char> fields(headerLength - 32);
  if (!readAll(file.fd, 32, fields.data(), fields.size())) {
    why = "the field list cannot be read";
    return false;
  }
  Descriptor wanted[4] = {{"FILENAME"}, {"PATH"}, {"SIZE"}, {"DATE"}};
  size_t offset = 1;  // after the deletion mark
  for (size_t at = 0; at + 32 <= fields.size() && fields[at] != 0x0D; at += 32) {
    // The name buffer is twelve zeroed bytes, so an 11-byte name with no terminator still compares
    // with strcmp. A repeated field name keeps its first place.
    char name[12] = {};
    std::memcpy(name, &fields[at], 11);
    size_t length = fields[at + 16];
    for (Descriptor& field : wanted)
      if (std::strcmp(name, field.name) == 0 && !field.found) {
        field.offset = offset;
        field.length = length;
        field.found = true;
      }
    offset += length;
  }
  for (const Descriptor& field : wanted)
    if (!field.found || field.offset + field.length > recordLength) {
      why = std::string("no usable field ") + field.name;
      return false;
    }
  begin(stamp);
  begun = true;
  // With kChunk at 4 MiB and 100-byte records, each read takes 41943 records; max keeps at least
  // one record per read.
  size_t perChunk = std::max<size_t>(1, kChunk / recordLength);
  std::unique_ptr<char[]> buffer(new char[perChunk * recordLength]);
  Record record;
  record.nameWidth = static_cast<std::uint32_t>(wanted[0].length);
  record.pathWidth = static_cast<std::uint32_t>(wanted[1].length);
  for (std::uint32_t first = 0; first < count;) {
    size_t records = std::min<size_t>(perChunk, count - first);
    if (!readAll(file.fd, headerLength + std::uint64_t(first) * recordLength, buffer.get(),
                 records * recordLength)) {
      why = "a record cannot be read";
      return false;
    }
    for (size_t i = 0; i < records; ++i) {
      const char* bytes = buffer.get() + i * recordLength;
      // Deleted records are skipped but still counted, so number stays the record's place in the
      // table, counted from 1.
      if (bytes[0] == '*') continue;
      record.number = first + static_cast<std::uint32_t>(i) + 1;
      record.name = rightTrimmed(bytes + wanted[0].offset, wanted[0].length);
      record.path = rightTrimmed(bytes + wanted[1].offset, wanted[1].length);
      record.size = rightTrimmed(bytes + wanted[2].offset, wanted[2].length);
      record.date = rightTrimmed(bytes + wanted[3].offset, wanted[3].length);
      // The record's fields point into buffer, which the next chunk overwrites, so take must copy
      // whatever it keeps.
      take(record);
    }
    first += static_cast<std::uint32_t>(records);
  }
  return true;
}

}  // namespace search
