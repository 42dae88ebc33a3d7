#pragma once
// Key expressions of index tags, evaluated on record images.
//
// Understood: a field name (character, numeric, float or date field);
// UPPER() of character parts; DTOS() of a date field; character parts joined
// with "+". Character keys are the bytes of the parts (blank-padded as the
// fields are). A numeric or date field alone gives an 8-byte key: the IEEE
// double of the value (a date as its julian day number), big-endian, with
// the sign bit inverted for values >= 0 and every bit inverted below 0, so
// that comparing the bytes compares the numbers.

#include <string>
#include <vector>

#include "tables/engine/index.h"

namespace engine {

class KeyExpression {
 public:
  // false when the text is not an expression this engine evaluates over
  // these fields (or its key would be longer than an index key may be).
  bool compile(const std::string& text, const std::vector<FieldLayout>& layout);

  unsigned length() const { return length_; }
  // The padding byte of the keys: blank for character keys, 0x00 else.
  char pad() const { return binary_ ? '\0' : ' '; }
  // The key of a record image (deletion byte first).
  std::string evaluate(const char* image) const;

  // The padding byte for a tag whose expression may not compile: binary
  // when the expression names a non-character field alone.
  static char padFor(const std::string& text, const std::vector<FieldLayout>& layout);

 private:
  enum class Kind { kText, kUpperText, kNumber, kDate };
  struct Part {
    Kind kind;
    unsigned offset;
    unsigned length;
  };
  std::vector<Part> parts_;
  unsigned length_ = 0;
  bool binary_ = false;

  friend class ExpressionParser;
};

// Encodes a number as an 8-byte index key (see above).
std::string numberKey(double value);
// The julian day number of a date given as YYYYMMDD text; 0 for a blank or
// malformed date.
long julianDay(const char* yyyymmdd);

}  // namespace engine
