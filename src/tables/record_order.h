#pragma once
// Private to the table object: record-number order for the length of a
// scope. Operations that move records between record numbers must walk the
// records by number; walking a tag's order while keys change under it would
// visit some records twice and others never.

#include "tables/engine/engine.h"

class RecordOrder {
 public:
  // Record-number order needs no index: selecting it cannot fail.
  explicit RecordOrder(engine::Table& table) : table_(table), saved_(table.selectedTag()) {
    if (saved_ != nullptr) (void)table_.selectTag(nullptr);
  }
  // The tag comes back without a position in it: the next move finds one,
  // and fails there when the index cannot be read.
  ~RecordOrder() {
    if (saved_ != nullptr) (void)table_.selectTag(saved_);
  }
  RecordOrder(const RecordOrder&) = delete;
  RecordOrder& operator=(const RecordOrder&) = delete;

 private:
  engine::Table& table_;
  engine::Tag* saved_;
};
