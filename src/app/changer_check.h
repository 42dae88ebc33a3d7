#pragma once
// The batch check: every record of the changer table is loaded, identified,
// and reported verified or indexed; a failure is reported on the drive's
// line and the check goes on with the next record.

class ChangerTable;

void checkChangers(ChangerTable& changers);
