// Locks between processes on a table (the layout is in table_impl.h).
#include "tables/engine/engine_error.h"
#include "tables/engine/table_impl.h"

namespace engine {

// ------------------------------------------------------------ locks

int TableImpl::lockAll() {
  if (blocked()) return -1;
  if (lockedAll_) return 0;
  if (flushPending() != 0) return -1;
  if (headerDirty_ && writeHeader(false) != 0) return -1;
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
  return 0;
}

int TableImpl::lockRecord(long recno) {
  if (blocked()) return -1;
  if (lockedAll_) return 0;
  if (recno < 1 || static_cast<uint64_t>(recno) >= kLockSpan)
    return raise(Status(Status::Kind::kInvalidArgument, kErrLock, name_, 0, ""));
  if (!dbf_.lockRange(kLockBase + static_cast<uint64_t>(recno), 1, options_.lockWaitMillis))
    return fail(kErrLock);
  lockedRecords_ = true;
  return 0;
}

int TableImpl::unlock() {
  // What was changed under the lock is written before others may take it;
  // the lock is released even when that fails (or this table already holds
  // an error, when nothing is written), so that no error leaves another
  // program waiting for it.
  int r = blocked() ? -1 : 0;
  if (r == 0 && changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_ &&
      writeCurrent() != 0)
    r = -1;
  if (r == 0 && flushPending() != 0) r = -1;
  if (r == 0 && headerDirty_ && writeHeader(false) != 0) r = -1;
  if (lockedAll_ || lockedRecords_) dbf_.unlockRange(kLockBase, kLockSpan);
  lockedAll_ = lockedRecords_ = false;
  return r;
}

}  // namespace engine
