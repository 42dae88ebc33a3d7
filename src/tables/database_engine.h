#pragma once
// The engine table a Database has open, for the tables layer and its tests:
// the layers above work through Database alone (scripts/check_layers.py
// keeps this header out of their reach).

#include "tables/database.h"

struct DatabaseEngine {
  static engine::Table* table(const Database& db) { return db.handle; }
};

// None while the table is closed.
inline engine::Table* engineTable(const Database& db) {
  return DatabaseEngine::table(db);
}
