#pragma once
// A memo field of a table's current record: its text lives in the table's
// memo file, is read from it when first needed and written back with the
// record. A Database hands out one MemoField and re-aims it at every memo
// call; it owns nothing.

#include <string>
#include <string_view>

#include "tables/field_value.h"

class Database;

class MemoField : public FieldValue {
 public:
  // Not aimed at any field. A copy is aimed at the same field as its
  // source, and stays so when the source is re-aimed.
  MemoField() = default;

  long intValue() const override;
  void changed() override;  // marks the record and the memo text changed
  int decimals() const override;
  size_t length() const override;  // the memo text's length
  char* pointer() const override;  // the memo text
  // The memo text itself, NUL-terminated, not copied and not cut.
  const char* text() const override;
  // Makes the memo text that long and marks it changed: 0, or the negative
  // engine error number for "Out of Memory" when memory runs out, or -1 when
  // not aimed at a memo.
  int setLength(size_t length) override;

  // The memo text becomes exactly text. None raises DatabaseError.
  void assign(const char* text);
  void assign(const std::string& text);
  // The same, taking text over rather than copying it: a long text is held
  // once.
  void assign(std::string&& text);
  // The memo text handed back to the caller, none left at hand (the next
  // use reads the memo file): a long text assigned for an append is given
  // back once the record is written, still held once. A text not yet
  // written is copied, and stays to be written.
  std::string take();

  // Whether the memo text is exactly text, read from the memo file a piece
  // at a time rather than whole (a memo that cannot be read raises its
  // table's " cannot be read."). False when not aimed at a memo.
  bool equals(std::string_view text) const;

 private:
  friend struct FieldEngine;  // tables/database_engine.h aims it

  // The text of the current record's memo: read on first use; a memo that
  // cannot be read raises its table's " cannot be read.". None when not aimed.
  std::string* memoText() const;

  // The engine's field, opaque above the tables layer; none: not aimed.
  void* field_ = nullptr;
  // The table it belongs to, whose failures it raises.
  const Database* table_ = nullptr;
};
