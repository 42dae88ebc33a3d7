#pragma once
// A memo field of a table's current record: its text lives in the table's
// memo file, is read from it when first needed and written back with the
// record. A Database hands out one MemoField and re-aims it at every memo
// call; it owns nothing.

#include <string>

#include "tables/engine/engine.h"
#include "tables/field_value.h"

class MemoField : public FieldValue {
 public:
  // Not aimed at any field.
  MemoField() = default;
  // Aimed at the field of the same name in the same table as field (none:
  // not aimed).
  explicit MemoField(engine::Field* field);

  long intValue() const override;
  void changed() override;  // marks the record and the memo text changed
  int decimals() const override;
  size_t length() const override;  // the memo text's length
  char* pointer() const override;  // the memo text
  // The memo text itself, NUL-terminated, not copied and not cut.
  const char* text() const override;
  // Makes the memo text that long and marks it changed: 0, or the negative
  // engine error number when memory runs out, or -1 when not aimed at a memo.
  int setLength(size_t length) override;

  void aim(engine::Field* field) { field_ = field; }
  engine::Field* engineField() const { return field_; }

  // The memo text becomes exactly text. None raises DatabaseError.
  void assign(const char* text);
  void assign(const std::string& text);

 private:
  std::string* memoText() const;

  engine::Field* field_ = nullptr;
};
