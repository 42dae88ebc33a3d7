#pragma once
// The tree of a disc image as the program keeps it once read (inside the
// image reader, like image_parts.h): every directory's entries in their
// order, each packed into a few bytes beside its name (its kind, its size
// and its time as the difference from the entry before), so that a disc of
// millions of entries costs little more than their names.
//
// It is filled a directory at a time, in the order the reading child
// reports them: the root first, then each directory in the order the
// directories before listed it (breadth first). A directory's
// subdirectories thus follow one another in that order, and an entry needs
// no link to its parent or its children. Every count, kind and length is
// checked as it is added, against the same bounds as the child's tree
// (entries the image has room for, nesting, kMaxTreeBytes).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drives/image_parts.h"

namespace drives::image {

class ImageListing {
 public:
  explicit ImageListing(std::uint64_t imageSize);

  // --- Filling it, as the report comes ---------------------------------------

  void setRootModified(std::int64_t modified) { rootModified_ = modified; }
  // The next directory, of count entries; why says why it cannot be read
  // whole ("" when it can). False (failure set) when no directory is due or
  // the count passes the bounds.
  bool beginDirectory(std::uint64_t count, std::string_view why, std::string& failure);
  // The next entry of the directory begun last. False (failure set) past its
  // count or the bounds.
  bool add(Kind kind, std::uint64_t size, std::int64_t modified, std::string_view name,
           std::string& failure);
  // Every directory announced has been given, each with all its entries.
  bool complete() const;

  // --- Reading it --------------------------------------------------------------

  struct Entry {
    Kind kind = Kind::Unlisted;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string_view name;
    std::uint32_t directory = 0;  // a directory's own number
  };
  // Where a reading of a directory's entries stands.
  struct Cursor {
    std::uint32_t at = 0;           // the next entry's place
    std::uint32_t index = 0;        // how many entries are behind
    std::uint32_t directories = 0;  // how many of those are directories
    std::int64_t modified = 0;      // the time of the entry before
  };

  std::int64_t rootModified() const { return rootModified_; }
  std::uint64_t entries() const { return entries_; }
  std::uint32_t count(std::uint32_t directory) const { return directories_[directory].count; }
  // Why the directory cannot be read whole; empty when it can.
  std::string_view why(std::uint32_t directory) const;
  Cursor start(std::uint32_t directory) const;
  // The entry at the cursor, which moves on; false at the directory's end.
  bool next(std::uint32_t directory, Cursor& cursor, Entry& entry) const;

 private:
  struct Directory {
    std::uint32_t at = 0;          // its first entry's place
    std::uint32_t count = 0;       // its entries
    std::uint32_t firstChild = 0;  // the number of its first subdirectory
    std::uint16_t depth = 0;
  };
  // Entries are packed into blocks of 1 MiB (one never spans two): a
  // place is its block times 1 MiB and its offset there.
  static constexpr unsigned kShift = 20;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;

  bool charge(std::uint64_t bytes, std::string& failure);

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t used_ = kBlock;  // of the last block
  // Every directory announced so far, by number (the root is 0); those up
  // to begun_ have been given.
  std::deque<Directory> directories_;
  std::uint32_t begun_ = 0;
  std::uint64_t left_ = 0;  // entries still due in the directory begun last
  std::int64_t lastModified_ = 0;
  std::unordered_map<std::uint32_t, std::string> why_;
  std::int64_t rootModified_ = 0;
  std::uint64_t entries_ = 0;
  std::uint64_t maxEntries_;
  std::uint64_t charged_ = 0;
};

}  // namespace drives::image
