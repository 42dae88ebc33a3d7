#pragma once
// The batch check's part in keeping the search index (src/search) current.

#include "app/check_output.h"

// Adds the file lists new since the last update (the one just written) to
// the search index. A failure is a warning line in the run's output, never
// the drive's failure: the searches read lists the index lacks in full.
void addToSearchIndex(CheckOutput& output);
