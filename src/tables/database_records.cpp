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
  engine::Table& table = *engine_->table;
  std::string current;
  while (table.recNo() > 0 && !table.eof()) {
    value.get(current, 3);
    if (sameText(current, text, ignoreCase)) return false;
    // A table not read to its end must not pass for one without the text.
    if (engine::Status status = table.skip(1); !status.ok())
      failTable(*this, status, " cannot be read.");
  }
  return true;
}

void Database::insertBlank() {
  if (!engine_->table) throw DatabaseError("Attempt to access invalid database.");
  engine::Table& table = *engine_->table;
  RecordOrder byNumber(table);
  long position = table.recNo();
  if (engine::Status status = table.appendBlank(); !status.ok())
    failTable(*this, status, " cannot be written.");
  if (position < 1) return;  // no current record: the blank one at the end is the insertion
  const unsigned width = table.recWidth();
  std::string copy;
  auto step = [this, &table](long n) {
    engine::Status status = table.skip(n);
    if (!status.ok()) failTable(*this, status, " cannot be written.");
    // Within the records, by number: an end met here is a table changed
    // under this one.
    if (table.eof() || table.bof()) throw DatabaseError(fileName + " cannot be written.");
  };
  while (table.recNo() > position) {
    step(-1);
    copy.assign(table.record(), width);
    step(1);
    std::memcpy(table.record(), copy.data(), width);
    table.changed();
    step(-1);
  }
  table.blank();
}

void Database::removeRecord() {
  if (!engine_->table) throw DatabaseError("Attempt to access invalid database.");
  engine::Table& table = *engine_->table;
  RecordOrder byNumber(table);
  long position = table.recNo();
  if (position < 1 || position > table.recCount()) return;
  const unsigned width = table.recWidth();
  std::string copy;
  auto check = [this](const engine::Status& status) {
    if (!status.ok()) failTable(*this, status, " cannot be written.");
  };
  check(table.skip(1));
  while (!table.eof()) {
    copy.assign(table.record(), width);
    check(table.skip(-1));
    std::memcpy(table.record(), copy.data(), width);
    table.changed();
    check(table.skip(2));
  }
  check(table.go(table.recCount()));
  table.blank();
  table.deleteRecord();
  check(table.go(position));
}
