#pragma once
// Writing a disc's file list: one record per file (FILENAME, PATH, SIZE,
// DATE) in the order of a depth-first walk, with the index tag FILENAME.

#include <string>

class Database;

// Creates the file-list table at path (such as DISKINFO\CD000042.DBF) and
// fills it from the disc in the drive. The table and its index are built
// under temporary names and take their own names only once the walk is
// complete, so a failed or killed run never leaves a partial list behind.
void indexDisk(const std::string& path, char driveLetter);

// Appends the records of every file below directory (such as E:\DOCS\),
// writing an "Indexing " line for each directory entered.
void indexTree(const std::string& directory, Database& table);

// Removes the temporary file lists that runs which no longer exist left in
// the file-list directory.
void clearStaleFileLists();
