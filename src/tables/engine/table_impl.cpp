#include "tables/engine/table_impl.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/host_files.h"
#include "tables/engine/cdx_build.h"
#include "tables/engine/engine_error.h"

namespace engine {

// ---------------------------------------------------------------- FieldImpl

Table& FieldImpl::table() {
  return table_;
}
char* FieldImpl::ptr() {
  return table_.record() + info_.offset;
}
Status FieldImpl::memoText(std::string*& text) {
  text = nullptr;
  return memoSlot_ < 0 ? Status() : table_.memoText(memoSlot_, text);
}
Status FieldImpl::memoChanged() {
  return memoSlot_ < 0 ? Status() : table_.memoChanged(memoSlot_);
}
Status FieldImpl::memoEquals(std::string_view text, bool& equal) {
  equal = false;
  return memoSlot_ < 0 ? Status() : table_.memoEquals(memoSlot_, text, equal);
}
Status FieldImpl::memoTake(std::string& text) {
  text.clear();
  return memoSlot_ < 0 ? Status() : table_.memoTake(memoSlot_, text);
}

// ------------------------------------------------------------ set-up, close

TableImpl::TableImpl(const OpenOptions& options, std::string path)
    : options_(options),
      files_(*options.files),
      readOnly_(options.readOnly),
      path_(std::move(path)) {}

TableImpl::~TableImpl() {
  if (!closed_) (void)closeFiles();
}

Status TableImpl::fail(int number, std::string detail) const {
  return errorStatus(number, Part::kTable, path_, std::move(detail));
}

Status TableImpl::failReadOnly() const {
  return Status(Status::Kind::kInvalidArgument, kErrWrite, Part::kTable, path_, 0,
                "Table is open for reading only");
}

Status TableImpl::failMemo(int number, std::string detail) const {
  return errorStatus(number, Part::kMemo, memoPath_.empty() ? companionPath(".FPT") : memoPath_,
                     std::move(detail));
}

Status TableImpl::failIndex(int number) const {
  if (number < 0) number = -number;
  return errorStatus(number, Part::kIndex, indexPath_.empty() ? companionPath(".CDX") : indexPath_);
}

Status TableImpl::writable() const {
  if (readOnly_) return failReadOnly();
  if (!broken_.ok()) return broken_.asRepeated();
  return {};
}

Status TableImpl::broke(Status failure) {
  if (broken_.ok()) {
    broken_ = failure;
    // Nothing more is written: what waits is dropped, and the count goes
    // back to the records the file holds.
    pending_.clear();
    count_ = pendingFirst_ - 1;
    if (pos_ > count_) {
      pos_ = count_ + 1;
      eof_ = true;
    }
    changed_ = appending_ = headerDirty_ = false;
    // The index's keys not yet written go too; it is read as its file stands.
    if (index_ && index_->reload(indexPath_) != 0) index_->discard();
  }
  return failure;
}

std::string TableImpl::companionPath(const char* extension) const {
  if (options_.companion) return options_.companion(extension);
  return platform::companionPath(path_, extension);
}

void TableImpl::checkInvariants() const {
  const size_t width = header_.recordLength;
  // 1 and 2: what waits in pending_ is whole records, the last ones of the
  // table, fewer bytes than the limit.
  assert(pending_.size() < kPendingLimit + width);
  assert(width == 0 || pending_.size() % width == 0);
  assert(pending_.empty() ||
         pendingFirst_ + static_cast<long>(pending_.size() / width) - 1 == count_);
  // 3: the record buffer and the record as last read or written are one
  // record wide (the buffer with its closing NUL).
  assert(original_.size() == width);
  assert(buf_.size() == width + 1 && buf_.back() == '\0');
  (void)width;
}

std::string TableImpl::packTempSuffix() {
  return "." + std::to_string(platform::currentProcessId()) + ".pack";
}

namespace {

// The leftovers of packs of the file at host: "<host>.<process>.pack" (and
// "<host>.pack", the one name of earlier versions). Each is returned with the
// part after host (".<process>.pack") that names its pack.
std::vector<std::pair<std::string, std::string>> packLeftovers(platform::FileSystem& files,
                                                               const std::string& host) {
  std::vector<std::pair<std::string, std::string>> found;
  if (host.empty()) return found;
  static const std::string kEnd = ".pack";
  for (std::string& path : platform::pathsStartingWith(files, host + ".")) {
    std::string suffix = path.substr(host.size());
    if (suffix.size() < kEnd.size() ||
        suffix.compare(suffix.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
      continue;
    std::string middle = suffix.substr(0, suffix.size() - kEnd.size());
    if (!middle.empty() && (middle[0] != '.' || middle.size() == 1 ||
                            middle.find_first_not_of("0123456789", 1) != std::string::npos))
      continue;
    found.emplace_back(std::move(path), std::move(suffix));
  }
  return found;
}

}  // namespace

Status TableImpl::recoverInterruptedPack() {
  // A pack writes the new table, memo file and index, syncs them, then
  // renames the table's, the memo file's and the index's into place in this
  // order, all under the table's lock (kept on the new file until every name
  // is in place). The leftovers tell how far a pack that died got; they are
  // looked at only under the lock on the file now in place, so a pack still
  // running is never taken for a dead one.
  auto sibling = [this](const std::string& known, const char* extension) {
    return known.empty() ? companionPath(extension) : known;
  };
  const std::string memoHost = sibling(memoPath_, ".FPT");
  const std::string indexHost = sibling(indexPath_, ".CDX");
  auto tables = packLeftovers(files_, path_);
  auto memos = packLeftovers(files_, memoHost);
  auto indexes = packLeftovers(files_, indexHost);
  if (tables.empty() && memos.empty() && indexes.empty()) return {};
  for (;;) {
    if (!dbf_->lockRange(kLockBase, kLockSpan, options_.lockWaitMillis)) return fail(kErrLock);
    if (dbf_->isFileAt(path_)) break;
    // A pack renamed a new file into place meanwhile: that one is the table.
    dbf_->unlockRange(kLockBase, kLockSpan);
    dbf_.reset();
    auto reopened = files_.open(path_, platform::File::Mode::kOpenExisting);
    if (!reopened) return fail(kErrOpen);
    dbf_ = reopened.take();
  }
  tables = packLeftovers(files_, path_);
  memos = packLeftovers(files_, memoHost);
  indexes = packLeftovers(files_, indexHost);
  for (const auto& [path, suffix] : tables) {
    // Before the table's rename: the old set is whole. The table's leftover
    // goes last, so that one dying here leaves it to tell the same again;
    // the index written under a name of its own before it took the pack's
    // goes too.
    if (!indexHost.empty()) files_.remove(indexHost + suffix + kIndexBuildSuffix);
    if (!indexHost.empty()) files_.remove(indexHost + suffix);
    if (!memoHost.empty()) files_.remove(memoHost + suffix);
    files_.remove(path);
  }
  // After the table's rename: the memo file's and then the index's renames
  // are finished, in the pack's order.
  auto finish = [this, &tables](const std::string& host, const decltype(tables)& leftovers) {
    if (host.empty()) return;
    for (const auto& leftover : leftovers) {
      bool ownTable = std::any_of(tables.begin(), tables.end(), [&](const auto& table) {
        return table.second == leftover.second;
      });
      if (!ownTable) platform::renameDurably(files_, leftover.first, host);
    }
  };
  finish(memoHost, memos);
  finish(indexHost, indexes);
  dbf_->unlockRange(kLockBase, kLockSpan);
  return {};
}

Status TableImpl::openFiles(bool openIndex) {
  using Mode = platform::File::Mode;
  auto opened = files_.open(path_, readOnly_ ? Mode::kReadOnly : Mode::kOpenExisting);
  if (!opened) return fail(kErrOpen);
  dbf_ = opened.take();
  if (!readOnly_)
    if (Status recovered = recoverInterruptedPack(); !recovered.ok()) return recovered;
  platform::Result<uint64_t> sized = dbf_->size();
  std::string why;
  if (int r = readHeader(*dbf_, sized ? *sized : 0, header_, headerBytes_, why); r != 0)
    return fail(r, std::move(why));
  count_ = header_.recordCount;
  pendingFirst_ = count_ + 1;

  for (const FieldInfo& f : header_.fields) {
    bool memo = (f.type == 'M' || f.type == 'G') && !header_.dbtMemo();
    int slot = -1;
    if (memo) {
      slot = static_cast<int>(memos_.size());
      memos_.emplace_back(f.offset, f.length, f.type == 'G' ? 2 : MemoFile::kTypeText);
    }
    layout_.push_back({f.name, f.type, f.offset, f.length, f.decimals});
    fields_.push_back(std::make_unique<FieldImpl>(*this, f, slot));
  }
  buf_.assign(header_.recordLength + 1u, ' ');
  buf_.back() = '\0';
  original_.assign(buf_.begin(), buf_.end() - 1);

  if (!memos_.empty()) {
    memoPath_ = companionPath(".FPT");
    memo_ = std::make_unique<MemoFile>();
    std::string whyMemo;
    int r = memoPath_.empty() ? kErrOpen : memo_->open(files_, memoPath_, whyMemo, readOnly_);
    if (r != 0) {
      // A damaged memo file either way; the kind tells a memo file that is
      // missing or refused by the host from a malformed one.
      int systemError = memoPath_.empty() ? ENOENT : r == kErrOpen ? errno : 0;
      Status::Kind kind = r == kErrOpen ? kindOf(kErrOpen, systemError) : Status::Kind::kCorruption;
      return Status(kind, kErrMemo, Part::kMemo, memoPath_, systemError,
                    whyMemo.empty() ? "Memo file cannot be opened" : whyMemo);
    }
  }

  if (openIndex && (header_.flags & DbfHeader::kFlagProductionIndex)) {
    indexPath_ = companionPath(".CDX");
    if (indexPath_.empty() || !files_.exists(indexPath_))
      return Status(Status::Kind::kNotFound, kErrOpen, Part::kIndex, indexPath_, ENOENT, "");
    int error = 0;
    index_ = Index::open(*this, indexPath_, error, readOnly_, files_);
    if (!index_) return failIndex(error != 0 ? error : kErrIndex);
    index_->setAppendBuffer(options_.indexAppendBuffer);
  }
  return {};
}

Status TableImpl::createIndex(const std::vector<TagSpec>& tags) {
  indexPath_ = companionPath(".CDX");
  if (indexPath_.empty())
    return Status(Status::Kind::kIoError, kErrCreate, Part::kIndex, "", ENOENT, "");
  int error = 0;
  index_ = Index::create(*this, indexPath_, tags, error, files_);
  if (!index_) return failIndex(error != 0 ? error : kErrCreate);
  index_->setAppendBuffer(options_.indexAppendBuffer);
  if (options_.buildIndexAtEnd) index_->buildWhenRead();
  header_.flags |= DbfHeader::kFlagProductionIndex;
  headerBytes_[28] = header_.flags;
  headerDirty_ = true;
  return writeHeader(true);
}

Status TableImpl::close() {
  if (closed_) return {};
  closed_ = true;
  return closeFiles();
}

Status TableImpl::closeFiles() {
  Status result;
  if (dbf_) {
    if (changed_ && !appending_ && pos_ >= 1 && pos_ <= count_) result = writeCurrent();
    changed_ = false;
    if (result.ok()) result = flushPending();
    // Once a record failed to reach the file, the header's count and the
    // index's keys stay as the file has them: a count or keys for records
    // that are not there would make the table unreadable.
    if (result.ok() && headerDirty_) result = writeHeader(true);
    // A read-only table has nothing to write, and a sync would still cost
    // a flush of the disk's cache.
    if (result.ok() && index_ && !readOnly_ && broken_.ok()) {
      if (int r = index_->flush(); r != 0) result = broke(failIndex(r));
    } else if (index_) {
      index_->discard();
    }
    if (result.ok()) result = syncAll();
    // A table whose change failed says so when it closes: not all it was
    // given reached its files.
    if (result.ok() && !broken_.ok()) result = broken_.asRepeated();
    if (lockedAll_ || lockedRecords_) dbf_->unlockRange(kLockBase, kLockSpan);
    lockedAll_ = lockedRecords_ = false;
  }
  index_.reset();
  if (memo_) memo_->close();
  dbf_.reset();
  return result;
}

Status TableImpl::syncAll() {
  if (!broken_.ok()) return broken_.asRepeated();
  if (dataWritten_) {
    if (!dbf_->sync()) return broke(fail(kErrWrite));
    dataWritten_ = false;
  }
  if (memo_ && memo_->isOpen() && memo_->sync() != 0) return broke(fail(kErrWrite));
  return {};
}

// ------------------------------------------------------------ record I/O

int TableImpl::readRecord(long recno, char* buf) {
  if (recno < 1 || recno > count_) return kErrRead;
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(buf, pending_.data() + (recno - pendingFirst_) * header_.recordLength,
                header_.recordLength);
    return 0;
  }
  return dbf_->readAt(recordOffset(recno), buf, header_.recordLength) ? 0 : kErrRead;
}

Status TableImpl::writeRecordBytes(long recno, const char* image) {
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(pending_.data() + (recno - pendingFirst_) * header_.recordLength, image,
                header_.recordLength);
    return {};
  }
  if (Status flushed = flushMemo(); !flushed.ok()) return flushed;
  if (!dbf_->writeAt(recordOffset(recno), image, header_.recordLength))
    return broke(fail(kErrWrite));
  dataWritten_ = true;
  headerDirty_ = true;
  return {};
}

Status TableImpl::flushMemo() {
  // The memo values a record refers to reach the file before the record.
  if (memo_ && memo_->isOpen() && memo_->flush() != 0) return broke(fail(kErrWrite));
  return {};
}

Status TableImpl::flushPending() {
  // Also when no record waits: the values of a record still being edited
  // are written before another process may take the lock.
  if (Status flushed = flushMemo(); !flushed.ok()) return flushed;
  if (pending_.empty()) return {};
  // The end-of-file mark goes with the records; the next batch overwrites it.
  pending_.push_back('\x1A');
  platform::Result<void> written =
      dbf_->writeAt(recordOffset(pendingFirst_), pending_.data(), pending_.size());
  if (!written) {
    Status failure = fail(kErrWrite);
    pending_.pop_back();
    return broke(failure);
  }
  pending_.clear();
  pendingFirst_ = count_ + 1;
  dataWritten_ = true;
  return {};
}

Status TableImpl::writeHeader(bool durable) {
  if (Status flushed = flushPending(); !flushed.ok()) return flushed;
  // Records first, then the count that makes them visible.
  if (durable && dataWritten_) {
    if (!dbf_->sync()) return broke(fail(kErrWrite));
  }
  platform::LocalDate d = platform::today();
  headerBytes_[1] = static_cast<unsigned char>(d.year - 1900);
  headerBytes_[2] = static_cast<unsigned char>(d.month);
  headerBytes_[3] = static_cast<unsigned char>(d.day);
  writeU32le(headerBytes_.data() + 4, static_cast<uint32_t>(count_));
  headerBytes_[28] = header_.flags;
  if (!dbf_->writeAt(0, headerBytes_.data(), DbfHeader::kFixedSize)) return broke(fail(kErrWrite));
  header_.recordCount = static_cast<uint32_t>(count_);
  dataWritten_ = true;
  headerDirty_ = false;
  return {};
}

// ------------------------------------------------------------ memos

Status TableImpl::memoText(int slot, std::string*& text) {
  text = nullptr;
  MemoValue& memo = memos_[static_cast<size_t>(slot)];
  std::string why;
  if (int r = memo.load(*memo_, buf_.data(), why); r != 0) return failMemo(r, std::move(why));
  text = &memo.text();
  return {};
}

Status TableImpl::memoChanged(int slot) {
  MemoValue& memo = memos_[static_cast<size_t>(slot)];
  std::string* text = nullptr;
  if (!memo.isLoaded())
    if (Status loaded = memoText(slot, text); !loaded.ok()) return loaded;
  memo.markChanged();
  changed_ = true;
  return {};
}

Status TableImpl::memoEquals(int slot, std::string_view text, bool& equal) {
  std::string why;
  int r = memos_[static_cast<size_t>(slot)].equals(*memo_, buf_.data(), text, equal, why);
  return r == 0 ? Status() : failMemo(r, std::move(why));
}

Status TableImpl::memoTake(int slot, std::string& text) {
  MemoValue& memo = memos_[static_cast<size_t>(slot)];
  std::string* held = nullptr;
  if (Status loaded = memoText(slot, held); !loaded.ok()) return loaded;
  if (memo.isChanged()) {
    text = *held;
    return {};
  }
  text = std::move(*held);
  memo.forget();
  return {};
}

Status TableImpl::saveMemo(MemoValue& memo, bool fresh) {
  int r = memo.save(*memo_, buf_.data(), fresh);
  if (r == 0) return {};
  // A damaged memo header refuses before writing anything; a refused write
  // is a change that failed.
  return r == kErrWrite ? broke(fail(r)) : fail(r);
}

void TableImpl::forgetMemos() {
  for (MemoValue& memo : memos_) memo.forget();
}

}  // namespace engine
