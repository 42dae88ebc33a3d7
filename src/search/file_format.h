#pragma once
// What every file of the index shares: how it says what it is, and how its
// parts are checked.
//
// A file begins with its mark: eight bytes naming its kind, then its
// version, a u32. A reader takes a file only of its own kind and version;
// one of its kind in another version (or in an earlier form, whose version
// stood in the magic) is "of another version", told apart from damage so
// that the next update can say why it rebuilds the index.
//
// Parts are checked with XXH3 (libxxhash), 64 bits, seeded where a part's
// place is part of what is checked: sensitive to any flipped bit, swapped
// word or cut tail. A defence against damage, not against someone forging
// an index.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace search {

// Damage found in an index file; the message says what and where.
class Damaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file of the index written by another version of cdindex.
class OtherVersion : public Damaged {
 public:
  using Damaged::Damaged;
};

// A write that failed (a full disk): the file being written is abandoned.
class WriteFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::uint64_t checksum(const void* data, std::size_t length, std::uint64_t seed = 0);

struct FileKind {
  char magic[8];
  std::uint32_t version;
  // The magics its files had before this scheme (a version in the magic,
  // or in a word of another place): of another version too.
  char earlier[2][8];
};

constexpr std::size_t kMarkBytes = 12;

// The mark of a file of that kind, into its first kMarkBytes bytes.
void putMark(char* at, const FileKind& kind);

enum class Mark { kThisVersion, kOtherVersion, kForeign };
// What the first kMarkBytes bytes of a file say it is.
Mark readMark(const char* at, const FileKind& kind);

}  // namespace search
