#include "tables/engine/table_impl.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "drives/dos_path.h"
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

TableImpl::TableImpl(Context& ctx, const OpenOptions& options, std::string dosName,
                     std::string hostPath)
    : ctx_(ctx),
      options_(options),
      readOnly_(options.readOnly),
      name_(std::move(dosName)),
      host_(std::move(hostPath)) {}

TableImpl::~TableImpl() = default;

int TableImpl::raise(Status error, ReportFile file) {
  return raiseError(ctx_, status_, std::move(error), file);
}

int TableImpl::fail(int number, const char* detail) {
  return raise(errorStatus(number, name_, detail != nullptr ? detail : ""));
}

int TableImpl::failReadOnly() {
  return raise(Status(Status::Kind::kInvalidArgument, kErrWrite, name_, 0,
                      "Table is open for reading only"));
}

int TableImpl::failMemo(int number, const char* detail) {
  return raise(errorStatus(number, siblingDosName(".FPT"), detail != nullptr ? detail : ""));
}

int TableImpl::failIndex(int number) {
  if (number < 0) number = -number;
  return raise(errorStatus(number, siblingDosName(".CDX")));
}

std::string TableImpl::siblingDosName(const char* extension) const {
  return drives::DosPath(name_).withExtension(extension).text();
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
std::vector<std::pair<std::string, std::string>> packLeftovers(const std::string& host) {
  std::vector<std::pair<std::string, std::string>> found;
  if (host.empty()) return found;
  static const std::string kEnd = ".pack";
  for (std::string& path : platform::pathsStartingWith(host + ".")) {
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

int TableImpl::recoverInterruptedPack() {
  // A pack writes the new table, memo file and index, syncs them, then
  // renames the table's, the memo file's and the index's into place in this
  // order, all under the table's lock (kept on the new file until every name
  // is in place). The leftovers tell how far a pack that died got; they are
  // looked at only under the lock on the file now in place, so a pack still
  // running is never taken for a dead one.
  auto sibling = [this](const std::string& known, const char* extension) {
    if (!known.empty()) return known;
    auto host = drives::hostPath(siblingDosName(extension));
    return host ? *host : std::string();
  };
  const std::string memoHost = sibling(memoHost_, ".FPT");
  const std::string indexHost = sibling(indexHost_, ".CDX");
  auto tables = packLeftovers(host_);
  auto memos = packLeftovers(memoHost);
  auto indexes = packLeftovers(indexHost);
  if (tables.empty() && memos.empty() && indexes.empty()) return 0;
  for (;;) {
    if (!dbf_.lockRange(kLockBase, kLockSpan, options_.lockWaitMillis)) return fail(kErrLock);
    if (dbf_.isFileAt(host_)) break;
    // A pack renamed a new file into place meanwhile: that one is the table.
    dbf_.unlockRange(kLockBase, kLockSpan);
    if (!dbf_.open(host_, platform::File::Mode::kOpenExisting)) return fail(kErrOpen);
  }
  tables = packLeftovers(host_);
  memos = packLeftovers(memoHost);
  indexes = packLeftovers(indexHost);
  for (const auto& [path, suffix] : tables) {
    // Before the table's rename: the old set is whole. The table's leftover
    // goes last, so that one dying here leaves it to tell the same again.
    if (!indexHost.empty()) platform::removePath(indexHost + suffix);
    if (!memoHost.empty()) platform::removePath(memoHost + suffix);
    platform::removePath(path);
  }
  // After the table's rename: the memo file's and then the index's renames
  // are finished, in the pack's order.
  auto finish = [&tables](const std::string& host, const decltype(tables)& leftovers) {
    if (host.empty()) return;
    for (const auto& leftover : leftovers) {
      bool ownTable = std::any_of(tables.begin(), tables.end(), [&](const auto& table) {
        return table.second == leftover.second;
      });
      if (!ownTable) platform::renamePath(leftover.first, host);
    }
  };
  finish(memoHost, memos);
  finish(indexHost, indexes);
  dbf_.unlockRange(kLockBase, kLockSpan);
  return 0;
}

int TableImpl::openFiles(bool openIndex) {
  using Mode = platform::File::Mode;
  if (!dbf_.open(host_, readOnly_ ? Mode::kReadOnly : Mode::kOpenExisting)) return fail(kErrOpen);
  if (!readOnly_ && recoverInterruptedPack() != 0) return -1;
  platform::Result<uint64_t> sized = dbf_.size();
  uint64_t size = sized ? *sized : 0;
  unsigned char fixed[DbfHeader::kFixedSize];
  if (size < sizeof fixed || !dbf_.readAt(0, fixed, sizeof fixed))
    return fail(kErrData, "File is shorter than a table header");
  DbfHeader probe;
  parseFixedPart(fixed, probe);
  if (probe.headerLength > size) return fail(kErrData, "Header length beyond the end of the file");
  headerBytes_.resize(std::max<size_t>(probe.headerLength, sizeof fixed));
  if (!dbf_.readAt(0, headerBytes_.data(), headerBytes_.size())) return fail(kErrRead);
  std::string why;
  if (parseHeader(headerBytes_.data(), headerBytes_.size(), size, header_, why) != 0)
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
    auto host = drives::hostPath(dos);
    memoHost_ = host ? *host : std::string();
  }
  if (!memos_.empty()) {
    memo_ = std::make_unique<MemoFile>();
    std::string why2;
    int r = memoHost_.empty() ? kErrOpen : memo_->open(memoHost_, why2, readOnly_);
    if (r != 0) {
      // Reported as a damaged memo file either way; the kind tells a memo
      // file that is missing or refused by the host from a malformed one.
      int systemError = memoHost_.empty() ? ENOENT : r == kErrOpen ? errno : 0;
      Status::Kind kind = r == kErrOpen ? kindOf(kErrOpen, systemError) : Status::Kind::kCorruption;
      return raise(Status(kind, kErrMemo, siblingDosName(".FPT"), systemError,
                          why2.empty() ? "Memo file cannot be opened" : why2));
    }
  }

  if (openIndex && (header_.flags & DbfHeader::kFlagProductionIndex)) {
    std::string dos = siblingDosName(".CDX");
    auto host = drives::hostPath(dos);
    if (!host || !platform::pathExists(*host))
      return raise(Status(Status::Kind::kNotFound, kErrOpen, dos, ENOENT, ""));
    indexHost_ = *host;
    int error = 0;
    index_ = Index::open(*this, indexHost_, error, readOnly_);
    if (!index_) return failIndex(error != 0 ? error : kErrIndex);
    index_->setAppendBuffer(options_.indexAppendBuffer);
  }
  return 0;
}

int TableImpl::createIndex(const std::vector<TagSpec>& tags) {
  std::string dos = siblingDosName(".CDX");
  auto host = drives::hostPath(dos);
  if (!host) return raise(Status(Status::Kind::kIoError, kErrCreate, dos, ENOENT, ""));
  indexHost_ = *host;
  int error = 0;
  index_ = Index::create(*this, indexHost_, tags, error);
  if (!index_) return failIndex(error != 0 ? error : kErrCreate);
  index_->setAppendBuffer(options_.indexAppendBuffer);
  if (options_.buildIndexAtEnd) index_->buildWhenRead();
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
    // Once a record failed to reach the file, the header's count and the
    // index's keys stay as the file has them: a count or keys for records
    // that are not there would make the table unreadable.
    if (result == 0 && headerDirty_ && writeHeader(true) != 0) result = -1;
    // A read-only table has nothing to write, and a sync would still cost
    // a flush of the disk's cache.
    if (result == 0 && index_ && !readOnly_) {
      int r = index_->flush();
      if (r != 0) result = failIndex(r);
    } else if (index_) {
      index_->discard();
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
  platform::Result<void> written =
      dbf_.writeAt(recordOffset(pendingFirst_), pending_.data(), pending_.size());
  pending_.clear();
  pendingFirst_ = count_ + 1;
  if (!written) return fail(kErrWrite);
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

}  // namespace engine
