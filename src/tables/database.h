#pragma once
// The program's table object: one table of the engine known by its file
// name, with the engine's handle while it is open. It collects the field and
// tag lists a new table is made from, opens, creates and closes the table,
// and hands out its fields by name. It is also the cursor over the records:
// navigation, appends, deletion marks, pack and seek through a tag.
//
// Every failure is raised as a DatabaseError, after the failure the engine
// met was reported through the table context (table_context.h): the table
// holds no error, and the next operation is tried afresh. A Database does
// not close its table when destroyed: its user closes it, or its context
// does when it is torn down (the program's own after main).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/data_field.h"
#include "tables/memo_field.h"
#include "tables/table_context.h"

// How open (and create, which leaves the table open) opens one table; the
// table keeps them until it is closed.
struct TableOptions {
  // The files opened read-only (read-only media, or a reader that must never
  // change what it reads): every change fails.
  bool readOnly = false;
  // The production index opened with the table; without it there is no tag
  // to select or seek through.
  bool openIndex = true;
  // How long a lock waits for another process before it fails.
  int lockWaitMillis = 10000;
  // Keys of appended records wait in memory up to this many bytes and go
  // into the index sorted: more is faster for long runs of appends into
  // large tables, less keeps memory lower.
  size_t indexAppendBuffer = size_t(8) << 20;
  // For create, of a table no other program opens before it is closed (a
  // file written under a temporary name and renamed into place): the index
  // is written whole, every tag bottom-up, when the table is closed (or
  // first read through a tag), from the appended records' keys sorted
  // meanwhile in runs of indexAppendBuffer bytes. Far faster for a long
  // run of appends; the index file is not current before then.
  bool buildIndexAtEnd = false;
  // For create: the memo file's block size in bytes (FoxPro's default 64).
  std::uint16_t memoBlockSize = 64;
};

class Database {
 public:
  // A key comparison for sort: two keys of keyLength characters; negative,
  // 0 or positive.
  using Compare = int (*)(const void* a, const void* b, size_t keyLength);

  // No handle, no lists; the name is normalised as by setFileName. A context
  // of none means the program's own.
  explicit Database(const std::string& fileName, TableContext* context = tableContext());
  // The same with an empty file name, which open refuses.
  explicit Database(TableContext* context = tableContext());
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Takes the name up to its first blank and adds ".DBF" when it has no "."
  // anywhere (a "." in a directory part counts).
  void setFileName(const std::string& name);

  // Entries of the table create makes. Decimals count only with a length.
  void addField(const std::string& name, char type, int length, int decimals = 0);
  void addTag(const std::string& name, const std::string& expression, const char* filter = nullptr,
              bool unique = false, bool descending = false);
  // Makes the table from the lists (which it then drops) and leaves it open
  // with no current record. A table this object still had open is closed first.
  void create(const TableOptions& options = {});
  // Opens the table unless it is open, then goes to its first record (a
  // first record that cannot be read raises " cannot be read.", the table
  // left open).
  void open(const TableOptions& options = {});
  // Closes the table if it is open; the object is closed even when that fails.
  void close();
  // The same for a table an error leaves open, keeping quiet about a failure:
  // the error already on its way is the one to report.
  void closeQuietly();

  // The one DataField (MemoField) of this object, aimed at the named field;
  // the next call re-aims the same object. Case and trailing blanks of the
  // name do not matter.
  DataField& field(const std::string& fieldName);
  MemoField& memo(const std::string& fieldName);

  // Puts the records in the order of the named field inside the data file,
  // equal keys keeping their order, and rebuilds the indexes; the table then
  // stands on its first record. Comparison none: the key bytes, unsigned.
  void sort(const std::string& fieldName, Compare compare = nullptr);
  // From the current record on, the first record whose field, trimmed at
  // both ends, equals text: false with that record current, true when the
  // end of the table is reached first.
  bool locate(const std::string& fieldName, const std::string& text, bool ignoreCase);
  // Moves the current record and all after it one place down, leaving a blank
  // record in its place (current).
  void insertBlank();
  // Moves every record after the current one place up; the last record is
  // left blank and marked deleted until a pack. The same record number is
  // current afterwards.
  void removeRecord();
  // Makes the named tag the order of navigation. Name none: the tag already
  // selected, else the table's first tag. No such tag: record-number order,
  // and false.
  bool selectTag(const char* tagName = nullptr);
  // Replaces the field list with the fields of another open table.
  void copyStructure(const Database& other);

  // The cursor. A move writes a changed current record first. Navigation
  // that fails raises "<file> cannot be read.", a change that fails
  // "<file> cannot be written."; without an open table "Attempt to access
  // invalid database.".
  bool isOpen() const;
  void top();
  void bottom();
  // Moves n records in the selected order (back when negative): false when
  // that runs past either end, and the table then stands at its end (or on
  // its first record).
  bool skip(long n = 1);
  void go(long recordNumber);
  // Past the last record (or the table is empty).
  bool endOfTable() const;
  // 1-based; 0 when no record is current.
  long recordNumber() const;
  long recordCount();
  // A new record: startAppend blanks the buffer (memo texts empty), the
  // caller fills its fields, append writes it after the last record with its
  // memo texts and index keys and makes it current.
  void startAppend();
  void append();
  // Appends a blank record and makes it current.
  void appendBlank();
  void deleteRecord();
  void recall();
  bool isDeleted() const;
  // Removes the records marked deleted and rebuilds the indexes.
  void pack();
  // Writes a changed current record and the header.
  void flush();
  // In the selected tag's order, goes to the first record whose key is at
  // or after key (a character key matches by prefix).
  enum class SeekResult { Found, After, End };
  SeekResult seek(const std::string& key);

  // Locks the whole table against other processes (catching up with
  // records they appended), or writes what changed under the lock and
  // releases it (the lock goes even when that write fails). When another
  // program has packed the table, lock opens the file now in place and
  // locks that, and returns true: the table then stands on its first record,
  // whose number and those of the others may have changed. TableLock
  // (tables/table_lock.h) pairs the two.
  bool lock();
  void unlock();
  // Another process packed the table since it was opened here: what is open
  // is the old file, no longer the table.
  bool fileReplaced() const;

  // The normalised name, as the error messages show it.
  std::string fileName;

  // The engine's side: the table while it is open, the lists for create,
  // the sort's state (tables/database_engine.h).
  struct Engine;

 private:
  friend struct DatabaseEngine;

  DataField dataField;
  MemoField memoField;
  std::unique_ptr<Engine> engine_;
};
