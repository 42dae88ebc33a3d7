#pragma once
// The one table-engine context of the program. It exists before main runs
// (engine defaults, except that a failed open is quiet and create may
// overwrite an existing file) and is torn down after main returns, which
// closes every table still open and writes its changes.

#include "tables/engine/engine.h"

// The context every Database of the program is built with.
engine::Context* tableContext();

// Replaces the context tableContext hands out; the program's own context
// stays alive. Passing none brings the program's own context back.
void setTableContext(engine::Context* context);
