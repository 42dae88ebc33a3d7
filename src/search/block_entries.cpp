/*
 * Writes and reads one block's entries as four separate byte columns. BlockEncoder::add appends
 * each record to meta, names, sizes and times, delta-coding file numbers and times and repeating a
 * folder path only when it changes. finish writes each column with putText into raw and resets the
 * delta state, so each block decodes on its own. BlockDecoder splits its input into the same four
 * readers when constructed. each then rebuilds full records, and eachFile walks the same layout
 * for files of known size. Both check every value and require each column to be used up exactly.
 */
#include "search/block_entries.h"

#include "search/entry_columns.h"
#include "search/segment_layout.h"

namespace search {

namespace {

// The next column, as putText wrote it, wrapped in a reader of its own.
ByteReader section(ByteReader& in) {
  std::string_view bytes = in.text();
  return ByteReader(bytes, "a block");
}

}  // namespace

void BlockEncoder::add(const Record& record) {
  if (record.folder) {
    // A low bit of 1 marks a folder, whose number is stored whole; a file stores its gap from the
    // previous file with a low bit of 0; e.g. files 10 then 13 give 20 then 6.
    putVarint(meta_, std::uint64_t(record.number) << 1 | 1);
  } else {
    putVarint(meta_, std::uint64_t(record.number - lastNumber_) << 1);
    lastNumber_ = record.number;
  }
  // The folder's path and number: the previous entry's (0), or anew.
  if (count_ > 0 && record.wholePath == lastPath_ && record.folderRecord == lastFolder_) {
    putVarint(meta_, 0);
  } else {
    putVarint(meta_, record.wholePath.size() + 1);
    meta_.append(record.wholePath);
    putVarint(meta_, record.folderRecord);
    lastPath_.assign(record.wholePath);
    lastFolder_ = record.folderRecord;
  }
  // The suite's columns are stored only where the writer's rule does not
  // make them from the whole values (an older list's, a name not valid
  // UTF-8, a column another program wrote).
  unsigned flags = 0;
  if (record.wholeNameKnown) flags |= kWholeNameFlag;
  if (record.wholePathKnown) flags |= kWholePathFlag;
  if (record.bytes) flags |= kBytesFlag;
  if (record.modified) flags |= kModifiedFlag;
  std::optional<int> dateOffsetDays;
  if (!record.folder) {
    // derived_ is scratch space for each rule's output in turn; a column is stored only where it
    // differs from what the rule makes.
    suiteFileName(derived_, record.wholeName);
    if (derived_ != record.name) flags |= kNameStored;
    // Cached by whole path, so a run of files in one folder derives its path once.
    if (!derivedPathMade_ || derivedPathOf_ != record.wholePath) {
      suitePath(derivedPath_, record.wholePath);
      derivedPathOf_.assign(record.wholePath);
      derivedPathMade_ = true;
    }
    if (derivedPath_ != record.path) flags |= kPathStored;
    suiteSize(derived_, record.bytes);
    if (derived_ != record.size) flags |= kSizeStored;
    // The decoder reads the date mode minus 2 back as the offset, so offsets -1 to 1 fit as modes
    // 1 to 3, and mode 0 means DATE is stored as text.
    if (record.modified) dateOffsetDays = dateOffset(record.date, *record.modified);
    if (dateOffsetDays) flags |= static_cast<unsigned>(*dateOffsetDays + 2) << kDateShift;
  }
  putVarint(meta_, flags);
  if (!record.folder) {
    if (flags & kNameStored) putText(meta_, record.name);
    if (flags & kPathStored) putText(meta_, record.path);
    if (flags & kSizeStored) putText(meta_, record.size);
    // DATE is written as text whenever no offset was found, including for every file without a
    // time.
    if (!dateOffsetDays) putText(meta_, record.date);
  }
  putText(names_, record.wholeName);
  // Sizes and times go in only for entries that have them; the flags tell the decoder whether to
  // read one.
  if (record.bytes) putVarint(sizes_, *record.bytes);
  // The difference is taken in unsigned arithmetic, so it wraps instead of overflowing, and zigzag
  // keeps small negative steps short.
  if (record.modified) {
    // From the entry before: the files of a folder are often of one time.
    putVarint(times_,
              zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(*record.modified) -
                                               static_cast<std::uint64_t>(lastTime_))));
    lastTime_ = *record.modified;
  }
  ++count_;
}

void BlockEncoder::finish(std::string& raw) {
  putText(raw, meta_);
  putText(raw, names_);
  putText(raw, sizes_);
  putText(raw, times_);
  meta_.clear();
  names_.clear();
  sizes_.clear();
  times_.clear();
  // With the state reset, each block's first file gap counts from 0 and its first entry carries
  // its path.
  count_ = lastNumber_ = lastFolder_ = 0;
  lastPath_.clear();
  lastTime_ = 0;
}

BlockDecoder::BlockDecoder(ByteReader& in, std::uint64_t count)
    : meta_(section(in)),
      names_(section(in)),
      sizes_(section(in)),
      times_(section(in)),
      count_(count) {
  // Bytes left after the fourth column make the block malformed.
  if (!in.atEnd()) in.fail();
}

void BlockDecoder::each(std::uint32_t nameWidth, std::uint32_t pathWidth, std::uint32_t& lastFile,
                        const std::function<void(const Record&)>& take, const RecordFilter& keep) {
  Record record;
  record.nameWidth = nameWidth;
  record.pathWidth = pathWidth;
  std::uint32_t number = 0;
  std::int64_t time = 0;
  for (std::uint64_t r = 0; r < count_; ++r) {
    std::uint64_t head = meta_.varint();
    record.folder = (head & 1) != 0;
    std::uint64_t value = head >> 1;
    if (record.folder) {
      // A folder number must lie between 1 and 0xFFFFFFFF.
      if (value == 0 || value > 0xFFFFFFFFull) meta_.fail();
      record.number = static_cast<std::uint32_t>(value);
    } else {
      // A gap of 0, or one that would pass 32 bits, is malformed, so file numbers strictly rise
      // within a block.
      if (value == 0 || value > 0xFFFFFFFFull - number) meta_.fail();
      bool first = number == 0;
      number += static_cast<std::uint32_t>(value);
      // Only the block's first file is compared with lastFile; later ones already rise by the gap
      // check.
      if (first && number <= lastFile) throw Damaged("a block is out of order");
      record.number = number;
    }
    std::uint64_t pathTag = meta_.varint();
    if (pathTag == 0) {
      // A repeat on the first entry would have nothing to repeat; otherwise wholePath and
      // folderRecord stay from the previous entry, because record is reused.
      if (r == 0) meta_.fail();
    } else {
      record.wholePath = meta_.bytes(pathTag - 1);
      std::uint64_t folder = meta_.varint();
      if (folder > 0xFFFFFFFFull) meta_.fail();
      record.folderRecord = static_cast<std::uint32_t>(folder);
    }
    std::uint64_t flags = meta_.varint();
    // Flags beyond the known bits are refused.
    if (flags > kEntryFlags) meta_.fail();
    record.wholeNameKnown = (flags & kWholeNameFlag) != 0;
    record.wholePathKnown = (flags & kWholePathFlag) != 0;
    // Every entry, folder or file, takes one name from the names column, which keeps the columns
    // aligned.
    record.wholeName = names_.text();
    record.bytes = std::nullopt;
    record.modified = std::nullopt;
    if (flags & kBytesFlag) record.bytes = sizes_.varint();
    if (flags & kModifiedFlag) {
      // Times are summed from 0 in wrapping unsigned arithmetic, undoing the encoder's
      // differences.
      time = static_cast<std::int64_t>(static_cast<std::uint64_t>(time) +
                                       static_cast<std::uint64_t>(unzigzag(times_.varint())));
      record.modified = time;
    }
    unsigned dateMode = static_cast<unsigned>(flags >> kDateShift) & 3;
    // Cleared for each entry because record is reused and these fields are filled only on some
    // paths.
    record.name = record.path = record.size = record.date = {};
    if (record.folder) {
      // A folder may have no stored suite columns and no date mode.
      if ((flags & (kNameStored | kPathStored | kSizeStored)) != 0 || dateMode != 0) meta_.fail();
      if (keep && !keep(record)) continue;
    } else {
      // The suite's columns: stored (read here, in their order, whatever
      // keep says), or made by the writer's rule once the entry is kept.
      if (flags & kNameStored) record.name = meta_.text();
      if (flags & kPathStored) record.path = meta_.text();
      if (flags & kSizeStored) record.size = meta_.text();
      if (dateMode == 0) record.date = meta_.text();
      if (dateMode != 0 && !record.modified) meta_.fail();
      if (!(flags & kNameStored) && !record.wholeNameKnown) {
        suiteFileName(name_, record.wholeName);
        record.name = name_;
      }
      if (keep && !keep(record)) continue;
      if (!(flags & kNameStored) && record.wholeNameKnown) {
        suiteFileName(name_, record.wholeName);
        record.name = name_;
      }
      if (!(flags & kPathStored)) {
        // As in the encoder, the path is remade only when the whole path changes.
        if (!pathMade_ || pathOf_ != record.wholePath) {
          suitePath(path_, record.wholePath);
          pathOf_.assign(record.wholePath);
          pathMade_ = true;
        }
        record.path = path_;
      }
      if (!(flags & kSizeStored)) {
        suiteSize(size_, record.bytes);
        record.size = size_;
      }
      if (dateMode != 0) {
        // The date mode minus 2 is the offset to which the encoder added 2.
        suiteDate(date_, *record.modified, static_cast<int>(dateMode) - 2);
        record.date = date_;
      }
    }
    take(record);
  }
  // Every column must be used up exactly, or the block is malformed.
  if (!meta_.atEnd() || !names_.atEnd() || !sizes_.atEnd() || !times_.atEnd()) meta_.fail();
  // A block holding only folders leaves lastFile as it was.
  if (number != 0) lastFile = number;
}

// Reads and drops the stored columns in the order each reads them; a date mode other than 0 needs
// a time, as in each.
void BlockDecoder::skipStored(std::uint64_t flags, unsigned dateMode, bool timed) {
  if (flags & kNameStored) meta_.text();
  if (flags & kPathStored) meta_.text();
  if (flags & kSizeStored) meta_.text();
  if (dateMode == 0)
    meta_.text();
  else if (!timed)
    meta_.fail();
}

void BlockDecoder::eachFile(std::uint32_t& lastFile, const FileTake& take) {
  std::uint32_t number = 0;
  for (std::uint64_t r = 0; r < count_; ++r) {
    std::uint64_t head = meta_.varint();
    bool folder = (head & 1) != 0;
    std::uint64_t value = head >> 1;
    if (folder) {
      if (value == 0 || value > 0xFFFFFFFFull) meta_.fail();
    } else {
      if (value == 0 || value > 0xFFFFFFFFull - number) meta_.fail();
      bool first = number == 0;
      number += static_cast<std::uint32_t>(value);
      if (first && number <= lastFile) throw Damaged("a block is out of order");
    }
    std::uint64_t pathTag = meta_.varint();
    if (pathTag == 0) {
      if (r == 0) meta_.fail();
    } else {
      // The path and folder number are read only to move past them.
      meta_.bytes(pathTag - 1);
      if (meta_.varint() > 0xFFFFFFFFull) meta_.fail();
    }
    std::uint64_t flags = meta_.varint();
    if (flags > kEntryFlags) meta_.fail();
    std::string_view name = names_.text();
    std::optional<std::uint64_t> bytes;
    // The size is read before the folder check, so the sizes column stays aligned for folders too.
    if (flags & kBytesFlag) bytes = sizes_.varint();
    // The times are differences: each is read to keep the column's place.
    if (flags & kModifiedFlag) times_.varint();
    unsigned dateMode = static_cast<unsigned>(flags >> kDateShift) & 3;
    if (folder) {
      if ((flags & (kNameStored | kPathStored | kSizeStored)) != 0 || dateMode != 0) meta_.fail();
      continue;
    }
    skipStored(flags, dateMode, (flags & kModifiedFlag) != 0);
    // Files without a known size are read through but not handed on.
    if (bytes) take(number, *bytes, name);
  }
  if (!meta_.atEnd() || !names_.atEnd() || !sizes_.atEnd() || !times_.atEnd()) meta_.fail();
  if (number != 0) lastFile = number;
}

}  // namespace search
