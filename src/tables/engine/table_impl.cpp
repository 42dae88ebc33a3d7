#include "tables/engine/table_impl.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "tables/engine/engine_error.h"

namespace engine {

// ---------------------------------------------------------------- FieldImpl

Table& FieldImpl::table() {
  return table_;
}
char* FieldImpl::ptr() {
  return table_.record() + info_.offset;
}
std::string* FieldImpl::memoText() {
  return memoSlot_ < 0 ? nullptr : table_.memoText(memoSlot_);
}
void FieldImpl::memoChanged() {
  if (memoSlot_ >= 0) table_.memoChanged(memoSlot_);
}

// ------------------------------------------------------------ set-up, close

TableImpl::TableImpl(Context& ctx, std::string dosName, std::string hostPath)
    : ctx_(ctx), readOnly_(ctx.readOnly), name_(std::move(dosName)), host_(std::move(hostPath)) {}

TableImpl::~TableImpl() = default;

int TableImpl::fail(int number, const char* detail) {
  return raiseError(ctx_, number, "File Name:", name_.c_str(), detail);
}

int TableImpl::failMemo(int number, const char* detail) {
  std::string dos = siblingDosName(".FPT");
  return raiseError(ctx_, number, "File Name:", dos.c_str(), detail);
}

int TableImpl::failIndex(int number) {
  if (number < 0) number = -number;
  std::string dos = siblingDosName(".CDX");
  return raiseError(ctx_, number, "File Name:", dos.c_str());
}

std::string TableImpl::siblingDosName(const char* extension) const {
  return platform::DosPath(name_).withExtension(extension).text();
}

void TableImpl::recoverInterruptedPack() {
  // A pack writes both new files, syncs them, then renames the table's and
  // then the memo file's. The leftovers tell how far it got.
  std::string dbfTemp = host_ + ".pack";
  std::string fptTemp = memoHost_.empty() ? std::string() : memoHost_ + ".pack";
  if (platform::pathExists(dbfTemp)) {
    platform::removePath(dbfTemp);  // before the first rename: the old pair is whole
    if (!fptTemp.empty()) platform::removePath(fptTemp);
  } else if (!fptTemp.empty() && platform::pathExists(fptTemp)) {
    platform::renamePath(fptTemp, memoHost_);  // between the renames: finish it
  }
}

int TableImpl::openFiles(bool openIndex) {
  using Mode = platform::File::Mode;
  if (!dbf_.open(host_, readOnly_ ? Mode::kReadOnly : Mode::kOpenExisting)) return fail(kErrOpen);
  int64_t size = dbf_.size();
  unsigned char fixed[DbfHeader::kFixedSize];
  if (size < static_cast<int64_t>(sizeof fixed) || !dbf_.readAt(0, fixed, sizeof fixed))
    return fail(kErrData, "File is shorter than a table header");
  DbfHeader probe;
  parseFixedPart(fixed, probe);
  if (probe.headerLength > size) return fail(kErrData, "Header length beyond the end of the file");
  headerBytes_.resize(std::max<size_t>(probe.headerLength, sizeof fixed));
  if (!dbf_.readAt(0, headerBytes_.data(), headerBytes_.size())) return fail(kErrRead);
  std::string why;
  if (parseHeader(headerBytes_.data(), headerBytes_.size(), static_cast<uint64_t>(size), header_,
                  why) != 0)
    return fail(kErrData, why.c_str());
  headerBytes_.resize(header_.headerLength);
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
    std::string dos = siblingDosName(".FPT");
    auto host = platform::hostPath(dos);
    memoHost_ = host ? *host : std::string();
  }
  if (!readOnly_) recoverInterruptedPack();
  if (!memos_.empty()) {
    memo_ = std::make_unique<MemoFile>();
    std::string why2;
    int r = memoHost_.empty() ? kErrOpen : memo_->open(memoHost_, why2, readOnly_);
    if (r != 0)
      return failMemo(kErrMemo, why2.empty() ? "Memo file cannot be opened" : why2.c_str());
  }

  if (openIndex && (header_.flags & DbfHeader::kFlagProductionIndex) && ctx_.autoOpen) {
    std::string dos = siblingDosName(".CDX");
    auto host = platform::hostPath(dos);
    if (!host || !platform::pathExists(*host))
      return raiseError(ctx_, kErrOpen, "File Name:", dos.c_str());
    indexHost_ = *host;
    int error = 0;
    index_ = Index::open(*this, indexHost_, error, readOnly_);
    if (!index_) return failIndex(error != 0 ? error : kErrIndex);
    index_->setAppendBuffer(ctx_.indexAppendBuffer);
  }
  return 0;
}

int TableImpl::createIndex(const std::vector<TagSpec>& tags) {
  std::string dos = siblingDosName(".CDX");
  auto host = platform::hostPath(dos);
  if (!host) return raiseError(ctx_, kErrCreate, "File Name:", dos.c_str());
  indexHost_ = *host;
  int error = 0;
  index_ = Index::create(*this, indexHost_, tags, error);
  if (!index_) return failIndex(error != 0 ? error : kErrCreate);
  index_->setAppendBuffer(ctx_.indexAppendBuffer);
  header_.flags |= DbfHeader::kFlagProductionIndex;
  headerBytes_[28] = header_.flags;
  headerDirty_ = true;
  return writeHeader(true);
}

int TableImpl::closeFiles() {
  int result = 0;
  if (dbf_.isOpen()) {
    if (changed_ && !appending_ && pos_ >= 1 && pos_ <= count_ && writeCurrent() != 0) result = -1;
    changed_ = false;
    if (flushPending() != 0) result = -1;
    if (headerDirty_ && writeHeader(true) != 0) result = -1;
    if (index_) {
      int r = index_->flush();
      if (r != 0) result = failIndex(r);
    }
    if (syncAll() != 0) result = -1;
    if (lockedAll_ || lockedRecords_) dbf_.unlockRange(kLockBase, kLockSpan);
  }
  index_.reset();
  if (memo_) memo_->close();
  dbf_.close();
  return result;
}

int TableImpl::syncAll() {
  if (dataWritten_) {
    if (!dbf_.sync()) return fail(kErrWrite);
    dataWritten_ = false;
  }
  if (memo_ && memo_->isOpen() && memo_->sync() != 0) return fail(kErrWrite);
  return 0;
}

// ------------------------------------------------------------ record I/O

int TableImpl::readRecord(long recno, char* buf) {
  if (recno < 1 || recno > count_) return kErrRead;
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(buf, pending_.data() + (recno - pendingFirst_) * header_.recordLength,
                header_.recordLength);
    return 0;
  }
  return dbf_.readAt(recordOffset(recno), buf, header_.recordLength) ? 0 : kErrRead;
}

int TableImpl::writeRecordBytes(long recno, const char* image) {
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(pending_.data() + (recno - pendingFirst_) * header_.recordLength, image,
                header_.recordLength);
    return 0;
  }
  if (!dbf_.writeAt(recordOffset(recno), image, header_.recordLength)) return fail(kErrWrite);
  dataWritten_ = true;
  headerDirty_ = true;
  return 0;
}

int TableImpl::flushPending() {
  if (pending_.empty()) return 0;
  // The end-of-file mark goes with the records; the next batch overwrites it.
  pending_.push_back('\x1A');
  bool ok = dbf_.writeAt(recordOffset(pendingFirst_), pending_.data(), pending_.size());
  pending_.clear();
  pendingFirst_ = count_ + 1;
  if (!ok) return fail(kErrWrite);
  dataWritten_ = true;
  return 0;
}

int TableImpl::writeHeader(bool durable) {
  if (flushPending() != 0) return -1;
  // Records first, then the count that makes them visible.
  if (durable && dataWritten_) {
    if (!dbf_.sync()) return fail(kErrWrite);
  }
  platform::LocalDate d = platform::today();
  headerBytes_[1] = static_cast<unsigned char>(d.year - 1900);
  headerBytes_[2] = static_cast<unsigned char>(d.month);
  headerBytes_[3] = static_cast<unsigned char>(d.day);
  writeU32le(headerBytes_.data() + 4, static_cast<uint32_t>(count_));
  headerBytes_[28] = header_.flags;
  if (!dbf_.writeAt(0, headerBytes_.data(), DbfHeader::kFixedSize)) return fail(kErrWrite);
  header_.recordCount = static_cast<uint32_t>(count_);
  dataWritten_ = true;
  headerDirty_ = false;
  return 0;
}

// ------------------------------------------------------------ memos

std::string* TableImpl::memoText(int slot) {
  if (blocked()) return nullptr;
  MemoValue& memo = memos_[static_cast<size_t>(slot)];
  std::string why;
  int r = memo.load(*memo_, buf_.data(), why);
  if (r != 0) {
    failMemo(r, why.empty() ? nullptr : why.c_str());
    return nullptr;
  }
  return &memo.text();
}

void TableImpl::memoChanged(int slot) {
  MemoValue& memo = memos_[static_cast<size_t>(slot)];
  if (!memo.isLoaded() && memoText(slot) == nullptr) return;
  memo.markChanged();
  changed_ = true;
}

int TableImpl::saveMemo(MemoValue& memo, bool fresh) {
  int r = memo.save(*memo_, buf_.data(), fresh);
  return r != 0 ? fail(r) : 0;
}

void TableImpl::forgetMemos() {
  for (MemoValue& memo : memos_) memo.forget();
}

// ------------------------------------------------------------ navigation

int TableImpl::writeCurrent() {
  if (readOnly_) return fail(kErrWrite, "Table is open for reading only");
  for (MemoValue& memo : memos_)
    if (memo.isChanged() && saveMemo(memo, false) != 0) return -1;
  if (writeRecordBytes(pos_, buf_.data()) != 0) return -1;
  if (index_ && std::memcmp(original_.data(), buf_.data(), original_.size()) != 0) {
    int r = index_->recordWritten(pos_, original_.data(), buf_.data());
    if (r != 0) return failIndex(r);
  }
  std::memcpy(original_.data(), buf_.data(), original_.size());
  changed_ = false;
  return 0;
}

int TableImpl::leaveRecord() {
  int r = 0;
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_) r = writeCurrent();
  changed_ = false;
  appending_ = false;
  return r;
}

int TableImpl::load(long recno) {
  if (readRecord(recno, buf_.data()) != 0) return fail(kErrRead);
  std::memcpy(original_.data(), buf_.data(), original_.size());
  forgetMemos();
  pos_ = recno;
  eof_ = bof_ = false;
  changed_ = appending_ = false;
  return 0;
}

void TableImpl::setEof() {
  std::fill(buf_.begin(), buf_.end() - 1, ' ');
  std::memcpy(original_.data(), buf_.data(), original_.size());
  forgetMemos();
  pos_ = count_ + 1;
  eof_ = true;
  bof_ = false;
  changed_ = appending_ = false;
}

int TableImpl::positionIndex() {
  if (!selected_ || eof_) return 0;
  long r = index_->position(selected_, pos_, buf_.data());
  return r < 0 ? failIndex(static_cast<int>(-r)) : 0;
}

int TableImpl::top() {
  return goToEnd(true);
}

int TableImpl::bottom() {
  return goToEnd(false);
}

int TableImpl::goToEnd(bool first) {
  if (blocked() || leaveRecord() != 0) return -1;
  long recno = first ? (count_ > 0 ? 1 : 0) : count_;
  if (selected_) {
    recno = first ? index_->first(selected_) : index_->last(selected_);
    if (recno < 0) return failIndex(static_cast<int>(-recno));
  }
  if (recno == 0) {
    setEof();
    bof_ = true;
    return kEof;
  }
  return load(recno);
}

int TableImpl::skip(long n) {
  if (blocked()) return -1;
  if (pos_ < 1 || pos_ > count_ + 1) return raiseError(ctx_, kErrSkip);
  if (leaveRecord() != 0) return -1;
  if (n == 0) return eof_ ? kEof : load(pos_);
  if (!selected_) {
    long target = pos_ + n;
    if (target > count_) {
      setEof();
      return kEof;
    }
    if (target < 1) {
      if (count_ == 0) {
        setEof();
        bof_ = true;
        return kBof;
      }
      if (load(1) != 0) return -1;
      bof_ = true;
      return kBof;
    }
    return load(target);
  }
  long recno = pos_;
  long steps = n > 0 ? n : -n;
  if (eof_) {
    if (n > 0) return kEof;
    recno = index_->last(selected_);
    --steps;
  } else if (positionIndex() != 0) {
    return -1;
  }
  long last = recno;
  while (steps-- > 0 && recno > 0) {
    last = recno;
    recno = n > 0 ? index_->next(selected_) : index_->prev(selected_);
  }
  if (recno < 0) return failIndex(static_cast<int>(-recno));
  if (recno == 0 && n > 0) {
    setEof();
    return kEof;
  }
  if (recno == 0) {
    if (last == 0) {
      setEof();
      bof_ = true;
      return kBof;
    }
    if (load(last) != 0 || positionIndex() != 0) return -1;
    bof_ = true;
    return kBof;
  }
  return load(recno);
}

int TableImpl::go(long recno) {
  if (blocked() || leaveRecord() != 0) return -1;
  if (recno < 1 || recno > count_) {
    setEof();
    return kEof;
  }
  if (load(recno) != 0) return -1;
  return positionIndex();
}

long TableImpl::recNo() const {
  if (eof_ || pos_ < 1 || pos_ > count_) return 0;
  return pos_;
}

long TableImpl::recCount() {
  return blocked() ? -1 : count_;
}

void TableImpl::blank() {
  std::fill(buf_.begin(), buf_.end() - 1, ' ');
  for (MemoValue& memo : memos_) memo.startNew(false);
  changed_ = true;
}

void TableImpl::deleteRecord() {
  buf_[0] = '*';
  changed_ = true;
}

void TableImpl::recall() {
  buf_[0] = ' ';
  changed_ = true;
}

// ------------------------------------------------------------ appending

int TableImpl::appendStart(int useMemoEntries) {
  if (blocked()) return -1;
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_ && writeCurrent() != 0)
    return -1;
  for (size_t i = 0; i < memos_.size(); ++i) {
    if (useMemoEntries != 0 && memoText(static_cast<int>(i)) == nullptr) return -1;
    memos_[i].startNew(useMemoEntries != 0);
    memos_[i].setReference(buf_.data(), 0);
  }
  appending_ = true;
  changed_ = false;
  return 0;
}

int TableImpl::append() {
  if (blocked()) return -1;
  if (readOnly_) return fail(kErrWrite, "Table is open for reading only");
  if (!appending_) {
    // Without appendStart the buffer is taken as it stands, memo texts
    // included; the current record itself is left unchanged.
    changed_ = false;
    if (appendStart(1) != 0) return -1;
  }
  if (count_ >= static_cast<long>(UINT32_MAX)) return fail(kErrWrite, "Too many records");
  for (MemoValue& memo : memos_)
    if (saveMemo(memo, true) != 0) return -1;
  long recno = count_ + 1;
  if (pending_.empty()) pendingFirst_ = recno;
  pending_.append(buf_.data(), header_.recordLength);
  count_ = recno;
  headerDirty_ = true;
  if (pending_.size() >= kPendingLimit && flushPending() != 0) return -1;
  pos_ = recno;
  eof_ = bof_ = false;
  changed_ = appending_ = false;
  std::memcpy(original_.data(), buf_.data(), original_.size());
  if (index_) {
    int r = index_->recordWritten(recno, nullptr, buf_.data());
    if (r != 0) return failIndex(r);
  }
  return positionIndex();
}

int TableImpl::appendBlank() {
  if (blocked() || leaveRecord() != 0) return -1;
  if (appendStart(0) != 0) return -1;
  blank();
  return append();
}

// ------------------------------------------------------------ pack, reindex, flush

int TableImpl::packInto(platform::File& out, MemoFile* outMemo, long& kept) {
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
      if (r != 0) return failMemo(r, why.empty() ? nullptr : why.c_str());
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
  return 0;
}

int TableImpl::pack() {
  if (blocked() || leaveRecord() != 0 || flushPending() != 0) return -1;
  if (readOnly_) return fail(kErrWrite, "Table is open for reading only");
  // The packed table is built beside the old one and renamed over it only
  // when complete and synced, so a crash leaves one whole table (the memo
  // file's rename is finished by the next open, see recoverInterruptedPack).
  std::string dbfTemp = host_ + ".pack";
  std::string fptTemp = memo_ ? memoHost_ + ".pack" : std::string();
  platform::File out;
  std::unique_ptr<MemoFile> outMemo;
  long kept = 0;
  int r = 0;
  if (!out.open(dbfTemp, platform::File::Mode::kCreateTruncate)) {
    r = fail(kErrCreate);
  } else if (memo_) {
    outMemo = std::make_unique<MemoFile>();
    if (outMemo->create(fptTemp, memo_->blockSize()) != 0) r = fail(kErrCreate);
  }
  if (r == 0) r = packInto(out, outMemo.get(), kept);
  if (r == 0 && !platform::renamePath(dbfTemp, host_)) r = fail(kErrWrite);
  if (r != 0) {
    out.close();
    platform::removePath(dbfTemp);
    if (!fptTemp.empty()) platform::removePath(fptTemp);
    return -1;
  }
  if (memo_ && !platform::renamePath(fptTemp, memoHost_)) return fail(kErrWrite);
  dbf_ = std::move(out);
  if (memo_) memo_ = std::move(outMemo);
  lockedAll_ = lockedRecords_ = false;  // the old file's locks went with it
  count_ = kept;
  header_.recordCount = static_cast<uint32_t>(kept);
  pendingFirst_ = count_ + 1;
  headerDirty_ = false;
  dataWritten_ = false;
  if (index_) {
    int ir = index_->rebuild();
    if (ir != 0) return failIndex(ir);
  }
  int t = top();
  return t < 0 ? -1 : 0;
}

int TableImpl::reindex() {
  if (blocked() || leaveRecord() != 0) return -1;
  if (readOnly_) return fail(kErrWrite, "Table is open for reading only");
  if (!index_) return 0;
  int r = index_->rebuild();
  return r != 0 ? failIndex(r) : 0;
}

int TableImpl::flush() {
  if (blocked()) return -1;
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_ && writeCurrent() != 0)
    return -1;
  if (flushPending() != 0) return -1;
  if (headerDirty_ && writeHeader(true) != 0) return -1;
  if (index_) {
    int r = index_->flush();
    if (r != 0) return failIndex(r);
  }
  return syncAll();
}

// ------------------------------------------------------------ fields, tags

Field* TableImpl::field(int index) {
  if (index < 0 || index >= fieldCount()) return nullptr;
  return fields_[static_cast<size_t>(index)].get();
}

Field* TableImpl::field(std::string_view name) {
  if (blocked()) return nullptr;
  std::string wanted = platform::asciiUpper(name);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (auto& f : fields_)
    if (f->name() == wanted) return f.get();
  std::string shown(name);
  raiseError(ctx_, kErrFieldName, shown.c_str());
  return nullptr;
}

int TableImpl::tagCount() const {
  return index_ ? index_->tagCount() : 0;
}

Tag* TableImpl::tag(int index) {
  if (!index_ || index < 0 || index >= index_->tagCount()) return nullptr;
  return index_->tag(index);
}

Tag* TableImpl::tag(std::string_view name) {
  std::string wanted = platform::asciiUpper(name);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (int i = 0; i < tagCount(); ++i)
    if (Tag* t = index_->tag(i); t && platform::asciiUpper(t->name()) == wanted) return t;
  return nullptr;
}

int TableImpl::selectTag(Tag* tag) {
  if (blocked()) return -1;
  selected_ = tag;
  return positionIndex();
}

int TableImpl::seek(std::string_view key) {
  if (blocked() || leaveRecord() != 0) return -1;
  if (!selected_) return fail(kErrIndex, "No tag selected");
  bool exact = false;
  long recno = index_->seek(selected_, std::string(key), exact);
  if (recno < 0) return failIndex(static_cast<int>(-recno));
  if (recno == 0) {
    setEof();
    return kEof;
  }
  if (load(recno) != 0) return -1;
  return exact ? 0 : 2;
}

// ------------------------------------------------------------ locks

int TableImpl::lockAll() {
  if (blocked()) return -1;
  if (lockedAll_) return 0;
  if (flushPending() != 0) return -1;
  if (headerDirty_ && writeHeader(false) != 0) return -1;
  if (!dbf_.lockRange(kLockBase, kLockSpan, ctx_.lockWaitMillis)) return fail(kErrLock);
  lockedAll_ = true;
  // Others may have appended since we read the header.
  unsigned char fixed[DbfHeader::kFixedSize];
  if (!dbf_.readAt(0, fixed, sizeof fixed)) return fail(kErrRead);
  uint32_t count = readU32le(fixed + 4);
  int64_t size = dbf_.size();
  if (size < 0 || header_.headerLength + static_cast<uint64_t>(count) * header_.recordLength >
                      static_cast<uint64_t>(size))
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
  if (recno < 1 || static_cast<uint64_t>(recno) >= kLockSpan) return fail(kErrLock);
  if (!dbf_.lockRange(kLockBase + static_cast<uint64_t>(recno), 1, ctx_.lockWaitMillis))
    return fail(kErrLock);
  lockedRecords_ = true;
  return 0;
}

int TableImpl::unlock() {
  if (blocked()) return -1;
  // What was changed under the lock is written before others may take it.
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_ && writeCurrent() != 0)
    return -1;
  if (flushPending() != 0) return -1;
  if (headerDirty_ && writeHeader(false) != 0) return -1;
  if (lockedAll_ || lockedRecords_) dbf_.unlockRange(kLockBase, kLockSpan);
  lockedAll_ = lockedRecords_ = false;
  return 0;
}

}  // namespace engine
