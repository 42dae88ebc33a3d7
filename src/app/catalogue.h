#pragma once
// The catalogue of discs: a disc's root listing leads to the name of its
// file-list table, a new disc gets the next catalogue number.

#include <optional>
#include <string>

// The file-list name (such as CD000042.DBF) of the disc whose root listing
// is given, appending a catalogue record for a new disc. A record holds the
// disc when its listing has the same lines, in any order (an image lists
// its root in the order of its records, a copy of the disc in a directory
// in the host's order). The root of a wide disc's listing runs to many
// megabytes: it is held once, lent to the new record's memo and given back
// once written. Raises DatabaseError from the table layer.
std::string findFileList(std::string& rootListing);

// The file-list name of the disc whose root listing is given, when the
// catalogue has it; nothing is written.
std::optional<std::string> lookUpFileList(const std::string& rootListing);

// Whether a catalogue record still names the file list for this root
// listing (a disc forgotten or read anew meanwhile has none).
bool catalogueHolds(const std::string& fileListName, const std::string& rootListing);

// "CD" + the number zero-padded to six digits + ".DBF".
std::string fileListNameFor(long number);

// True when name can only name a file inside the file-list directory: not
// empty, no separator, no drive, not "." or "..".
bool isPlainFileName(const std::string& name);
