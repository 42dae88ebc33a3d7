// Database as a cursor: the record moves and changes the upper layers make,
// each turning the engine's return code into a DatabaseError.

#include "errors/message_error.h"
#include "tables/database.h"
#include "tables/database_engine.h"

namespace {

engine::Table& openTable(engine::Table* table) {
  if (table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  return *table;
}

}  // namespace

void Database::top() {
  if (openTable(engine_->table).top() < 0) fail(" cannot be read.");
}

void Database::bottom() {
  if (openTable(engine_->table).bottom() < 0) fail(" cannot be read.");
}

bool Database::skip(long n) {
  int result = openTable(engine_->table).skip(n);
  if (result < 0) fail(" cannot be read.");
  return result == engine::kOk;
}

void Database::go(long recordNumber) {
  if (openTable(engine_->table).go(recordNumber) < 0) fail(" cannot be read.");
}

bool Database::endOfTable() const {
  return openTable(engine_->table).eof();
}

long Database::recordNumber() const {
  return openTable(engine_->table).recNo();
}

long Database::recordCount() {
  long count = openTable(engine_->table).recCount();
  if (count < 0) fail(" cannot be read.");
  return count;
}

void Database::startAppend() {
  if (openTable(engine_->table).appendStart(0) != engine::kOk) fail(" cannot be written.");
  engine_->table->blank();
}

void Database::append() {
  if (openTable(engine_->table).append() != engine::kOk) fail(" cannot be written.");
}

void Database::appendBlank() {
  if (openTable(engine_->table).appendBlank() != engine::kOk) fail(" cannot be written.");
}

void Database::deleteRecord() {
  openTable(engine_->table).deleteRecord();
  if (engine_->table->status().reported()) fail(" cannot be written.");
}

void Database::recall() {
  openTable(engine_->table).recall();
  if (engine_->table->status().reported()) fail(" cannot be written.");
}

bool Database::readFailed() const {
  return engine_->table != nullptr && engine_->table->status().reported();
}

bool Database::isDeleted() const {
  return openTable(engine_->table).deleted();
}

void Database::pack() {
  if (openTable(engine_->table).pack() != engine::kOk) fail(" cannot be written.");
}

void Database::flush() {
  if (openTable(engine_->table).flush() != engine::kOk) fail(" cannot be written.");
}

Database::SeekResult Database::seek(const std::string& key) {
  int result = openTable(engine_->table).seek(key);
  if (result < 0) fail(" cannot be read.");
  if (result == 0) return SeekResult::Found;
  if (result == 2) return SeekResult::After;
  return SeekResult::End;
}
