// Database as a cursor: the record moves and changes the upper layers make,
// each turning a failure the engine met into a DatabaseError.

#include "errors/message_error.h"
#include "tables/database.h"
#include "tables/database_engine.h"

namespace {

// Every cursor method starts here, so a closed table raises before any engine call is made.
engine::Table& openTable(const Database& db) {
  engine::Table* table = engineTable(db);
  if (table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  return *table;
}

// Raises "<file><what>" when the engine's operation failed.
void check(const Database& db, const engine::Status& status, const char* what) {
  // failTable reports the failure and never returns, while a good status falls through silently.
  if (!status.ok()) failTable(db, status, what);
}

}  // namespace

void Database::top() {
  check(*this, openTable(*this).top(), " cannot be read.");
}

void Database::bottom() {
  check(*this, openTable(*this).bottom(), " cannot be read.");
}

bool Database::skip(long n) {
  engine::Table& table = openTable(*this);
  check(*this, table.skip(n), " cannot be read.");
  // A move past either end still passes the check, and only the eof or bof flag tells the caller
  // it ran out.
  return !table.eof() && !table.bof();
}

void Database::go(long recordNumber) {
  check(*this, openTable(*this).go(recordNumber), " cannot be read.");
}

bool Database::endOfTable() const {
  // Raises only when the table is closed, because the engine's flag is returned with no status to
  // check.
  return openTable(*this).eof();
}

long Database::recordNumber() const {
  return openTable(*this).recNo();
}

long Database::recordCount() {
  return openTable(*this).recCount();
}

void Database::startAppend() {
  engine::Table& table = openTable(*this);
  check(*this, table.appendStart(), " cannot be written.");
  // Blanking follows a successful appendStart, and a refused one throws first, so blank never
  // runs.
  table.blank();
}

void Database::append() {
  check(*this, openTable(*this).append(), " cannot be written.");
}

void Database::appendBlank() {
  check(*this, openTable(*this).appendBlank(), " cannot be written.");
}

void Database::deleteRecord() {
  openTable(*this).deleteRecord();
}

void Database::recall() {
  openTable(*this).recall();
}

bool Database::isDeleted() const {
  return openTable(*this).deleted();
}

void Database::pack() {
  check(*this, openTable(*this).pack(), " cannot be written.");
}

void Database::flush() {
  check(*this, openTable(*this).flush(), " cannot be written.");
}

Database::SeekResult Database::seek(const std::string& key) {
  // Preset to kEnd, so a successful seek that sets no outcome reads as End.
  engine::SeekResult result = engine::SeekResult::kEnd;
  check(*this, openTable(*this).seek(key, result), " cannot be read.");
  // Maps the engine's outcome one to one, and kEnd and any other value fall through to End.
  switch (result) {
    case engine::SeekResult::kFound:
      return SeekResult::Found;
    case engine::SeekResult::kAfter:
      return SeekResult::After;
    case engine::SeekResult::kEnd:
      break;
  }
  return SeekResult::End;
}
