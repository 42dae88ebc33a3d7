#pragma once
// Loading a changer disc and reading the root listing that identifies a disc.

#include <memory>
#include <string>

#include "drives/drive_tree.h"

class ChangerTable;

// Puts the drive letter and disk number into the switch command and runs it
// through the command interpreter. Raises MessageError when the command
// lacks "%DRIVE%" or "%DISKNUM%".
void switchDisc(const ChangerTable& changers, char driveLetter, long diskNumber);

// A disc loaded in a drive: its tree, standing in its root, for the walk,
// and the listing of its root that identifies it: one line per entry, name,
// size (files only), date, time, CR LF.
struct LoadedDisc {
  std::unique_ptr<drives::DriveTree> tree;
  std::string rootListing;
};

// Loads the disc (disk number above 0; a drive whose mapping names each
// disc, such as a shelf of images, needs no switch command, and one runs
// only when configured), opens the drive's tree and lists its root. Raises
// "Cannot find " and the pattern when the root lists nothing, with the
// cause in parentheses when the drive cannot be read at all.
LoadedDisc loadDisc(const ChangerTable& changers, char driveLetter, long diskNumber);

// Appends the listing of the root the tree stands in to listing. Raises
// "Cannot find " and the pattern (such as E:\*.*), with the cause in
// parentheses, when the root cannot be listed whole.
void listRoot(drives::DriveTree& tree, const std::string& pattern, std::string& listing);

// The date and time texts of a root-listing line: MM/DD/YY for 1901 to
// 1999, MM/DD/YYYY otherwise; HH:MM:SS.
std::string listingDate(unsigned month, unsigned day, int year);
std::string listingTime(unsigned hour, unsigned minute, unsigned second);

// The drive letter as the shell must see it: itself when a letter or
// digit, else quoted so that it stays one plain word.
std::string shellWord(char driveLetter);
