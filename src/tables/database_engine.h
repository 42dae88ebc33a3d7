#pragma once
// The engine behind the tables layer's objects, for the tables layer and its
// tests: the layers above work through Database, DataField, MemoField and
// table_context.h alone, and scripts/check_layers.py keeps this header out
// of their reach.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "tables/data_field.h"
#include "tables/database.h"
#include "tables/engine/engine.h"
#include "tables/memo_field.h"
#include "tables/table_context.h"

// A table context is the engine's: the layers above hold it by pointer only.
class TableContext : public engine::Context {};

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
  engine::Table* table = nullptr;
  // Why the last open, create or close failed (the open table keeps its own).
  engine::Status status;
  // How it was opened: a lock that finds the file packed by another program
  // opens the new file the same way.
  TableOptions options;
  std::unique_ptr<std::vector<engine::FieldSpec>> fieldList;
  std::unique_ptr<std::vector<engine::TagSpec>> tagList;
  SortState sortState;
};

// What a DatabaseError says of an engine error: its kind, as the layers
// above know it.
DatabaseError::Kind databaseErrorKind(const engine::Status& status);

// Raises "<fileName><what>" as a DatabaseError of the kind status says.
[[noreturn]] void failTable(const std::string& fileName, const engine::Status& status,
                            const char* what);

struct DatabaseEngine {
  static Database::Engine& of(Database& db) { return *db.engine_; }
  static const Database::Engine& of(const Database& db) { return *db.engine_; }
};

// The engine table a Database has open; none while it is closed.
inline engine::Table* engineTable(const Database& db) {
  return DatabaseEngine::of(db).table;
}

// Aims the tables layer's field objects at the engine's fields.
struct FieldEngine {
  static engine::Field* field(const DataField& f) { return static_cast<engine::Field*>(f.field_); }
  static engine::Field* field(const MemoField& f) { return static_cast<engine::Field*>(f.field_); }
  static void aim(DataField& f, engine::Field* field) { f.field_ = field; }
  static void aim(MemoField& f, engine::Field* field) { f.field_ = field; }
};

// The engine's field a DataField or MemoField is aimed at; none when it is not.
inline engine::Field* engineField(const DataField& f) {
  return FieldEngine::field(f);
}
inline engine::Field* engineField(const MemoField& f) {
  return FieldEngine::field(f);
}
