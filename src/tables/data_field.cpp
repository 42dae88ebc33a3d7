/*
 * Carries out DataField's conversions on the engine field it is aimed at. Every accessor first
 * asks engineField for that field and answers 0, NUL or null when none is aimed. Dates are rebuilt
 * from the eight stored CCYYMMDD characters, and logicals are written as one byte, "Y" or "N".
 * Other values go through FieldValue's text and integer routines. copyValue picks the conversion
 * by this field's type, not the source's.
 */
#include "tables/data_field.h"

#include <algorithm>
#include <cstring>

#include "errors/message_error.h"
#include "platform/ascii.h"
#include "tables/database_engine.h"
#include "tables/field_text.h"

namespace {

bool readsTrue(char c) {
  char upper = platform::asciiUpper(c);
  return upper == 'Y' || upper == 'T';
}

void stripBlanks(std::string& text, int stripMode) {
  // On an all-blank text find_first_not_of gives npos; clamping it to the size empties the text.
  if (stripMode & 1) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  if (stripMode & 2) {
    size_t last = text.find_last_not_of(' ');
    // An all-blank text has no last non-blank, so everything is erased.
    text.erase(last == std::string::npos ? 0 : last + 1);
  }
}

// The eight characters of a date field; a field declared narrower (only a
// damaged or foreign file has one) reads as if blank-padded.
std::string dateChars(const DataField& field) {
  std::string stored(8, ' ');
  const char* p = field.pointer();
  size_t n = std::min<size_t>(field.length(), 8);
  if (p != nullptr && n > 0) std::memcpy(stored.data(), p, n);
  return stored;
}

}  // namespace

long DataField::intValue() const {
  return FieldValue::intValue();
}

void DataField::changed() {
  if (engineField(*this) != nullptr) engineField(*this)->table().changed();
}

int DataField::decimals() const {
  return engineField(*this) == nullptr ? 0 : static_cast<int>(engineField(*this)->decimals());
}

size_t DataField::length() const {
  return engineField(*this) == nullptr ? 0 : engineField(*this)->length();
}

char* DataField::pointer() const {
  return engineField(*this) == nullptr ? nullptr : engineField(*this)->ptr();
}

const char* DataField::text() const {
  return FieldValue::text();
}

// The width is fixed by the table's structure, so this always refuses with -1.
int DataField::setLength(size_t) {
  return -1;
}

char DataField::type() const {
  if (engineField(*this) == nullptr) return '\0';
  char letter = engineField(*this)->type();
  // A float field is reported as "N", so callers treat both kinds as numbers.
  return letter == 'F' ? 'N' : letter;
}

void DataField::assign(const char* text) {
  if (text == nullptr) {
    store(text);
    return;
  }
  assign(std::string(text));
}

void DataField::assign(const std::string& text) {
  // Only a date field given with "/" or "-" as its third character is rearranged; anything else, a
  // CCYYMMDD date included, is stored as given.
  if (type() != 'D' || text.size() < 3 || (text[2] != '/' && text[2] != '-')) {
    storeBytes(text);
    return;
  }
  // Characters a short text lacks count as blanks.
  auto at = [&text](size_t i) { return i < text.size() ? text[i] : ' '; };
  // "03/15/94" becomes "19940315": the century is always 19, then the year, month and day taken
  // from places 6, 0 and 3.
  const char date[8] = {'1', '9', at(6), at(7), at(0), at(1), at(3), at(4)};
  storeBytes(std::string_view(date, sizeof date));
}

void DataField::store(const char* text) {
  if (text == nullptr) throw DatabaseError("Tried to assign a NULL pointer to DataField");
  storeBytes(text);
}

void DataField::store(const std::string& text) {
  storeBytes(text);
}

void DataField::storeBytes(std::string_view text) {
  assignBytes(text.data(), text.size());
}

void DataField::get(std::string& into, int stripMode) const {
  if (type() == 'D') {
    std::string stored = dateChars(*this);
    // "19940315" reads as "03/15/94": month, day, then the year without its century.
    into = stored.substr(4, 2) + "/" + stored.substr(6, 2) + "/" + stored.substr(2, 2);
    return;
  }
  into = text();
  stripBlanks(into, stripMode);
}

long DataField::toInt() const {
  // A logical whose first character is "Y" or "T", in either case, gives 1; anything else gives 0.
  if (type() == 'L') return readsTrue(firstChar()) ? 1 : 0;
  return intValue();
}

void DataField::assignInt(long value) {
  if (type() == 'L') {
    assignBytes(value != 0 ? "Y" : "N", 1);
  } else {
    assignLong(value);
  }
}

Date DataField::toDate() const {
  if (type() != 'D') throw MessageError("Cannot convert field type to RWDate");
  std::string stored = dateChars(*this);
  long year = readInteger(stored.data(), 4);
  long month = readInteger(stored.data() + 4, 2);
  long day = readInteger(stored.data() + 6, 2);
  // A negative part can only come from a damaged value; it makes the date invalid.
  auto part = [](long value) { return value < 0 ? 0u : static_cast<unsigned>(value); };
  // Date takes day, month, year in that order; a blank field's parts make the invalid Date.
  return Date(part(day), part(month), static_cast<int>(year));
}

void DataField::copyValue(const DataField& source) {
  switch (type()) {
    case 'C':
    case 'D':
      assign(source.text());
      break;
    case 'L':
      // A logical target takes "Y" only when the source's first character reads true.
      assignBytes(readsTrue(source.firstChar()) ? "Y" : "N", 1);
      break;
    case 'N': {
      long value =
          source.type() == 'L' ? (readsTrue(source.firstChar()) ? 1 : 0) : source.intValue();
      assignLong(value);
      break;
    }
    // Any other type, such as a memo, takes nothing over.
    default:
      break;
  }
}
