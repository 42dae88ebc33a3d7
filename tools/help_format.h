#pragma once
// A tool's --help, made from what the tool declares on its CLI::App, so an
// option's names, value name and description are written in one place:
//
//   usage: <the synopsis, one form a line>
//   <the app's description>
//     <names> <value name>  <description, from the column on; a line break
//                            in it continues at the column>
//   <the app's footer>
//
// An option's value name is its option_text (CLI11's type name is not
// used: it is part of CLI11's own messages, "1 required TEXT missing").
// Options are listed in the order declared, positionals among them; one
// declared without a description (an operand the synopsis names) is not
// listed. Options next to each other that share one description share its
// line, their names joined by ", " (--csv, --json).

#include <CLI/CLI.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace command_line {

class HelpFormat : public CLI::Formatter {
 public:
  // synopsis: the forms of the command line, one a line, without "usage: ";
  // column: where descriptions begin, counted from the line's start.
  HelpFormat(std::string synopsis, std::size_t column) : synopsis_(std::move(synopsis)) {
    column_width(column);
  }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string text = "usage: " + indented(synopsis_, "       ") + "\n";
    if (!app->get_description().empty()) text += app->get_description() + "\n";
    std::vector<const CLI::Option*> options = app->get_options();
    for (size_t i = 0; i < options.size(); ++i) {
      const std::string& description = options[i]->get_description();
      if (description.empty()) continue;
      std::string names = namesOf(*options[i]);
      while (i + 1 < options.size() && options[i + 1]->get_description() == description)
        names += ", " + namesOf(*options[++i]);
      if (!options[i]->get_option_text().empty()) names += " " + options[i]->get_option_text();
      text += entry(names, description);
    }
    if (!app->get_footer().empty()) text += app->get_footer() + "\n";
    return text;
  }

 private:
  // Each line after the first begins with the prefix.
  static std::string indented(const std::string& text, const std::string& prefix) {
    std::string result;
    for (char c : text) {
      result += c;
      if (c == '\n') result += prefix;
    }
    return result;
  }

  static std::string namesOf(const CLI::Option& option) {
    if (option.get_positional()) return option.get_name();
    std::string names;
    for (const std::string& name : option.get_snames())
      names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames())
      names += (names.empty() ? "--" : ", --") + name;
    return names;
  }

  // "  names", the description from the column on (on a line of its own
  // when the names reach the column).
  std::string entry(const std::string& names, const std::string& description) const {
    const std::string margin(get_column_width(), ' ');
    std::string line = "  " + names;
    line += line.size() + 2 <= margin.size() ? margin.substr(line.size()) : "\n" + margin;
    return line + indented(description, margin) + "\n";
  }

  std::string synopsis_;
};

// Gives the app the tool's --help layout.
inline void describeUsage(CLI::App& app, std::string synopsis, std::size_t column) {
  app.formatter(std::make_shared<HelpFormat>(std::move(synopsis), column));
}

}  // namespace command_line
