#pragma once
// What every tool does with its arguments: --help (or -h) prints the tool's
// usage, --version its name and version, and a wrong argument is one line on
// standard error naming it, with exit status 2; an argument the tool does
// not take (an unknown option) reads alike in every tool. The arguments themselves are
// parsed by CLI11; each tool declares its own options on a CLI::App, with
// the names, value names and descriptions its --help is made of
// (help_format.h).

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "help_format.h"
#include "platform/cp437.h"

namespace command_line {

// Text the user typed, for a terminal: UTF-8 kept, every control byte shown
// as the glyph the PC screen shows for it, and one line.
inline std::string typed(std::string_view text) {
  return platform::controlsAsGlyphs(text);
}

// The one line for a wrong argument; exit status 2.
inline int wrongArgument(const char* tool, const std::string& text) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", tool, typed(text).c_str(), tool);
  return 2;
}

// The arguments the app did not take, in the order given: the options
// among them when there are any (a value after an unknown option may have
// been taken for a name), else the others.
inline std::vector<std::string> notTaken(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> left = app.remaining();
  std::vector<std::string> options, others;
  bool afterDashes = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--" && !afterDashes) {
      afterDashes = true;
      continue;
    }
    auto found = std::find(left.begin(), left.end(), arg);
    if (found == left.end()) continue;
    left.erase(found);
    bool option = !afterDashes && arg.size() > 1 && arg[0] == '-';
    (option ? options : others).push_back(arg);
  }
  return options.empty() ? others : options;
}

// Parses the arguments into the options declared on the app. Returns the
// exit status when the tool has nothing more to do (help, version, a wrong
// argument), else nothing. --help and --version win over every other
// argument before a "--", as they did before any value is checked.
inline std::optional<int> parse(CLI::App& app, int argc, char** argv, const char* tool) {
  // Every tool takes these two, listed last in its --help. They answer
  // here, and are taken out before CLI11 parses: to it "--help=x" stays
  // an argument no tool takes.
  app.set_help_flag("--help", "show this text");
  CLI::Option* version = app.add_flag("--version")->description("show the version");
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(app.help().c_str(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", tool, CDINDEX_VERSION);
      return 0;
    }
  }
  app.set_help_flag();
  app.remove_option(version);
  app.allow_windows_style_options(false);
  // An argument no tool takes is named first, in the same words in every
  // tool, before what else is wrong (a required argument missing, say):
  // the extras are collected, and refused below.
  app.allow_extras();
  std::string text;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    text = error.what();
  }
  std::vector<std::string> extras = notTaken(app, argc, argv);
  // CLI11 names them from the last to the first.
  std::reverse(extras.begin(), extras.end());
  if (!extras.empty()) text = CLI::ExtrasError(extras).what();
  if (text.empty()) return std::nullopt;
  // CLI11's messages are one line; make sure of it.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return wrongArgument(tool, text);
}

}  // namespace command_line
