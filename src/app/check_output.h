#pragma once
// Where the batch check writes its progress ("Checking drive E ...",
// "Indexing E:\DOCS\", warnings): lines of text, handed to each step, so
// that a step can run without a screen.

#include <string_view>

class CheckOutput {
 public:
  virtual ~CheckOutput() = default;
  // Ends the current line; what follows starts the next.
  virtual void newLine() = 0;
  // Text on the current line, as it stands.
  virtual void write(std::string_view text) = 0;
  // Text on the current line; where lines have a fixed width, a text
  // longer than the rest of the row is continued on rows of its own.
  virtual void writeWrapped(std::string_view text) { write(text); }
};

// The check's output on the current screen: on a terminal's page a wrapped
// text longer than the row is continued on rows of its own (the page's own
// run-on would leave the cursor on the first row, and the next line would
// overwrite the rest); plain lines keep it whole.
class ScreenCheckOutput : public CheckOutput {
 public:
  void newLine() override;
  void write(std::string_view text) override;
  void writeWrapped(std::string_view text) override;
};
