#pragma once
// A small table in a scratch directory and a browse menu over it that
// writes each record as its NAME and counts the rows it paints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_dir.h"
#include "tables/database.h"
#include "tables/database_engine.h"
#include "terminal/memory_device.h"
#include "widgets/browse_menu.h"

class TestMenu : public BrowseMenu {
 public:
  using BrowseMenu::BrowseMenu;
  void paintRow() override {
    screen_.write("  " + std::string(table->field("NAME").text()));
    ++rowsPainted;
  }
  bool handleKey(int32_t key) override {
    keysHandled.push_back(key);
    return key == KeyEsc;
  }
  int rowsPainted = 0;
  std::vector<int32_t> keysHandled;
};

class MenuTable {
 public:
  explicit MenuTable(int records) {
    dir_.enter();
    ctx_.errOpen = ctx_.errFieldName = ctx_.errCreate = ctx_.errSkip = false;
    ctx_.safety = false;
    db.addField("NAME", 'C', 10);
    db.create();
    for (int i = 1; i <= records; ++i) {
      db.appendBlank();
      db.field("NAME").assign("Record " + std::to_string(i));
    }
    db.flush();
  }
  ~MenuTable() { ctx_.closeAll(); }

 private:
  ScratchDir dir_;
  TableContext ctx_;

 public:
  Database db{"MENU.DBF", &ctx_};
};
