#pragma once
// The engine behind the tables layer's objects, for the tables layer and its
// tests: the layers above work through Database, DataField, MemoField,
// TableScan and table_context.h alone, and scripts/check_layers.py keeps this
// header out of their reach.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "tables/data_field.h"
#include "tables/database.h"
#include "tables/engine/engine.h"
#include "tables/memo_field.h"
#include "tables/table_context.h"
#include "tables/table_failure.h"

// What a Database keeps of the engine.
struct Database::Engine {
  struct SortState {
    engine::Sorter sorter;
    void* key = nullptr;
    void* data = nullptr;
    long recordNumber = 0;
    // Beyond this many bytes of items the sorter goes to a temporary file.
    size_t memoryBound = 16u << 20;
  };

  explicit Engine(TableContext& tables) : context(tables) {}

  TableContext& context;
  // Set while the table is open; the engine's operations take it.
  std::unique_ptr<engine::Table> table;
  // The table's DOS name as its reports show it (upper case, ".DBF" added
  // to a last part without extension), set by open and create.
  std::string reportName;
  // How it was opened: a lock that finds the file packed by another program
  // opens the new file the same way.
  TableOptions options;
  std::unique_ptr<std::vector<engine::FieldSpec>> fieldList;
  std::unique_ptr<std::vector<engine::TagSpec>> tagList;
  SortState sortState;
};

// The tables Databases left open in a context (its LeftOpen).
struct TableContext::LeftOpen {
  std::mutex mutex;
  std::vector<std::unique_ptr<Database::Engine>> tables;
};

// The DOS name reports give a table known by fileName: upper case, with
// ".DBF" when the last part of the path has no extension.
std::string reportNameOf(const std::string& fileName);

// A failure of the engine as the tables layer shows it: its file named by
// the DOS name of the table's part (reportName for the table itself).
TableFailure tableFailure(const std::string& reportName, const engine::Status& status,
                          TableFailure::Subject subject = TableFailure::Subject::kFile);

// Reports the failure through context unless its switch is off or it
// repeats a failure reported before; whether it was reported.
bool reportFailure(const TableContext& context, const engine::Status& status,
                   const TableFailure& failure);

// Reports the failure as reportFailure does and raises "<fileName><what>" as
// a DatabaseError of the kind status says, with the engine's words.
[[noreturn]] void failTable(const Database& db, const engine::Status& status, const char* what,
                            TableFailure::Subject subject = TableFailure::Subject::kFile);

// The named field of table; asking for one it lacks is a failure reported
// as above (naming the field alone) and raised as "<name>: Invalid Field.".
engine::Field* namedField(const Database& db, engine::Table& table, const std::string& name);

// Closes the engine's table (close's failure reported as above); ok or why not.
engine::Status closeTable(Database::Engine& engine);

struct DatabaseEngine {
  static Database::Engine& of(Database& db) { return *db.engine_; }
  static const Database::Engine& of(const Database& db) { return *db.engine_; }
};

// The engine table a Database has open; none while it is closed.
inline engine::Table* engineTable(const Database& db) {
  return DatabaseEngine::of(db).table.get();
}

// Aims the tables layer's field objects at the engine's fields.
struct FieldEngine {
  static engine::Field* field(const DataField& f) { return static_cast<engine::Field*>(f.field_); }
  static engine::Field* field(const MemoField& f) { return static_cast<engine::Field*>(f.field_); }
  static void aim(DataField& f, engine::Field* field) { f.field_ = field; }
  static void aim(MemoField& f, engine::Field* field, const Database* table) {
    f.field_ = field;
    f.table_ = table;
  }
  static const Database* table(const MemoField& f) { return f.table_; }
};

// The engine's field a DataField or MemoField is aimed at; none when it is not.
inline engine::Field* engineField(const DataField& f) {
  return FieldEngine::field(f);
}
inline engine::Field* engineField(const MemoField& f) {
  return FieldEngine::field(f);
}
