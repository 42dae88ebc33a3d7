/*
 * Carries MemoField's operations to the engine field it is aimed at, which engineField finds; a
 * null field means not aimed, and most methods then give a neutral result (0, null, "", false, -1,
 * an empty string) or do nothing. The text is reached through memoText, which gets the engine's
 * string for the current record. Writes go into that string and then call changed, so the record
 * is marked for writing. A status that is not ok goes to failTable with the field's table and "
 * cannot be read.".
 */
#include "tables/memo_field.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "errors/message_error.h"
#include "tables/database_engine.h"

// The engine hands back a pointer to its own string, so callers write into the memo in place
// rather than into a copy.
std::string* MemoField::memoText() const {
  engine::Field* field = engineField(*this);
  if (field == nullptr) return nullptr;
  std::string* text = nullptr;
  engine::Status status = field->memoText(text);
  if (!status.ok()) failTable(*FieldEngine::table(*this), status, " cannot be read.");
  return text;
}

long MemoField::intValue() const {
  return FieldValue::intValue();
}

void MemoField::changed() {
  engine::Field* field = engineField(*this);
  if (field == nullptr) return;
  engine::Status status = field->memoChanged();
  if (!status.ok()) failTable(*FieldEngine::table(*this), status, " cannot be read.");
}

int MemoField::decimals() const {
  // Not aimed reads as no decimals rather than as a failure.
  return engineField(*this) == nullptr ? 0 : static_cast<int>(engineField(*this)->decimals());
}

size_t MemoField::length() const {
  std::string* memo = memoText();
  return memo == nullptr ? 0 : memo->size();
}

char* MemoField::pointer() const {
  std::string* memo = memoText();
  return memo == nullptr ? nullptr : memo->data();
}

const char* MemoField::text() const {
  std::string* memo = memoText();
  return memo == nullptr ? "" : memo->c_str();
}

// On a 3-byte memo, setLength(5) pads it with two NUL bytes and length() then gives 5. Both
// allocation failures map to the engine's memory error, negated.
int MemoField::setLength(size_t length) {
  std::string* memo = memoText();
  if (memo == nullptr) return -1;
  try {
    memo->resize(length);
  } catch (const std::bad_alloc&) {
    return -engine::kErrMemory;
  } catch (const std::length_error&) {
    return -engine::kErrMemory;
  }
  // Only reached after a successful resize, so a failed one leaves the record unmarked.
  changed();
  return 0;
}

void MemoField::assign(const char* text) {
  // Checked before strlen, which cannot take a null pointer.
  if (text == nullptr) throw DatabaseError("Tried to assign a NULL pointer to MemoField");
  assignBytes(text, std::strlen(text));
}

void MemoField::assign(const std::string& text) {
  assignBytes(text.data(), text.size());
}

// The string is moved into the engine's string, not copied, so a long text stays held once.
void MemoField::assign(std::string&& text) {
  std::string* memo = memoText();
  if (memo == nullptr) return;
  *memo = std::move(text);
  changed();
}

// The engine fills the local string. When not aimed, the empty string comes back without any
// engine call.
std::string MemoField::take() {
  std::string text;
  engine::Field* field = engineField(*this);
  if (field == nullptr) return text;
  engine::Status status = field->memoTake(text);
  if (!status.ok()) failTable(*FieldEngine::table(*this), status, " cannot be read.");
  return text;
}

// The comparison is left to the engine's memoEquals, which reports the result through equal.
bool MemoField::equals(std::string_view text) const {
  engine::Field* field = engineField(*this);
  if (field == nullptr) return false;
  bool equal = false;
  engine::Status status = field->memoEquals(text, equal);
  if (!status.ok()) failTable(*FieldEngine::table(*this), status, " cannot be read.");
  return equal;
}
