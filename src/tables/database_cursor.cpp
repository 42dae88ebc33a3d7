// Database as a cursor: the record moves and changes the upper layers make,
// each turning the engine's return code into a DatabaseError.

#include "support/message_error.h"
#include "tables/database.h"

namespace {

engine::Table& openTable(engine::Table* handle) {
  if (handle == nullptr) throw DatabaseError("Attempt to access invalid database.");
  return *handle;
}

}  // namespace

void Database::top() {
  if (openTable(handle).top() < 0) fail(" cannot be read.");
}

void Database::bottom() {
  if (openTable(handle).bottom() < 0) fail(" cannot be read.");
}

bool Database::skip(long n) {
  int result = openTable(handle).skip(n);
  if (result < 0) fail(" cannot be read.");
  return result == engine::kOk;
}

void Database::go(long recordNumber) {
  if (openTable(handle).go(recordNumber) < 0) fail(" cannot be read.");
}

bool Database::endOfTable() const {
  return openTable(handle).eof();
}

long Database::recordNumber() const {
  return openTable(handle).recNo();
}

long Database::recordCount() {
  long count = openTable(handle).recCount();
  if (count < 0) fail(" cannot be read.");
  return count;
}

void Database::startAppend() {
  if (openTable(handle).appendStart(0) != engine::kOk) fail(" cannot be written.");
  handle->blank();
}

void Database::append() {
  if (openTable(handle).append() != engine::kOk) fail(" cannot be written.");
}

void Database::appendBlank() {
  if (openTable(handle).appendBlank() != engine::kOk) fail(" cannot be written.");
}

void Database::deleteRecord() {
  openTable(handle).deleteRecord();
  if (context->errorCode < 0) fail(" cannot be written.");
}

void Database::recall() {
  openTable(handle).recall();
  if (context->errorCode < 0) fail(" cannot be written.");
}

bool Database::isDeleted() const {
  return openTable(handle).deleted();
}

void Database::pack() {
  if (openTable(handle).pack() != engine::kOk) fail(" cannot be written.");
}

void Database::flush() {
  if (openTable(handle).flush() != engine::kOk) fail(" cannot be written.");
}

Database::SeekResult Database::seek(const std::string& key) {
  int result = openTable(handle).seek(key);
  if (result < 0) fail(" cannot be read.");
  if (result == 0) return SeekResult::Found;
  if (result == 2) return SeekResult::After;
  return SeekResult::End;
}
