#include "app/modes.h"

#include "support/message_error.h"

void runBatchMode() { throw MessageError("The batch check is not built yet."); }

void runConfigurationMode() { throw MessageError("The configuration screens are not built yet."); }
