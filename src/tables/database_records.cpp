// The record-moving operations of Database: locate, insertBlank,
// removeRecord. A move that the engine refuses midway stops with a
// DatabaseError; records are always copied ahead of the one they overwrite,
// so a stop leaves one record twice rather than losing one.

#include <cctype>
#include <cstring>
#include <string>

#include "support/message_error.h"
#include "tables/database.h"
#include "tables/record_order.h"

namespace {

bool sameText(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool Database::locate(const std::string& fieldName, const std::string& text, bool ignoreCase) {
  DataField& value = field(fieldName);
  std::string current;
  while (handle->recNo() > 0 && !handle->eof()) {
    value.get(current, 3);
    if (sameText(current, text, ignoreCase)) return false;
    if (handle->skip(1) != engine::kOk) break;
  }
  // The engine's end of table is also where a read error stops it: a table
  // not read to its end must not pass for one without the text.
  if (context->errorCode < 0) fail(" cannot be read.");
  return true;
}

void Database::insertBlank() {
  if (handle == nullptr) throw DatabaseError("Attempt to access invalid database.");
  RecordOrder byNumber(*handle);
  long position = handle->recNo();
  if (handle->appendBlank() != engine::kOk) fail(" cannot be written.");
  if (position < 1) return;  // no current record: the blank one at the end is the insertion
  const unsigned width = handle->recWidth();
  std::string copy;
  auto step = [this](long n) {
    if (handle->skip(n) != engine::kOk) fail(" cannot be written.");
  };
  while (handle->recNo() > position) {
    step(-1);
    copy.assign(handle->record(), width);
    step(1);
    std::memcpy(handle->record(), copy.data(), width);
    handle->changed();
    step(-1);
  }
  handle->blank();
}

void Database::removeRecord() {
  if (handle == nullptr) throw DatabaseError("Attempt to access invalid database.");
  RecordOrder byNumber(*handle);
  long position = handle->recNo();
  if (position < 1 || position > handle->recCount()) return;
  const unsigned width = handle->recWidth();
  std::string copy;
  int moved = handle->skip(1);
  while (moved == engine::kOk && !handle->eof()) {
    copy.assign(handle->record(), width);
    if (handle->skip(-1) != engine::kOk) fail(" cannot be written.");
    std::memcpy(handle->record(), copy.data(), width);
    handle->changed();
    moved = handle->skip(2);
  }
  if (moved < 0) fail(" cannot be written.");
  if (handle->go(handle->recCount()) != engine::kOk) fail(" cannot be written.");
  handle->blank();
  handle->deleteRecord();
  if (handle->go(position) != engine::kOk) fail(" cannot be written.");
}
