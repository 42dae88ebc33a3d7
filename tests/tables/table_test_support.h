#pragma once
// Shared by the table tests: a scratch working directory with a table
// context of its own (its reports kept, nothing printed), and a Database
// that shows its protected work areas.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tables/database.h"
#include "tables/database_engine.h"
#include "tables/engine/engine.h"

struct TestDatabase : Database {
  using Database::Database;
  // The engine's side: the lists for create, the sort's state.
  Database::Engine& engine() { return DatabaseEngine::of(*this); }
};

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("cdindex-") + info->test_suite_name() + "-" + info->name() +
                       "-" + std::to_string(std::random_device{}());
    for (char& c : leaf)
      if (c == '/') c = '_';  // parameterised test names hold a slash
    dir_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    // Nothing may wait for a key in a test run: the reports are kept.
    ctx.safety = false;
    ctx.errOpen = false;
    ctx.reportHook = [this](const TableFailure& failure) { reports.push_back(failure.lines()); };
  }
  void TearDown() override {
    ctx.closeAll();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  // Creates the table with the fields, one record per row (values given in
  // field order, through DataField::assign or MemoField::assign), and
  // leaves it open.
  void makeTable(Database& db, const std::vector<engine::FieldSpec>& fields,
                 const std::vector<std::vector<std::string>>& rows = {}) {
    for (const auto& f : fields) db.addField(f.name, f.type, f.length, f.decimals);
    db.create();
    for (const auto& row : rows) {
      db.appendBlank();
      for (size_t i = 0; i < row.size() && i < fields.size(); ++i) {
        if (fields[i].type == 'M') {
          db.memo(fields[i].name).assign(row[i]);
        } else {
          db.field(fields[i].name).assign(row[i]);
        }
      }
    }
    db.flush();
  }

  // The raw value of one field in every record, in record-number order.
  static std::vector<std::string> column(Database& db, const std::string& name) {
    std::vector<std::string> values;
    for (long r = 1; r <= db.recordCount(); ++r) {
      db.go(r);
      values.push_back(db.field(name).text());
    }
    return values;
  }

  // The lines of each report made through ctx.
  std::vector<std::vector<std::string>> reports;
  TableContext ctx;
  std::filesystem::path dir_;
  std::filesystem::path home_;
};
