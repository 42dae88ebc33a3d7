#pragma once
// The engine's vocabulary: return codes, error numbers, the Status an
// operation comes to, the Context, the field and tag lists a create takes,
// and the Field, Tag and Table interfaces. Types only: every engine file may
// include this, and nothing here includes another engine header.
//
// Return codes of the navigation and change operations:
//   0      done
//   3      end of file (skip or go beyond the last record)       kEof
//   4      skipped back past record 1                            kBof
//   -1     failed; the table's status() says why
// An error is raised into a Status: the table's own (its last error), or the
// one open, create and close hand back. Unless its switch is off the engine
// reports it through the context's report hook, and the table then holds it:
// every operation of that table but close and unlock fails with -1 (or
// returns none) until the table is closed or forgetError() is called. A
// quiet error (its switch off) is kept in status() but holds nothing. One
// table's error never touches another table.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class Table;
class Field;
class Tag;

enum ReturnCode : int {
  kOk = 0,
  kEof = 3,
  kBof = 4,
};

// The engine's error numbers, as a Status keeps them; a report shows the
// number negated ("Error Number  -210").
enum ErrorNumber : int {
  kErrCreate = 60,             // file cannot be created
  kErrOpen = 70,               // file cannot be opened (quiet while errOpen is off)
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

// What an operation came to: ok, or an error of one kind, which is what a
// caller decides by. Beside the kind: the engine's error number (what the
// report shows), the file concerned (its DOS name as the engine normalised
// it; "" when none), errno as it stood when the host refused (0 when the
// host was not asked) and the engine's detail text ("" when none).
class Status {
 public:
  enum class Kind {
    kOk,
    kNotFound,         // a file that is not there
    kCorruption,       // a table, memo or index file that is malformed
    kIoError,          // the host refused: open, create, read, write, sync, memory, a lock call
    kBusy,             // a lock another process holds, not granted in time
    kInvalidArgument,  // a request the table cannot take: a field it lacks, a skip without a record
    kUnsupported,      // an index tag or key expression this engine cannot maintain
  };

  Status() = default;
  Status(Kind kind, int number, std::string file, int systemError, std::string detail)
      : kind_(kind),
        number_(number),
        systemError_(systemError),
        file_(std::move(file)),
        detail_(std::move(detail)) {}

  bool ok() const { return kind_ == Kind::kOk; }
  bool isNotFound() const { return kind_ == Kind::kNotFound; }
  bool isCorruption() const { return kind_ == Kind::kCorruption; }
  bool isIoError() const { return kind_ == Kind::kIoError; }
  bool isBusy() const { return kind_ == Kind::kBusy; }
  Kind kind() const { return kind_; }
  int number() const { return number_; }  // an ErrorNumber; 0 when ok
  const std::string& file() const { return file_; }
  int systemError() const { return systemError_; }
  const std::string& detail() const { return detail_; }
  // Shown through the report hook (its switch on); a table holds such an error.
  bool reported() const { return reported_; }
  // The number as the engine has always kept it: negative once reported.
  int code() const { return reported_ ? -number_ : number_; }

  void markReported() { reported_ = true; }

 private:
  Kind kind_ = Kind::kOk;
  int number_ = 0;
  int systemError_ = 0;
  bool reported_ = false;
  std::string file_;
  std::string detail_;
};

struct Context {
  // Switches, engine defaults. The program turns errOpen and safety off.
  bool errOpen = true;       // show a failed open on the console
  bool safety = true;        // create refuses to overwrite an existing file
  bool errFieldName = true;  // show a field name the table lacks
  bool errSkip = true;       // show a skip without a current record
  bool errCreate = true;     // show a failed create
  // Where a report goes: its lines ("Error Number  -210", the engine's text
  // for the number, the context texts). It starts as the console report
  // (engine::consoleReport); a front end that draws windows plugs in here,
  // and an empty hook means the console report too.
  std::function<void(const std::vector<std::string>& lines)> reportHook;

  Context();
  ~Context();  // tears down: closes every table still open, writing changes
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Closes every open table, writing changes. Safe to call more than once.
  void closeAll();

  std::vector<Table*> openTables;  // not owned here; close() deletes a table
};

// How one table is opened: open and create take it, and the table keeps its
// own copy until it is closed.
struct OpenOptions {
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
  // file on first use. Change it in place, then call memoChanged(); it is
  // written when the record is written.
  virtual bool isMemo() const = 0;
  virtual std::string* memoText() = 0;  // none on error or for a non-memo
  virtual void memoChanged() = 0;       // marks the memo and the record changed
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

class Table {
 public:
  virtual ~Table() = default;
  virtual Context& context() = 0;
  virtual const std::string& name() const = 0;      // as normalised: upper case, with extension
  virtual const std::string& hostPath() const = 0;  // the file on the host

  // The table's last error (ok when it has raised none since it was opened
  // or since forgetError), held when it was reported; see the top of this file.
  virtual const Status& status() const = 0;
  virtual void forgetError() = 0;

  // Navigation (in the selected tag's order, else record-number order).
  // A changed current record is written before moving.
  virtual int top() = 0;
  virtual int bottom() = 0;
  virtual int skip(long n) = 0;
  virtual bool eof() const = 0;  // also true while this table holds an error
  virtual bool bof() const = 0;
  virtual int go(long recno) = 0;  // 1-based
  virtual long recNo() const = 0;  // 0 when there is no current record
  virtual long recCount() = 0;

  // The record buffer: deletion byte then the fields; width counts that byte.
  // The buffer has one byte more than the width, always NUL.
  virtual char* record() = 0;
  virtual unsigned recWidth() const = 0;
  virtual void changed() = 0;  // mark the current record changed
  virtual void blank() = 0;    // all blanks, marked changed

  // Appending: appendStart keeps the buffer as it is (blank at end of file)
  // with memo texts empty; append writes it after the last record, with its
  // memo texts and index keys, and makes it current.
  virtual int appendStart(int useMemoEntries = 0) = 0;
  virtual int append() = 0;
  virtual int appendBlank() = 0;

  virtual void deleteRecord() = 0;
  virtual void recall() = 0;
  virtual bool deleted() const = 0;
  // Removes deleted records (reading them under the table's lock, which it
  // takes unless it is held, and keeps on the new file when it was); rebuilds
  // the index. Fails when the table was replaced since it was opened.
  virtual int pack() = 0;
  virtual int reindex() = 0;  // rebuilds every tag of the production index
  virtual int flush() = 0;    // writes a changed record and header

  virtual int fieldCount() const = 0;
  virtual Field* field(int index) = 0;  // 0-based; none when out of range
  // Upper-cased, trailing blanks ignored; none (and the report, unless
  // errFieldName is off) when the table has no such field.
  virtual Field* field(std::string_view name) = 0;

  // Production index.
  virtual int tagCount() const = 0;
  virtual Tag* tag(int index) = 0;
  virtual Tag* tag(std::string_view name) = 0;
  virtual int selectTag(Tag* tag) = 0;  // none: record-number order
  virtual Tag* selectedTag() = 0;
  // Positions on the first record whose key in the selected tag is >= key
  // (prefix search for character keys). 0 found exactly, 2 positioned after,
  // 3 end of file.
  virtual int seek(std::string_view key) = 0;

  // Locks between processes (POSIX advisory locks). A lock that cannot be
  // had within the table's lockWaitMillis fails with kErrLock. Locking the
  // table re-reads the header, so records appended by others become visible.
  virtual int lockAll() = 0;
  virtual int lockRecord(long recno) = 0;
  // Writes what changed and releases every lock this table holds (the locks
  // are released even when the write fails, or while the table holds an
  // error, when nothing is written and -1 is returned).
  virtual int unlock() = 0;
  // True when the table's file on the host is no longer the one open here:
  // another process packed the table (a pack builds a new file and renames
  // it into place). Records written here would then be lost, and record
  // numbers may have changed; close and open again.
  virtual bool replaced() const = 0;
};

}  // namespace engine
