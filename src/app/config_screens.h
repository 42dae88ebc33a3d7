#pragma once
// The first-drive dialog of the configuration: shown when the changer table
// is empty, it explains what the table is for, asks whether to add a drive
// now and, if so, asks for the drive letter and the disc number and appends
// the first record.

#include <cstdint>

#include "tables/database.h"
#include "widgets/message_window.h"

// The dialog over the open, empty changer table. Appends one record and
// returns true; answering N raises "No drives present." with the dialog left
// on the screen. Returns false, appending nothing, when a stop request or
// the end of the input cut the dialog short.
bool addFirstDrive(Database& changers);

// Writes the notice into the dialog and asks "Add disk now (Y/N)?": returns
// 'Y' or 'N' (whichever case was typed), or Esc when the question was cut
// short.
int32_t askAddDisk(MessageWindow& dialog);
