#pragma once
// The engine's vocabulary: error numbers, the Status every operation comes
// to, the options a table is opened with, the field and tag lists a create
// takes, and the Field, Tag and Table interfaces. Types only: every engine
// file may include this, and nothing here includes another engine header.
//
// How operations fail. Every operation that can fail returns a Status: ok,
// or what went wrong (its kind, the engine's error number, which file of the
// table and its host path, errno as the host gave it, a detail). The engine
// never prints and never waits for anyone: what is shown of a failure, and
// where, is its caller's choice.
//
// A failure belongs to the operation that met it: the next operation is
// tried afresh. One rule protects the data: once a change failed to reach
// the table's files (a write or a sync of the table, its memo file or its
// index refused by the host, or keys the index could not take), the table
// takes no more changes. Every later operation that would write (leaving a
// changed record, append, pack, reindex, flush, unlock, close) fails with
// that first failure again, marked repeated (its caller was told), and
// writes nothing more; the records not yet in the file and the index's keys
// not yet written are dropped, and the record count goes back to the records
// the file holds. A write the host refused may have left part of itself, and
// after a failed sync the host may drop the data it could not write yet call
// a later sync good: anything written after it could stand on what is not
// there. What the files hold stays readable: moves, reads, seeks and locks
// go on.
//
// Tables share nothing but immutable data: two threads may work on two
// tables at once, each table used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace engine {

class Table;
class Field;
class Tag;

// The engine's error numbers, as a Status keeps them.
enum ErrorNumber : int {
  kErrCreate = 60,             // file cannot be created
  kErrOpen = 70,               // file cannot be opened
  kErrRead = 120,              // read failed or came up short
  kErrWrite = 130,             // write failed
  kErrLock = 50,               // lock not granted in time
  kErrData = 80,               // table file is malformed
  kErrMemo = 90,               // memo file is malformed or a reference is bad
  kErrIndex = 310,             // index file is malformed
  kErrIndexUnsupported = 320,  // a tag this engine cannot maintain
  kErrExpression = 400,        // key expression cannot be evaluated
  kErrFieldName = 210,         // "Unrecognized Field Name"
  kErrSkip = 230,              // "Skip must be made from valid record number"
  kErrRecordLength = 240,      // "Record Length is too Large"
  kErrTooManyFields = 250,     // "Too Many Fields"
  kErrFieldType = 260,         // unknown field type or bad width in a field list
  kErrMemory = 920,            // "Out of Memory"
  kErrSort = 930,              // sorter's temporary file failed
};

// The file of a table an error concerns.
enum class Part { kNone, kTable, kMemo, kIndex };

// What an operation came to: ok, or an error of one kind, which is what a
// caller decides by. Beside the kind: the engine's error number, the file
// concerned (its part of the table and its host path; kNone and "" for
// none), errno as it stood when the host refused (0 when the host was not
// asked) and the engine's detail text ("" when none).
class [[nodiscard]] Status {
 public:
  enum class Kind {
    kOk,
    kNotFound,         // a file that is not there
    kCorruption,       // a table, memo or index file that is malformed
    kIoError,          // the host refused: open, create, read, write, sync, memory, a lock call
    kBusy,             // a lock another process holds, not granted in time
    kInvalidArgument,  // a request the table cannot take: a skip without a record, a change of
                       // a table open for reading only
    kUnsupported,      // an index tag or key expression this engine cannot maintain
  };

  Status() = default;
  Status(Kind kind, int number, Part part, std::string path, int systemError, std::string detail)
      : kind_(kind),
        number_(number),
        systemError_(systemError),
        part_(part),
        path_(std::move(path)),
        detail_(std::move(detail)) {}

  bool ok() const { return kind_ == Kind::kOk; }
  bool isNotFound() const { return kind_ == Kind::kNotFound; }
  bool isCorruption() const { return kind_ == Kind::kCorruption; }
  bool isIoError() const { return kind_ == Kind::kIoError; }
  bool isBusy() const { return kind_ == Kind::kBusy; }
  Kind kind() const { return kind_; }
  int number() const { return number_; }  // an ErrorNumber; 0 when ok
  Part part() const { return part_; }
  const std::string& path() const { return path_; }
  int systemError() const { return systemError_; }
  const std::string& detail() const { return detail_; }
  // The failed change of this table an earlier operation returned, given
  // again by an operation that would write (see the top of this file).
  bool repeated() const { return repeated_; }
  Status asRepeated() const {
    Status again = *this;
    again.repeated_ = true;
    return again;
  }

 private:
  Kind kind_ = Kind::kOk;
  int number_ = 0;
  int systemError_ = 0;
  bool repeated_ = false;
  Part part_ = Part::kNone;
  std::string path_;
  std::string detail_;
};

// How one table is opened: open and create take it, and the table keeps its
// own copy until it is closed.
struct OpenOptions {
  // Every file operation of the table goes through these files: opening,
  // reading, writing, syncing, renaming, removing and listing its files, the
  // sorter's scratch files included.
  platform::FileSystem* files = &platform::hostFileSystem();
  // Opened for reading only (files on read-only media, or a reader that must
  // never change what it reads): the files are opened read-only and every
  // change fails with kErrWrite.
  bool readOnly = false;
  bool openIndex = true;       // open the production index with the table
  int lockWaitMillis = 10000;  // how long a lock request waits before failing
  // Keys of appended records wait in memory up to this many bytes and go
  // into the index sorted: more is faster for long runs of appends into
  // large tables, less keeps memory lower.
  size_t indexAppendBuffer = size_t(8) << 20;
  // For create, of a table no other program opens before it is closed (a
  // file written under a temporary name): the index is written whole when
  // the table is closed or first read through it, from the keys of the
  // appended records sorted meanwhile (Index::buildWhenRead).
  bool buildIndexAtEnd = false;
  // For create: an existing table (or memo file) at the path is replaced;
  // otherwise create fails with kErrCreate (EEXIST).
  bool replaceExisting = false;
  // For create: the memo file's block size in bytes (FoxPro's 64 unless
  // told). A value takes 8 bytes and its text, rounded up to whole blocks.
  std::uint16_t memoBlockSize = 64;
  // Where the table's memo file and production index are: called with
  // ".FPT" or ".CDX" when the table needs that file, it gives the host path
  // ("" when there can be none). Empty: beside the table, the table's path
  // with its extension replaced, in the case of the table's own extension.
  std::function<std::string(std::string_view extension)> companion = nullptr;
};

// One entry of a create's field list. Name cut to 10 and upper-cased by create.
struct FieldSpec {
  std::string name;
  char type = 'C';  // C N F D L M
  int length = 0;   // D, L, M get 8, 1, 10 whatever is passed
  int decimals = 0;
};

// One entry of a create's tag list. Name cut to 10 and upper-cased by create.
struct TagSpec {
  std::string name;
  std::string expression;
  std::string filter;  // empty: none (anything else fails create)
  bool unique = false;
  bool descending = false;
};

class Field {
 public:
  virtual ~Field() = default;
  virtual const std::string& name() const = 0;
  virtual char type() const = 0;  // as stored: C N F D L M (others as read)
  virtual unsigned length() const = 0;
  virtual unsigned decimals() const = 0;
  virtual unsigned offset() const = 0;  // in the record buffer (the deletion byte is 0)
  virtual Table& table() = 0;
  // The field's bytes in the current record buffer.
  virtual char* ptr() = 0;

  // Memo fields: the text of the current record's memo, read from the memo
  // file on first use (text is set to it; to none for a field that is no
  // memo). Change it in place, then call memoChanged(); it is written when
  // the record is written.
  virtual bool isMemo() const = 0;
  virtual Status memoText(std::string*& text) = 0;
  virtual Status memoChanged() = 0;  // marks the memo and the record changed
  // Whether the current record's memo text is exactly text, without reading
  // it whole into memory (a long value is compared a piece at a time);
  // false for a field that is no memo.
  virtual Status memoEquals(std::string_view text, bool& equal) = 0;
  // The memo text moved out to the caller, none left at hand: the next use
  // reads the file again. A text changed here and not yet written is
  // copied instead, and stays to be written.
  virtual Status memoTake(std::string& text) = 0;
};

class Tag {
 public:
  virtual ~Tag() = default;
  virtual const std::string& name() const = 0;
  virtual const std::string& expression() const = 0;
  virtual bool unique() const = 0;
  virtual bool descending() const = 0;
  virtual unsigned keyLength() const = 0;
};

// Where a seek left the table.
enum class SeekResult {
  kFound,  // on the first record whose key starts with the one sought
  kAfter,  // on the first record whose key comes after it
  kEnd,    // at the end of the table: every key comes before it
};

class Table {
 public:
  // Closes the table if close was not called, dropping close's status.
  virtual ~Table() = default;
  virtual const std::string& path() const = 0;  // the table's file on the host

  // Writes a changed record, flushes and syncs what changed and releases
  // the locks, then closes the files (also when it fails). Nothing but
  // destruction may follow.
  virtual Status close() = 0;

  // Navigation (in the selected tag's order, else record-number order).
  // A changed current record is written before moving. Going past the last
  // record leaves the table at its end (eof); skipping back past the first
  // leaves it on the first record with bof set; an empty table is at its
  // end with bof set too.
  virtual Status top() = 0;
  virtual Status bottom() = 0;
  virtual Status skip(long n) = 0;
  virtual bool eof() const = 0;
  virtual bool bof() const = 0;
  virtual Status go(long recno) = 0;  // 1-based; beyond the records: the end
  virtual long recNo() const = 0;     // 0 when there is no current record
  virtual long recCount() const = 0;

  // The record buffer: deletion byte then the fields; width counts that byte.
  // The buffer has one byte more than the width, always NUL.
  virtual char* record() = 0;
  virtual unsigned recWidth() const = 0;
  virtual void changed() = 0;  // mark the current record changed
  virtual void blank() = 0;    // all blanks, marked changed

  // Appending: appendStart keeps the buffer as it is (blank at end of file)
  // with memo texts empty, or as they are with keepMemoTexts; append writes
  // it after the last record, with its memo texts and index keys, and makes
  // it current.
  virtual Status appendStart(bool keepMemoTexts = false) = 0;
  virtual Status append() = 0;
  virtual Status appendBlank() = 0;

  virtual void deleteRecord() = 0;
  virtual void recall() = 0;
  virtual bool deleted() const = 0;
  // Removes deleted records (reading them under the table's lock, which it
  // takes unless it is held, and keeps on the new file when it was); rebuilds
  // the index. Fails when the table was replaced since it was opened.
  virtual Status pack() = 0;
  virtual Status reindex() = 0;  // rebuilds every tag of the production index
  virtual Status flush() = 0;    // writes a changed record and the header, and syncs

  virtual int fieldCount() const = 0;
  virtual Field* field(int index) = 0;  // 0-based; none when out of range
  // Upper-cased, trailing blanks ignored; none when the table has no such
  // field (unknownField gives the status of that).
  virtual Field* field(std::string_view name) = 0;

  // Production index.
  virtual int tagCount() const = 0;
  virtual Tag* tag(int index) = 0;
  virtual Tag* tag(std::string_view name) = 0;
  virtual Status selectTag(Tag* tag) = 0;  // none: record-number order
  virtual Tag* selectedTag() = 0;
  // Positions on the first record whose key in the selected tag is >= key
  // (prefix search for character keys).
  virtual Status seek(std::string_view key, SeekResult& result) = 0;

  // Locks between processes (POSIX advisory locks). A lock that cannot be
  // had within the table's lockWaitMillis fails with kErrLock. Locking the
  // table re-reads the header, so records appended by others become visible.
  virtual Status lockAll() = 0;
  virtual Status lockRecord(long recno) = 0;
  // Writes what changed and releases every lock this table holds (the locks
  // are released even when the write fails).
  virtual Status unlock() = 0;
  // True when the table's file on the host is no longer the one open here:
  // another process packed the table (a pack builds a new file and renames
  // it into place). Records written here would then be lost, and record
  // numbers may have changed; close and open again.
  virtual bool replaced() const = 0;
};

}  // namespace engine
