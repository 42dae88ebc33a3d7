// The record-moving operations of Database: locate, insertBlank,
// removeRecord. A move that the engine refuses midway stops with a
// DatabaseError; records are always copied ahead of the one they overwrite,
// so a stop leaves one record twice rather than losing one.

#include <cstring>
#include <string>

#include "errors/message_error.h"
#include "platform/ascii.h"
#include "tables/database.h"
#include "tables/database_engine.h"
#include "tables/record_order.h"

namespace {

bool sameText(const std::string& a, const std::string& b, bool ignoreCase) {
  return ignoreCase ? platform::equalIgnoringAsciiCase(a, b) : a == b;
}

}  // namespace

bool Database::locate(const std::string& fieldName, const std::string& text, bool ignoreCase) {
  DataField& value = field(fieldName);
  std::string current;
  while (engine_->table->recNo() > 0 && !engine_->table->eof()) {
    value.get(current, 3);
    if (sameText(current, text, ignoreCase)) return false;
    if (engine_->table->skip(1) != engine::kOk) break;
  }
  // The engine's end of table is also where a read error stops it: a table
  // not read to its end must not pass for one without the text.
  if (engine_->table->status().reported()) fail(" cannot be read.");
  return true;
}

void Database::insertBlank() {
  if (engine_->table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  RecordOrder byNumber(*engine_->table);
  long position = engine_->table->recNo();
  if (engine_->table->appendBlank() != engine::kOk) fail(" cannot be written.");
  if (position < 1) return;  // no current record: the blank one at the end is the insertion
  const unsigned width = engine_->table->recWidth();
  std::string copy;
  auto step = [this](long n) {
    if (engine_->table->skip(n) != engine::kOk) fail(" cannot be written.");
  };
  while (engine_->table->recNo() > position) {
    step(-1);
    copy.assign(engine_->table->record(), width);
    step(1);
    std::memcpy(engine_->table->record(), copy.data(), width);
    engine_->table->changed();
    step(-1);
  }
  engine_->table->blank();
}

void Database::removeRecord() {
  if (engine_->table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  RecordOrder byNumber(*engine_->table);
  long position = engine_->table->recNo();
  if (position < 1 || position > engine_->table->recCount()) return;
  const unsigned width = engine_->table->recWidth();
  std::string copy;
  int moved = engine_->table->skip(1);
  while (moved == engine::kOk && !engine_->table->eof()) {
    copy.assign(engine_->table->record(), width);
    if (engine_->table->skip(-1) != engine::kOk) fail(" cannot be written.");
    std::memcpy(engine_->table->record(), copy.data(), width);
    engine_->table->changed();
    moved = engine_->table->skip(2);
  }
  if (moved < 0) fail(" cannot be written.");
  if (engine_->table->go(engine_->table->recCount()) != engine::kOk) fail(" cannot be written.");
  engine_->table->blank();
  engine_->table->deleteRecord();
  if (engine_->table->go(position) != engine::kOk) fail(" cannot be written.");
}
