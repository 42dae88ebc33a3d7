// Changes to a table beyond the current record: appending (records wait in
// a buffer before they go to the file), pack, reindex and flush.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/host_files.h"
#include "tables/engine/engine_error.h"
#include "tables/engine/table_impl.h"

namespace engine {

// ------------------------------------------------------------ appending

Status TableImpl::appendStart(bool keepMemoTexts) {
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_)
    if (Status written = writeCurrent(); !written.ok()) return written;
  for (size_t i = 0; i < memos_.size(); ++i) {
    std::string* text = nullptr;
    if (keepMemoTexts)
      if (Status loaded = memoText(static_cast<int>(i), text); !loaded.ok()) return loaded;
    memos_[i].startNew(keepMemoTexts);
    memos_[i].setReference(buf_.data(), 0);
  }
  appending_ = true;
  changed_ = false;
  return {};
}

Status TableImpl::append() {
  if (Status ok = writable(); !ok.ok()) return ok;
  if (!appending_) {
    // Without appendStart the buffer is taken as it stands, memo texts
    // included; the current record itself is left unchanged.
    changed_ = false;
    if (Status started = appendStart(true); !started.ok()) return started;
  }
  if (count_ >= static_cast<long>(UINT32_MAX)) return fail(kErrWrite, "Too many records");
  for (MemoValue& memo : memos_)
    if (Status saved = saveMemo(memo, true); !saved.ok()) return saved;
  long recno = count_ + 1;
  if (pending_.empty()) pendingFirst_ = recno;
  pending_.append(buf_.data(), header_.recordLength);
  count_ = recno;
  headerDirty_ = true;
  if (pending_.size() >= kPendingLimit)
    if (Status flushed = flushPending(); !flushed.ok()) return flushed;
  pos_ = recno;
  eof_ = bof_ = false;
  changed_ = appending_ = false;
  std::memcpy(original_.data(), buf_.data(), original_.size());
  if (index_) {
    int r = index_->recordWritten(recno, nullptr, buf_.data());
    if (r != 0) return broke(failIndex(r));
  }
  checkInvariants();
  return positionIndex();
}

Status TableImpl::appendBlank() {
  if (Status left = leaveRecord(); !left.ok()) return left;
  if (Status started = appendStart(false); !started.ok()) return started;
  blank();
  return append();
}

// ------------------------------------------------------------ pack, reindex, flush

Status TableImpl::packInto(platform::File& out, MemoFile* outMemo, long& kept) {
  std::vector<unsigned char> header = headerBytes_;
  if (!out.writeAt(0, header.data(), header.size())) return fail(kErrWrite);
  const size_t width = header_.recordLength;
  std::string chunk;
  std::vector<char> image(width + 1, '\0');
  kept = 0;
  uint64_t outOffset = header_.headerLength;
  for (long recno = 1; recno <= count_; ++recno) {
    if (readRecord(recno, image.data()) != 0) return fail(kErrRead);
    if (image[0] == '*') continue;
    for (const MemoValue& memo : memos_) {
      std::string why;
      int r = memo.copy(*memo_, *outMemo, image.data(), why);
      if (r == kErrWrite) return fail(kErrWrite);
      if (r != 0) return failMemo(r, std::move(why));
    }
    chunk.append(image.data(), width);
    ++kept;
    if (chunk.size() >= kPendingLimit) {
      if (!out.writeAt(outOffset, chunk.data(), chunk.size())) return fail(kErrWrite);
      outOffset += chunk.size();
      chunk.clear();
    }
  }
  chunk.push_back('\x1A');
  if (!out.writeAt(outOffset, chunk.data(), chunk.size())) return fail(kErrWrite);
  platform::LocalDate d = platform::today();
  header[1] = static_cast<unsigned char>(d.year - 1900);
  header[2] = static_cast<unsigned char>(d.month);
  header[3] = static_cast<unsigned char>(d.day);
  writeU32le(header.data() + 4, static_cast<uint32_t>(kept));
  if (!out.writeAt(0, header.data(), DbfHeader::kFixedSize)) return fail(kErrWrite);
  if (!out.sync()) return fail(kErrWrite);
  if (outMemo && outMemo->sync() != 0) return fail(kErrWrite);
  headerBytes_ = header;
  return {};
}

namespace {

// Removes a pack's files unless they were moved into place: the index and
// memo files first, since an index or memo file left alone is how a pack
// that died between its renames is recognised.
class PackFiles {
 public:
  PackFiles(std::string table, std::string memo, std::string index)
      : table_(std::move(table)), memo_(std::move(memo)), index_(std::move(index)) {}
  ~PackFiles() {
    if (!index_.empty()) platform::removePath(index_);
    if (!memo_.empty()) platform::removePath(memo_);
    if (!table_.empty()) platform::removePath(table_);
  }
  PackFiles(const PackFiles&) = delete;
  PackFiles& operator=(const PackFiles&) = delete;
  void tableInPlace() { table_.clear(); }
  void memoInPlace() { memo_.clear(); }
  void indexInPlace() { index_.clear(); }

 private:
  std::string table_;
  std::string memo_;
  std::string index_;
};

// The records of a packed table not yet in place, for building its index.
class PackedRecords : public RecordSource {
 public:
  PackedRecords(RecordSource& table, platform::File& file, uint64_t start, long count)
      : table_(table), file_(file), start_(start), count_(count) {}
  const std::vector<FieldLayout>& layout() override { return table_.layout(); }
  unsigned recordWidth() override { return table_.recordWidth(); }
  int readRecord(long recno, char* buf) override {
    if (recno < 1 || recno > count_) return kErrRead;
    const uint64_t width = recordWidth();
    const uint64_t at = start_ + static_cast<uint64_t>(recno - 1) * width;
    return file_.readAt(at, buf, width) ? 0 : kErrRead;
  }
  long recordCount() override { return count_; }

 private:
  RecordSource& table_;
  platform::File& file_;
  uint64_t start_;
  long count_;
};

}  // namespace

Status TableImpl::pack() {
  if (Status left = leaveRecord(); !left.ok()) return left;
  if (Status ok = writable(); !ok.ok()) return ok;
  if (Status flushed = flushPending(); !flushed.ok()) return flushed;
  // A pack works on what the file holds under the lock, never on what was
  // read before: the lock is taken here unless the caller holds it, and
  // kept (on the new file) for the caller.
  const bool ownLock = !lockedAll_;
  if (ownLock)
    if (Status locked = lockAll(); !locked.ok()) return locked;
  Status result = packLocked();
  if (ownLock)
    if (Status unlocked = unlock(); !unlocked.ok() && result.ok()) result = unlocked;
  return result;
}

Status TableImpl::packLocked() {
  if (replaced())
    return fail(kErrLock, "Another program replaced the table since it was opened here");
  // The packed table, its memo file and its index are built beside the old
  // ones under names of this process, the table locked before anyone can
  // open it, and renamed over the old ones only when complete and synced,
  // the table first, then the memo file, then the index: a crash leaves one
  // whole set, old or new (the renames left are finished by the next open,
  // see recoverInterruptedPack), and whoever waits for the lock on the old
  // file finds, once it has it, that the file was replaced, and then waits
  // on the new one until this pack is finished.
  std::string suffix = packTempSuffix();
  std::string dbfTemp = path_ + suffix;
  std::string fptTemp = memo_ ? memoPath_ + suffix : std::string();
  std::string cdxTemp = index_ ? indexPath_ + suffix : std::string();
  PackFiles files(dbfTemp, fptTemp, cdxTemp);
  platform::File out;
  std::unique_ptr<MemoFile> outMemo;
  long kept = 0;
  if (!out.open(dbfTemp, platform::File::Mode::kCreateTruncate)) return fail(kErrCreate);
  if (!out.lockRange(kLockBase, kLockSpan, 0)) return fail(kErrLock);
  if (memo_) {
    outMemo = std::make_unique<MemoFile>();
    if (outMemo->create(fptTemp, memo_->blockSize()) != 0) return fail(kErrCreate);
  }
  if (Status packed = packInto(out, outMemo.get(), kept); !packed.ok()) return packed;
  if (index_) {
    PackedRecords packed(*this, out, header_.headerLength, kept);
    int ir = index_->writeRebuilt(cdxTemp, packed);
    if (ir != 0) return failIndex(ir);
  }
  // The first rename that failed, or whose directory could not be synced,
  // is the one the error tells.
  platform::Result<void> durable = platform::renamePath(dbfTemp, path_);
  auto failedRename = [this](const platform::Result<void>& renamed) {
    return Status(kindOf(kErrWrite, renamed.error()), kErrWrite, Part::kTable, path_,
                  renamed.error(), "");
  };
  // A rename whose directory could not be synced has still happened.
  if (!durable && platform::pathExists(dbfTemp)) return failedRename(durable);
  files.tableInPlace();
  // From here on the new table is in place. A memo or index file that cannot
  // be renamed stays where the next open finishes the pack; until then this
  // process works on it under its temporary name.
  files.memoInPlace();
  if (memo_) {
    platform::Result<void> renamed = platform::renamePath(fptTemp, memoPath_);
    if (durable) durable = std::move(renamed);
  }
  files.indexInPlace();
  if (index_) {
    platform::Result<void> renamed = platform::renamePath(cdxTemp, indexPath_);
    if (durable) durable = std::move(renamed);
  }
  // Closing the old file ends this process's lock on it; the new file's
  // lock, taken above, is the table's lock from now on.
  dbf_ = std::move(out);
  if (memo_) memo_ = std::move(outMemo);
  lockedAll_ = true;
  lockedRecords_ = false;
  count_ = kept;
  header_.recordCount = static_cast<uint32_t>(kept);
  pendingFirst_ = count_ + 1;
  headerDirty_ = false;
  dataWritten_ = false;
  if (index_) {
    int ir = index_->reload(platform::pathExists(cdxTemp) ? cdxTemp : indexPath_);
    if (ir != 0) return broke(failIndex(ir));
  }
  if (!durable) return failedRename(durable);
  return top();
}

Status TableImpl::reindex() {
  if (Status left = leaveRecord(); !left.ok()) return left;
  if (Status ok = writable(); !ok.ok()) return ok;
  if (!index_) return {};
  int r = index_->rebuild();
  return r != 0 ? broke(failIndex(r)) : Status();
}

Status TableImpl::flush() {
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_)
    if (Status written = writeCurrent(); !written.ok()) return written;
  if (Status ok = writable(); !ok.ok()) return readOnly_ ? Status() : ok;
  if (Status flushed = flushPending(); !flushed.ok()) return flushed;
  checkInvariants();
  if (headerDirty_)
    if (Status written = writeHeader(true); !written.ok()) return written;
  if (index_) {
    int r = index_->flush();
    if (r != 0) return broke(failIndex(r));
  }
  return syncAll();
}

}  // namespace engine
