#pragma once
// A field of a table's current record seen as text: the operations shared by
// data fields and memo fields, built on a few virtual ones each kind supplies.

#include <cstddef>

class FieldValue {
 public:
  FieldValue() = default;
  FieldValue(const FieldValue&) = default;
  FieldValue& operator=(const FieldValue&) = default;

  // The integer at the start of the text (at most 127 characters looked at):
  // white space, an optional sign, then digits up to the first other
  // character; 0 without digits. Values beyond a long stop at its limits.
  virtual long intValue() const;
  // Marks the value changed so it is written with its record.
  virtual void changed();
  virtual int decimals() const;
  // Characters at pointer; 0 when there is none.
  virtual size_t length() const;
  virtual size_t maxLength() const;
  // The value's characters, not NUL-terminated; none when not aimed at a field.
  virtual char* pointer() const = 0;
  // The first length characters (at most 256, trailing blanks kept), NUL
  // terminated, in the one text buffer shared by every data field (one for
  // each thread): valid until the thread's next text, get or copyValue of
  // any data field.
  virtual const char* text() const;
  // Resizes a value whose length can change; -1 when it cannot.
  virtual int setLength(size_t length);
  virtual int setMaxLength(size_t length);

  virtual ~FieldValue() = default;

  // The first character; NUL when the value is empty or not aimed.
  char firstChar() const;
  // Stores count characters of text: blank-padded to a fixed width, cut when
  // longer. Returns what setLength returned, or 0 when the text was padded.
  int assignBytes(const char* text, size_t count);
  // Stores value right-aligned over the whole width; all "*" when it does
  // not fit.
  void assignLong(long value);
  // Marks the value changed and sets every character to c.
  void fill(char c);
};
