/*
 * Turns an engine failure into the program's report lines and into the cause a DatabaseError
 * carries. The engine's words come from errorText, and an empty string stands in when it has none.
 */
#include "tables/table_failure.h"

#include <cstdio>

#include "tables/engine/engine.h"

std::string TableFailure::text() const {
  const char* words = engine::errorText(number_);
  return words != nullptr ? words : "";
}

std::vector<std::string> TableFailure::lines() const {
  // Error numbers are shown negative, as the engine has always shown them.
  char number[32];
  // Number 20 gives "Error Number   -20": the negated value, right-aligned in six columns.
  std::snprintf(number, sizeof number, "Error Number%6d", -number_);
  std::vector<std::string> lines{number};
  if (const char* words = engine::errorText(number_)) lines.emplace_back(words);
  if (subject_ == Subject::kFile) {
    lines.emplace_back("File Name:");
    lines.push_back(file_);
  } else if (subject_ == Subject::kSorting) {
    lines.emplace_back("Sorting");
  }
  if (!detail_.empty()) lines.push_back(detail_);
  return lines;
}

DatabaseError::Cause TableFailure::cause(bool reported) const {
  // With kSorting and the detail "disk full", added is "Sorting: disk full"; the file is left out.
  std::string added = subject_ == Subject::kSorting ? "Sorting" : "";
  if (!detail_.empty()) added += (added.empty() ? "" : ": ") + detail_;
  return {text(), added, systemError_, reported};
}
