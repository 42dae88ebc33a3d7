#pragma once
// One field of a table's current record read and written as text, integer,
// logical or date. A Database hands out one DataField and re-aims it at
// every field call; it owns nothing and is never aimed at a memo's text
// (see MemoField).
//
// Conversions: text is blank-padded or cut to the width; integers are
// right-aligned, all "*" when they do not fit; logicals are written "Y" or
// "N" and read true for "Y" or "T" in either case; dates are stored
// CCYYMMDD, given as MM/DD/YY (or MM-DD-YY, stored in the 1900s) or as
// CCYYMMDD, and read back as MM/DD/YY.

#include <string>
#include <string_view>

#include "tables/date.h"
#include "tables/field_value.h"

class DataField : public FieldValue {
 public:
  // Not aimed at any field. A copy is aimed at the same field as its
  // source, and stays so when the source is re-aimed.
  DataField() = default;

  long intValue() const override;
  void changed() override;  // marks the current record changed
  int decimals() const override;
  size_t length() const override;  // the field width
  char* pointer() const override;  // the field in the record buffer
  const char* text() const override;
  int setLength(size_t length) override;

  // The type letter; a float field reads as "N"; NUL when not aimed.
  char type() const;
  // Stores text, turning a date given as MM/DD/YY or MM-DD-YY into 19YYMMDD.
  void assign(const char* text);
  void assign(const std::string& text);
  // Stores text blank-padded or cut to the width. None raises DatabaseError.
  void store(const char* text);
  void store(const std::string& text);
  // The field as text: a date as MM/DD/YY, anything else with blanks taken
  // off the start when stripMode has 1 and off the end when it has 2.
  void get(std::string& into, int stripMode) const;
  // Logicals as 1 or 0, anything else as intValue.
  long toInt() const;
  // Logicals as "Y" (not 0) or "N", anything else right-aligned.
  void assignInt(long value);
  // A date field as a Date (the invalid Date when blank); MessageError for
  // any other type.
  Date toDate() const;
  // Takes over source's value, converted to this field's type.
  void copyValue(const DataField& source);

 private:
  friend struct FieldEngine;  // tables/database_engine.h aims it

  void storeBytes(std::string_view text);

  // The engine's field, opaque above the tables layer; none: not aimed.
  void* field_ = nullptr;
};
