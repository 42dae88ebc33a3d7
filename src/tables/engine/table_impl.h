#pragma once
// The engine's table: one DBF file, its FPT memo file when it has memo
// fields, and its production index when the header says it has one.
//
// Invariants:
//  1. The header's record count never counts a record whose bytes are not
//     yet in the file: appended records go to the file (pending_ holds at
//     most kPendingLimit bytes of them) before the count is written, and at
//     close or flush the data is synced before the header.
//  2. Records pendingFirst_ .. count_ that are still in pending_ are read
//     and rewritten there, so nothing ever sees a stale copy.
//  3. original_ is the current record as it was last read or written; the
//     index is told of a rewrite only when the image differs from it.
//  4. A memo value is written before the record that refers to it.
// checkInvariants asserts 1 to 3 where they must hold (debug builds).
//
// The table's work is spread over files of one subject: table_impl.cpp
// (opening, closing, pack recovery, record and header I/O), table_moves.cpp
// (the current record: navigation, fields, tags, seek), table_changes.cpp
// (appending, pack, reindex, flush) and table_locks.cpp; memo values are
// MemoValue's (memo_value.h). How failures are kept: see the top of
// vocabulary.h (broken_ is the failed change).

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tables/engine/dbf_header.h"
#include "tables/engine/index.h"
#include "tables/engine/memo_file.h"
#include "tables/engine/memo_value.h"
#include "tables/engine/vocabulary.h"

namespace engine {

class TableImpl;

class FieldImpl : public Field {
 public:
  FieldImpl(TableImpl& table, FieldInfo info, int memoSlot)
      : table_(table), info_(std::move(info)), memoSlot_(memoSlot) {}

  const std::string& name() const override { return info_.name; }
  char type() const override { return info_.type; }
  unsigned length() const override { return info_.length; }
  unsigned decimals() const override { return info_.decimals; }
  unsigned offset() const override { return info_.offset; }
  Table& table() override;
  char* ptr() override;
  bool isMemo() const override { return memoSlot_ >= 0; }
  Status memoText(std::string*& text) override;
  Status memoChanged() override;
  Status memoEquals(std::string_view text, bool& equal) override;
  Status memoTake(std::string& text) override;

 private:
  TableImpl& table_;
  FieldInfo info_;
  int memoSlot_;
};

class TableImpl : public Table, public RecordSource {
 public:
  TableImpl(const OpenOptions& options, std::string path);
  ~TableImpl() override;

  // Opens the files of an existing table (the index too when openIndex).
  Status openFiles(bool openIndex);
  // Builds the production index of a new table and flags it in the header.
  Status createIndex(const std::vector<TagSpec>& tags);
  // The host path of the memo file (".FPT") or index (".CDX").
  std::string companionPath(const char* extension) const;

  // Table
  const std::string& path() const override { return path_; }
  Status close() override;
  Status top() override;
  Status bottom() override;
  Status skip(long n) override;
  bool eof() const override { return eof_; }
  bool bof() const override { return bof_; }
  Status go(long recno) override;
  long recNo() const override;
  long recCount() const override { return count_; }
  char* record() override { return buf_.data(); }
  unsigned recWidth() const override { return header_.recordLength; }
  void changed() override { changed_ = true; }
  void blank() override;
  Status appendStart(bool keepMemoTexts = false) override;
  Status append() override;
  Status appendBlank() override;
  void deleteRecord() override;
  void recall() override;
  bool deleted() const override { return buf_[0] == '*'; }
  Status pack() override;
  Status reindex() override;
  Status flush() override;
  int fieldCount() const override { return static_cast<int>(fields_.size()); }
  Field* field(int index) override;
  Field* field(std::string_view name) override;
  int tagCount() const override;
  Tag* tag(int index) override;
  Tag* tag(std::string_view name) override;
  Status selectTag(Tag* tag) override;
  Tag* selectedTag() override { return selected_; }
  Status seek(std::string_view key, SeekResult& result) override;
  Status lockAll() override;
  Status lockRecord(long recno) override;
  Status unlock() override;
  bool replaced() const override { return !dbf_ || !dbf_->isFileAt(path_); }

  // RecordSource
  const std::vector<FieldLayout>& layout() override { return layout_; }
  unsigned recordWidth() override { return header_.recordLength; }
  int readRecord(long recno, char* buf) override;
  long recordCount() override { return count_; }

  // For FieldImpl.
  Status memoText(int slot, std::string*& text);
  Status memoChanged(int slot);
  Status memoEquals(int slot, std::string_view text, bool& equal);
  Status memoTake(int slot, std::string& text);

 private:
  static constexpr size_t kPendingLimit = 64 * 1024;

  // Lock layout. A DBF holds at most 65535 + 0xFFFFFFFF * 65535 bytes (less
  // than 2^48), so byte offsets from 2^62 on never cover table data and the
  // locks cannot get in the way of readers that lock real bytes. Record n is
  // byte kLockBase + n; the whole table is the range of every record number,
  // so a table lock and a record lock held by different processes exclude
  // each other. POSIX locks belong to the process: two tables of one process
  // never exclude each other, and closing any descriptor of the file drops
  // all of that process's locks on it.
  static constexpr uint64_t kLockBase = 1ull << 62;
  static constexpr uint64_t kLockSpan = 1ull << 32;

  // Goes to the first (or last) record in the current order.
  Status goToEnd(bool first);
  // The statuses of this table's failures: of the table file (fail), its
  // memo file, its index; of a change asked of a table opened for reading.
  Status fail(int number, std::string detail = {}) const;
  Status failMemo(int number, std::string detail = {}) const;
  Status failIndex(int number) const;
  Status failReadOnly() const;
  // Ok when the table may be changed: not opened for reading only, and no
  // change failed before (else that failure, repeated).
  Status writable() const;
  // A change that failed to reach the files: the table takes no more (see
  // the top of vocabulary.h). Returns failure.
  Status broke(Status failure);

  Status leaveRecord();   // writes a changed current record; ends an append in progress
  Status writeCurrent();  // memos, record bytes, index keys
  Status load(long recno);
  void setEof();
  void forgetMemos();
  Status positionIndex();

  Status writeRecordBytes(long recno, const char* image);
  Status flushPending();
  Status flushMemo();
  Status writeHeader(bool durable);
  Status syncAll();

  Status saveMemo(MemoValue& memo, bool fresh);

  uint64_t recordOffset(long recno) const {
    return header_.headerLength + static_cast<uint64_t>(recno - 1) * header_.recordLength;
  }
  // Finishes or undoes what a pack that died left behind, under the lock.
  Status recoverInterruptedPack();
  // ".<this process>.pack": the packed files are built as <file> + this.
  static std::string packTempSuffix();
  Status packLocked();
  // Asserts the invariants above in a debug build; nothing otherwise.
  void checkInvariants() const;
  Status packInto(platform::OpenFile& out, MemoFile* outMemo, long& kept);
  // Writes everything and closes the files.
  Status closeFiles();

  const OpenOptions options_;    // as open or create was given them
  platform::FileSystem& files_;  // every file operation goes through it
  // Opened for reading only (options_.readOnly): every write fails.
  const bool readOnly_;
  bool closed_ = false;
  Status broken_;  // the change that failed; ok while none has
  std::string path_;
  std::string memoPath_;
  std::string indexPath_;
  std::unique_ptr<platform::OpenFile> dbf_;
  std::unique_ptr<MemoFile> memo_;
  std::unique_ptr<Index> index_;

  DbfHeader header_;
  std::vector<unsigned char> headerBytes_;
  std::vector<std::unique_ptr<FieldImpl>> fields_;
  std::vector<FieldLayout> layout_;
  std::vector<MemoValue> memos_;

  std::vector<char> buf_;       // recordLength + 1, the last byte NUL
  std::vector<char> original_;  // recordLength
  long count_ = 0;
  long pos_ = 0;  // 0: none; 1..count_: a record; count_ + 1: end of file
  bool eof_ = false;
  bool bof_ = false;
  bool changed_ = false;
  bool appending_ = false;
  bool headerDirty_ = false;
  bool dataWritten_ = false;

  std::string pending_;  // appended records not yet in the file
  long pendingFirst_ = 1;

  Tag* selected_ = nullptr;
  bool lockedAll_ = false;
  bool lockedRecords_ = false;
};

}  // namespace engine
