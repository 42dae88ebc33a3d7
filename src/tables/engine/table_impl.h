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
// MemoValue's (memo_value.h).

#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tables/engine/dbf_header.h"
#include "tables/engine/engine_error.h"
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
  std::string* memoText() override;
  void memoChanged() override;

 private:
  TableImpl& table_;
  FieldInfo info_;
  int memoSlot_;
};

class TableImpl : public Table, public RecordSource {
 public:
  TableImpl(Context& ctx, const OpenOptions& options, std::string dosName, std::string hostPath);
  ~TableImpl() override;

  // Opens the files of an existing table (the index too when openIndex).
  int openFiles(bool openIndex);
  // Builds the production index of a new table and flags it in the header.
  int createIndex(const std::vector<TagSpec>& tags);
  // Writes everything and closes the files; 0 or -1 (status() says why).
  int closeFiles();

  // Table
  Context& context() override { return ctx_; }
  const std::string& name() const override { return name_; }
  const std::string& hostPath() const override { return host_; }
  const Status& status() const override { return status_; }
  void forgetError() override { status_ = Status(); }
  int top() override;
  int bottom() override;
  int skip(long n) override;
  bool eof() const override { return eof_ || blocked(); }
  bool bof() const override { return bof_; }
  int go(long recno) override;
  long recNo() const override;
  long recCount() override;
  char* record() override { return buf_.data(); }
  unsigned recWidth() const override { return header_.recordLength; }
  void changed() override { changed_ = true; }
  void blank() override;
  int appendStart(int useMemoEntries = 0) override;
  int append() override;
  int appendBlank() override;
  void deleteRecord() override;
  void recall() override;
  bool deleted() const override { return buf_[0] == '*'; }
  int pack() override;
  int reindex() override;
  int flush() override;
  int fieldCount() const override { return static_cast<int>(fields_.size()); }
  Field* field(int index) override;
  Field* field(std::string_view name) override;
  int tagCount() const override;
  Tag* tag(int index) override;
  Tag* tag(std::string_view name) override;
  int selectTag(Tag* tag) override;
  Tag* selectedTag() override { return selected_; }
  int seek(std::string_view key) override;
  int lockAll() override;
  int lockRecord(long recno) override;
  int unlock() override;
  bool replaced() const override { return !dbf_.isFileAt(host_); }

  // RecordSource
  const std::vector<FieldLayout>& layout() override { return layout_; }
  unsigned recordWidth() override { return header_.recordLength; }
  int readRecord(long recno, char* buf) override;
  long recordCount() override { return count_; }

  // For FieldImpl.
  std::string* memoText(int slot);
  void memoChanged(int slot);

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

  // An error reported and held: every operation but close and unlock fails.
  bool blocked() const { return status_.reported(); }
  // Goes to the first (or last) record in the current order.
  int goToEnd(bool first);
  // Raise an error into status_; -1. fail names the table in the report.
  int raise(Status error, ReportFile file = ReportFile::kShown);
  int fail(int number, const char* detail = nullptr);
  int failReadOnly();  // a change asked of a table opened for reading only
  int failMemo(int number, const char* detail);
  int failIndex(int number);

  int leaveRecord();   // writes a changed current record; ends an append in progress
  int writeCurrent();  // memos, record bytes, index keys
  int load(long recno);
  void setEof();
  void forgetMemos();
  int positionIndex();

  int writeRecordBytes(long recno, const char* image);
  int flushPending();
  int writeHeader(bool durable);
  int syncAll();

  int saveMemo(MemoValue& memo, bool fresh);

  uint64_t recordOffset(long recno) const {
    return header_.headerLength + static_cast<uint64_t>(recno - 1) * header_.recordLength;
  }
  std::string siblingDosName(const char* extension) const;
  // Finishes or undoes what a pack that died left behind, under the lock.
  int recoverInterruptedPack();
  // ".<this process>.pack": the packed files are built as <file> + this.
  static std::string packTempSuffix();
  int packLocked();
  // Asserts the invariants above in a debug build; nothing otherwise.
  void checkInvariants() const;
  int packInto(platform::File& out, MemoFile* outMemo, long& kept);

  Context& ctx_;
  Status status_;              // the last error; held when reported
  const OpenOptions options_;  // as open or create was given them
  // Opened for reading only (options_.readOnly): every write fails.
  const bool readOnly_;
  std::string name_;
  std::string host_;
  std::string memoHost_;
  std::string indexHost_;
  platform::File dbf_;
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
