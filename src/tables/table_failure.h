#pragma once
// A failure of a table operation as the program shows it: what the table
// engine met (its error number and kind, the file as the program names it,
// errno, the engine's detail) and the report made of it, the same lines
// wherever it is shown: on the console, in a window, in the batch check's
// output.

#include <string>
#include <vector>

#include "errors/message_error.h"

class TableFailure {
 public:
  // What the report names beside the engine's words: the file ("File Name:"
  // and its name), nothing (a field the table lacks, a skip without a
  // current record: the detail says it), or the sort ("Sorting").
  enum class Subject { kFile, kNothing, kSorting };

  TableFailure(int number, DatabaseError::Kind kind, std::string file, int systemError,
               std::string detail, Subject subject = Subject::kFile)
      : number_(number),
        systemError_(systemError),
        kind_(kind),
        subject_(subject),
        file_(std::move(file)),
        detail_(std::move(detail)) {}

  int number() const { return number_; }  // the engine's error number (positive)
  DatabaseError::Kind kind() const { return kind_; }
  // The file concerned by its DOS name, upper case ("CTL\_CDNDX.FPT").
  const std::string& file() const { return file_; }
  int systemError() const { return systemError_; }
  const std::string& detail() const { return detail_; }

  // The engine's words for the number ("Table File is Damaged"); "" for a
  // number it has none for.
  std::string text() const;
  // The report: "Error Number" and the number negated, right-aligned in six
  // columns; the engine's words; "File Name:" and the file, or "Sorting";
  // then the detail when there is one.
  std::vector<std::string> lines() const;
  // The cause a DatabaseError carries: the engine's words, and what the
  // report adds beside the file ("Sorting", the detail).
  DatabaseError::Cause cause(bool reported) const;

 private:
  int number_;
  int systemError_;
  DatabaseError::Kind kind_;
  Subject subject_;
  std::string file_;
  std::string detail_;
};
