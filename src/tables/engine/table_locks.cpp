// Locks between processes on a table (the layout is in table_impl.h).
#include "tables/engine/engine_error.h"
#include "tables/engine/table_impl.h"

namespace engine {

// ------------------------------------------------------------ locks

Status TableImpl::lockAll() {
  if (lockedAll_) return {};
  // What waits is written before the header is read again.
  if (broken_.ok() && !readOnly_) {
    if (Status flushed = flushPending(); !flushed.ok()) return flushed;
    if (headerDirty_)
      if (Status written = writeHeader(false); !written.ok()) return written;
  }
  if (!dbf_.lockRange(kLockBase, kLockSpan, options_.lockWaitMillis)) return fail(kErrLock);
  lockedAll_ = true;
  // Others may have appended since we read the header.
  unsigned char fixed[DbfHeader::kFixedSize];
  if (!dbf_.readAt(0, fixed, sizeof fixed)) return fail(kErrRead);
  uint32_t count = readU32le(fixed + 4);
  platform::Result<uint64_t> size = dbf_.size();
  if (!size || header_.headerLength + static_cast<uint64_t>(count) * header_.recordLength > *size)
    return fail(kErrData, "Record count beyond the end of the file");
  if (memo_ && memo_->refresh() != 0)
    return failMemo(kErrMemo, "Memo file is shorter than its header");
  bool atEnd = eof_;
  count_ = count;
  header_.recordCount = count;
  writeU32le(headerBytes_.data() + 4, count);
  pendingFirst_ = count_ + 1;
  if (atEnd) pos_ = count_ + 1;
  return {};
}

Status TableImpl::lockRecord(long recno) {
  if (lockedAll_) return {};
  if (recno < 1 || static_cast<uint64_t>(recno) >= kLockSpan)
    return Status(Status::Kind::kInvalidArgument, kErrLock, Part::kTable, path_, 0, "");
  if (!dbf_.lockRange(kLockBase + static_cast<uint64_t>(recno), 1, options_.lockWaitMillis))
    return fail(kErrLock);
  lockedRecords_ = true;
  return {};
}

Status TableImpl::unlock() {
  // What was changed under the lock is written before others may take it;
  // the lock is released even when that fails (or a change failed before,
  // when nothing is written), so that no error leaves another program
  // waiting for it.
  Status result;
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_) result = writeCurrent();
  if (result.ok() && !readOnly_) result = flushPending();
  if (result.ok() && headerDirty_) result = writeHeader(false);
  if (result.ok() && !broken_.ok()) result = broken_.asRepeated();
  if (lockedAll_ || lockedRecords_) dbf_.unlockRange(kLockBase, kLockSpan);
  lockedAll_ = lockedRecords_ = false;
  return result;
}

}  // namespace engine
