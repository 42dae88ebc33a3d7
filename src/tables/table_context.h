#pragma once
// The table context: how the tables of a program show their failures. The
// table engine shows nothing (every operation hands its caller a status);
// the tables layer reports a failure through the context of its Database
// before raising its DatabaseError: a failed open quietly (the table object
// raises its own " cannot be opened."), every other failure reported, unless
// the context's switches say otherwise. The report goes to the context's
// hook (the batch check's lines, a window over the screens, a tool's own
// line), or by default to the console report: the lines on standard output
// and, on a terminal's screen, "Press a key ..." and one key.
//
// The program's own context exists before main runs (everything reported
// but a failed open; create may overwrite an existing file) and is torn
// down after main returns, which closes every table a Database left open
// and writes its changes. A context is set up before its tables are used:
// its switches and hook are then only read, and tables of one context may be
// worked on by several threads at once (each table by one at a time).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/table_failure.h"

// Where a context's reports go.
using TableReport = std::function<void(const TableFailure& failure)>;

class TableContext {
 public:
  // The engine's defaults: everything reported, create refuses to overwrite.
  TableContext();
  // Closes the tables Databases left open, writing their changes.
  ~TableContext();
  TableContext(const TableContext&) = delete;
  TableContext& operator=(const TableContext&) = delete;

  // Switches: whether a failed open, a failed create, a field name the table
  // lacks and a skip without a current record are reported (every other
  // failure always is), and whether create refuses to overwrite.
  bool errOpen = true;
  bool errCreate = true;
  bool errFieldName = true;
  bool errSkip = true;
  bool safety = true;
  // Where reports go; empty: the console report.
  TableReport reportHook;

  // Whether a failure of the engine's error number is reported.
  bool reports(int number) const;
  // Shows a failure: through the hook, else on the console.
  void report(const TableFailure& failure) const;

  // Closes every table left open, writing changes (a failure is reported).
  // Safe to call more than once.
  void closeAll();
  // How many tables Databases destroyed while open left here.
  size_t tablesLeftOpen() const;

  // Private to the tables layer: a destroyed Database's open table, kept
  // until closeAll.
  struct LeftOpen;
  LeftOpen& leftOpen() { return *leftOpen_; }

 private:
  std::unique_ptr<LeftOpen> leftOpen_;
};

// The context every Database of the program is built with.
TableContext* tableContext();

// A context of the caller's own, with the engine's defaults (everything
// reported, create refuses to overwrite); its tables are closed when it goes.
struct TableContextDeleter {
  void operator()(TableContext* context) const;
};
using OwnedTableContext = std::unique_ptr<TableContext, TableContextDeleter>;
OwnedTableContext newTableContext();

// Replaces the context tableContext hands out; the program's own context
// stays alive. Passing none brings the program's own context back.
void setTableContext(TableContext* context);

// Sends the reports of context to report, handing back where they went.
TableReport setTableReport(TableContext& context, TableReport report);

// Whether a table that cannot be opened is reported too (the program's own
// context: not, the table object raises its own error).
void reportFailedOpens(TableContext& context, bool report);

// Reports nothing that a caller raises its own error for: a failed open or
// create, an unknown field name, a skip without a current record.
void reportNothingQuiet(TableContext& context);

// Whether create may overwrite an existing file.
void setOverwrite(TableContext& context, bool overwrite);

// The console report: "\r\n\r\n" and the lines each after a "\r\n" but the
// first, on standard output; then, on a terminal's screen only, "\r\nPress a
// key ..." and one key. Written to a log or a pipe, or by a tool without a
// screen, it never waits, as nobody would know to press one.
void consoleReport(const std::vector<std::string>& lines);
