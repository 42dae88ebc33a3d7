/*
 * Compiles a tag's key expression into parts, each a field's offset and length in the record image
 * with a kind, and evaluates those parts on a record image to get the key bytes. ExpressionParser
 * walks the text once and resolves each name against the field layout. compile then checks the
 * parts together and settles the key length and whether the key is binary. evaluate either joins
 * the character parts, upper-casing the UPPER ones, or turns the single number or date part into
 * an 8-byte key through numberKey.
 */
#include "tables/engine/cdx_key.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "platform/ascii.h"
#include "tables/engine/cdx_format.h"

namespace engine {

namespace {

// The caller passes a name that is already upper-cased, and each layout name is upper-cased to
// match it. The first match wins, and the result is null when nothing matches.
const FieldLayout* findField(const std::vector<FieldLayout>& layout, const std::string& name) {
  for (const auto& f : layout)
    if (platform::asciiUpper(f.name) == name) return &f;
  return nullptr;
}

// std::from_chars takes neither surrounding blanks nor a leading plus sign, so both are cut first.
// For example, "  +12.50 " parses as 12.5 and "  -3" as -3.
double parseNumber(const char* text, unsigned length) {
  const char* begin = text;
  const char* end = text + length;
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  if (begin < end && *begin == '+') ++begin;
  double value = 0;
  std::from_chars(begin, end, value);  // a malformed number counts as 0
  return value;
}

}  // namespace

// Recursive descent over: expr := term ('+' term)* ;
// term := name | UPPER '(' expr ')' | DTOS '(' name ')'.
class ExpressionParser {
 public:
  // Holds references to the text and the layout, so it lives only as long as one compile call.
  ExpressionParser(const std::string& text, const std::vector<FieldLayout>& layout)
      : text_(text), layout_(layout) {}

  // Succeeds only when the whole text is used up. Trailing blanks are allowed, but any other
  // leftover, such as the ")" in "NAME)", fails.
  bool parse(std::vector<KeyExpression::Part>& parts) {
    if (!expression(parts, false)) return false;
    skipBlanks();
    return pos_ == text_.size();
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool accept(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Reads the longest run of letters, digits and underscores after any blanks and returns it
  // upper-cased. The result is empty when the next character starts no name, and term treats that
  // as failure.
  std::string name() {
    skipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    return platform::asciiUpper(text_.substr(start, pos_ - start));
  }

  // upperCase is passed down so that character fields inside UPPER() become kUpperText parts, and
  // a number or date inside UPPER() makes term fail.
  bool expression(std::vector<KeyExpression::Part>& parts, bool upperCase) {
    do {
      if (!term(parts, upperCase)) return false;
    } while (accept('+'));
    return true;
  }

  // A name followed by "(" is a function call; any other name is a field. DTOS appends the date's
  // 8 bytes as plain text, so YYYYMMDD text sorts and joins like a character part.
  bool term(std::vector<KeyExpression::Part>& parts, bool upperCase) {
    std::string word = name();
    if (word.empty()) return false;
    if (accept('(')) {
      if (word == "UPPER") {
        if (!expression(parts, true)) return false;
      } else if (word == "DTOS") {
        const FieldLayout* f = findField(layout_, name());
        if (!f || f->type != 'D' || f->length != 8) return false;
        parts.push_back({KeyExpression::Kind::kText, f->offset, f->length});
      } else {
        return false;
      }
      // Every call must be closed with ")", so "UPPER(NAME" is rejected here.
      return accept(')');
    }
    const FieldLayout* f = findField(layout_, word);
    if (!f) return false;
    // Number and date parts are rejected under UPPER(). A date used alone must be 8 bytes wide.
    switch (f->type) {
      case 'C':
        parts.push_back({upperCase ? KeyExpression::Kind::kUpperText : KeyExpression::Kind::kText,
                         f->offset, f->length});
        return true;
      case 'N':
      case 'F':
        parts.push_back({KeyExpression::Kind::kNumber, f->offset, f->length});
        return !upperCase;
      case 'D':
        parts.push_back({KeyExpression::Kind::kDate, f->offset, f->length});
        return !upperCase && f->length == 8;
      default:
        return false;
    }
  }

  const std::string& text_;
  const std::vector<FieldLayout>& layout_;
  size_t pos_ = 0;
};

// Resets the result first, so that length and binary describe only this text. For example, NAME
// (C, 20 bytes) + CITY (C, 15 bytes) gives a 35-byte character key.
bool KeyExpression::compile(const std::string& text, const std::vector<FieldLayout>& layout) {
  parts_.clear();
  length_ = 0;
  binary_ = false;
  ExpressionParser parser(text, layout);
  if (!parser.parse(parts_) || parts_.empty()) return false;
  bool numeric = false;
  for (const auto& p : parts_) {
    numeric |= p.kind == Kind::kNumber || p.kind == Kind::kDate;
    length_ += p.length;
  }
  if (numeric) {
    // A number or a date only stands alone: "+" of numbers is arithmetic.
    if (parts_.size() != 1) return false;
    // A binary key is always 8 bytes, whatever the field's width: a 12-byte N field still gives an
    // 8-byte key.
    binary_ = true;
    length_ = 8;
  }
  // A character key's length is the sum of its parts' widths and must lie between 1 and
  // kMaxKeyLength.
  return length_ >= 1 && length_ <= kMaxKeyLength;
}

// The part offsets come from the layout, so image must be a whole record image. Character parts
// are copied in order, and only the kUpperText ranges are upper-cased; every other part keeps its
// stored case.
std::string KeyExpression::evaluate(const char* image) const {
  if (binary_) {
    const Part& p = parts_.front();
    // A blank or malformed date gives julian day 0. That key sorts before every valid date,
    // because valid dates give positive day numbers.
    if (p.kind == Kind::kDate) return numberKey(double(julianDay(image + p.offset)));
    return numberKey(parseNumber(image + p.offset, p.length));
  }
  std::string key;
  key.reserve(length_);
  for (const auto& p : parts_) {
    size_t at = key.size();
    key.append(image + p.offset, p.length);
    if (p.kind == Kind::kUpperText)
      for (size_t i = at; i < key.size(); ++i) key[i] = platform::asciiUpper(key[i]);
  }
  return key;
}

// When the text does not compile, it is read with its blanks removed as a single field name. A
// non-character field pads with 0x00; anything else, an unknown name included, pads with a blank.
char KeyExpression::padFor(const std::string& text, const std::vector<FieldLayout>& layout) {
  KeyExpression expr;
  if (expr.compile(text, layout)) return expr.pad();
  std::string word;
  for (char c : text)
    if (c != ' ') word += c;
  const FieldLayout* f = findField(layout, platform::asciiUpper(word));
  return f && f->type != 'C' ? '\0' : ' ';
}

// Example: 1.0 has bits 0x3FF0000000000000, and flipping the sign bit gives 0xBFF0000000000000.
// -1.0 (0xBFF0000000000000) inverts to 0x400FFFFFFFFFFFFF, so -1 sorts below 1. The bytes are
// written most significant first.
std::string numberKey(double value) {
  if (value == 0) value = 0;  // -0 sorts with 0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits >> 63) ? ~bits : bits ^ (uint64_t(1) << 63);
  std::string key(8, '\0');
  for (size_t i = 0; i < 8; ++i) key[i] = char((bits >> (56 - 8 * i)) & 0xFF);
  return key;
}

// Any byte that is not a digit gives 0, so a blank date is 0. A month outside 1..12 or a day
// outside 1..31 also gives 0.
long julianDay(const char* yyyymmdd) {
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (yyyymmdd[i] < '0' || yyyymmdd[i] > '9') return 0;
    v[i] = yyyymmdd[i] - '0';
  }
  long y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  long m = v[4] * 10 + v[5];
  long d = v[6] * 10 + v[7];
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  // Gregorian calendar to julian day number (Fliegel and Van Flandern).
  long a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  // Worked example for 20000101: a=1, yy=6799, mm=10, so 1 + 306 + 2481635 + 1699 - 67 + 16 -
  // 32045 = 2451545.
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

}  // namespace engine
