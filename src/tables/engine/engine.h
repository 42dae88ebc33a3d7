#pragma once
// The table engine's front door: dBASE tables (DBF) with FoxPro memo files
// (FPT) and FoxPro compact compound indexes (CDX), one Context per process
// and one Table object per open table. open, create and close make and end
// a table; the types they speak are in vocabulary.h, the record sorter in
// sorter.h. Nothing inside the engine includes this header but the files
// that implement it.
//
// Names passed to open and create are DOS-style paths relative to the
// working directory ("CTL\_MDC.DBF"); they are upper-cased, get ".DBF" when
// their last part has no extension, and are found on the host ignoring case.

#include <string_view>
#include <vector>

#include "tables/engine/sorter.h"
#include "tables/engine/vocabulary.h"

namespace engine {

// Opens a table; returns none on failure, and status (when given) says why
// (ok on success).
Table* open(Context& ctx, std::string_view name, const OpenOptions& options = {});
Table* open(Context& ctx, std::string_view name, const OpenOptions& options, Status& status);

// Creates a table (and its FPT when a field is a memo, and its production
// index when tags is given and not empty) and leaves it open with no current
// record (as open with options would). Returns none on failure, and status
// (when given) says why.
Table* create(Context& ctx, std::string_view name, const std::vector<FieldSpec>& fields,
              const std::vector<TagSpec>* tags, const OpenOptions& options = {});
Table* create(Context& ctx, std::string_view name, const std::vector<FieldSpec>& fields,
              const std::vector<TagSpec>* tags, const OpenOptions& options, Status& status);

// Writes a changed record, flushes and syncs what changed, releases locks
// and deletes the table. Returns 0, else the error's code (Status::code):
// close's own failure, or the error the table held. status (when given)
// says why. Passing none returns 0.
int close(Table* table);
int close(Table* table, Status& status);

}  // namespace engine
