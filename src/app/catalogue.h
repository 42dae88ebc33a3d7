#pragma once
// The catalogue of discs: a disc's root listing leads to the name of its
// file-list table, a new disc gets the next catalogue number.

#include <string>

// The file-list name (such as CD000042.DBF) of the disc whose root listing
// is given, appending a catalogue record for a new disc. The listing is
// taken over (the root of a wide disc's listing runs to many megabytes: it
// is held once, and goes with the catalogue record's memo). Raises
// DatabaseError from the table layer.
std::string findFileList(std::string rootListing);

// True when name can only name a file inside the file-list directory: not
// empty, no separator, no drive, not "." or "..".
bool isPlainFileName(const std::string& name);
