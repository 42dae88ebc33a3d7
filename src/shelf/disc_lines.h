#pragma once
// The batch check's lines for one disc, as the shelf commands keep them:
// the walk's "Indexing" lines and the check's "- verified." are dropped
// (the commands say what became of the disc in their own words), a
// directory that cannot be read and every warning are kept, one line each.

#include <string>
#include <string_view>
#include <vector>

#include "app/check_output.h"

class DiscLines : public CheckOutput {
 public:
  // drive: the letter the walk's lines name, taken off "Cannot read A:\X\".
  explicit DiscLines(char drive) : drive_(drive) {}

  void newLine() override;
  void write(std::string_view text) override;

  // The lines kept, in code page 437 as the check wrote them.
  std::vector<std::string> notes();
  // How many directories could not be read.
  int unreadable();
  void clear();

 private:
  void endLine();

  char drive_;
  std::string line_;
  std::vector<std::string> notes_;
  int unreadable_ = 0;
};
