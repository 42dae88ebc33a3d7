#pragma once
// A table's lock held for a scope: taken by the constructor, released by
// unlock (which reports a failed write) or else by the destructor, so that
// an error on the way never leaves the lock held.

#include "errors/message_error.h"
#include "tables/database.h"

class TableLock {
 public:
  explicit TableLock(Database& table) : table_(table), reopened_(table.lock()) {}
  ~TableLock() {
    if (!held_) return;
    try {
      table_.unlock();
    } catch (const MessageError&) {
      // The error already on its way (or the one that will follow from the
      // table's next use) is the one to report; the lock is released.
    }
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // The lock opened the file another program's pack put in place.
  bool reopened() const { return reopened_; }
  // Writes what changed and releases the lock now.
  void unlock() {
    held_ = false;
    table_.unlock();
  }

 private:
  Database& table_;
  bool reopened_;
  bool held_ = true;
};
