#pragma once
// Private to the table object: record-number order for the length of a
// scope. Operations that move records between record numbers must walk the
// records by number; walking a tag's order while keys change under it would
// visit some records twice and others never.

#include "tables/engine/engine.h"

class RecordOrder {
 public:
  explicit RecordOrder(engine::Table& table) : table_(table), saved_(table.selectedTag()) {
    if (saved_ != nullptr) table_.selectTag(nullptr);
  }
  ~RecordOrder() {
    if (saved_ != nullptr) table_.selectTag(saved_);
  }
  RecordOrder(const RecordOrder&) = delete;
  RecordOrder& operator=(const RecordOrder&) = delete;

 private:
  engine::Table& table_;
  engine::Tag* saved_;
};
