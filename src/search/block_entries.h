#pragma once
// The entries of one block of a segment (docs/search-index.md), in four
// columns that compress better apart than interleaved: what each entry is
// (its number, its folder's path, its flags, the suite's columns the rule
// does not give), the names, the sizes, the times.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search/bytes.h"
#include "search/file_list.h"

namespace search {

class BlockEncoder {
 public:
  void add(const Record& record);
  std::uint32_t count() const { return count_; }
  // Appends the block's columns to raw and starts a new block.
  void finish(std::string& raw);

 private:
  std::string meta_, names_, sizes_, times_;
  std::uint32_t count_ = 0, lastNumber_ = 0, lastFolder_ = 0;
  std::string lastPath_;
  std::int64_t lastTime_ = 0;
  // The suite's columns the rule makes of the whole values (entry_columns.h).
  std::string derived_, derivedPath_, derivedPathOf_;
  bool derivedPathMade_ = false;
};

class BlockDecoder {
 public:
  // in holds the block's columns; count entries. Every value is checked:
  // a malformed one throws Damaged.
  BlockDecoder(ByteReader& in, std::uint64_t count);
  // Hands each entry to take, in the block's order; lastFile is the number
  // of the last file of the blocks before (0 for none), and becomes this
  // block's last. A first file not after it is out of order. When keep is
  // given, each entry goes to it first with its whole values alone (the
  // suite's columns empty, but FILENAME where the name is not whole, which
  // a name still finds it by): the columns the rule makes are made only
  // for the entries it keeps, which alone go to take.
  void each(std::uint32_t nameWidth, std::uint32_t pathWidth, std::uint32_t& lastFile,
            const std::function<void(const Record&)>& take, const RecordFilter& keep = {});
  // The files of a known size alone, each as its number, size and whole
  // name (valid until the next block is read): what grouping by name and
  // size needs, without the stored columns made. Checked as each.
  using FileTake =
      std::function<void(std::uint32_t number, std::uint64_t bytes, std::string_view wholeName)>;
  void eachFile(std::uint32_t& lastFile, const FileTake& take);

 private:
  // A file's stored columns passed over (dateMode: how DATE is had).
  void skipStored(std::uint64_t flags, unsigned dateMode, bool timed);

  ByteReader meta_, names_, sizes_, times_;
  std::uint64_t count_;
  // The suite's columns made for each entry.
  std::string name_, path_, pathOf_, size_, date_;
  bool pathMade_ = false;
};

}  // namespace search
