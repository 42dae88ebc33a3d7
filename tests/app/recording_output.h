#pragma once
// The batch check's output kept as text, for a step run without a screen.

#include <string>
#include <string_view>

#include "app/check_output.h"

class RecordingOutput : public CheckOutput {
 public:
  void newLine() override { text += '\n'; }
  void write(std::string_view part) override { text += part; }

  std::string text;
};
