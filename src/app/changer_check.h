#pragma once
// The batch check: every record of the changer table is loaded, identified,
// and reported verified or indexed; a failure is reported on the drive's
// line and the check goes on with the next record.

#include "app/check_output.h"

class ChangerTable;

// The whole check, its progress on the current screen.
void checkChangers(ChangerTable& changers);

// One drive's step: loads the disc (its tree and root listing), looks up
// or issues its file-list name, stores that name in the changer record, and
// indexes a disc that has no file list yet; what it does goes to output.
// Raises what a drive's failure raises (MessageError, Stopped, ...).
void checkOneDrive(ChangerTable& changers, char driveLetter, long diskNumber, CheckOutput& output);
