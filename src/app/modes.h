#pragma once
// The two modes of the program, run by the start-up inside its error handler.

// The batch check ("/C"): every drive and changer disc verified or indexed.
void runBatchMode();

// The configuration screens over the changer table.
void runConfigurationMode();
