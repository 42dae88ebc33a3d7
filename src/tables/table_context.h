#pragma once
// The table context: what the tables of one program share, its error
// report above all. The program's own exists before main runs (engine
// defaults, except that a failed open is quiet and create may overwrite an
// existing file) and is torn down after main returns, which closes every
// table still open and writes its changes. The layers above hold a context
// by pointer only; what is inside is the tables layer's.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TableContext;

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

// Where a context's error reports go: the report's lines ("Error Number
// -210", the engine's text for the number, the context texts). An empty
// hook means the console report.
using TableReport = std::function<void(const std::vector<std::string>& lines)>;
// Sends the reports of context to report, handing back where they went.
TableReport setTableReport(TableContext& context, TableReport report);

// Whether a table that cannot be opened is reported through the hook too
// (the program's own context: not, the table object raises its own error).
void reportFailedOpens(TableContext& context, bool report);

// Reports nothing that a caller raises its own error for: a failed open or
// create, an unknown field name, a skip without a current record.
void reportNothingQuiet(TableContext& context);

// Whether create may overwrite an existing file.
void setOverwrite(TableContext& context, bool overwrite);
