// Each man page against its program's --help: the options the program lists
// are the options its page describes, with the same value names, and its
// synopsis names no option the program lacks.
//
// The pages follow one convention, which the parse below relies on: the
// section OPTIONS holds one ".TP" paragraph for each option, whose tag (the
// line after ".TP") is one font macro line (.B, .BI, .BR ...) reading, once
// set, "--name", "--name VALUE" or "--name, -n". The indexer, whose one
// argument chooses its mode, has no OPTIONS section: its options are the
// tags of its DESCRIPTION that begin with "-". Value names are compared in
// any case: --help writes them in capitals, a page may set them in italics
// in lower case.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/batch_test_support.h"

namespace {

using namespace batchtest;

using Options = std::map<std::string, std::string>;  // name -> value name, upper case

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// "--note DISC TEXT", "--csv, --json", "--help, -h" -> each name with the
// value name after the last.
void addEntry(const std::string& entry, Options& options) {
  std::istringstream words(entry);
  std::vector<std::string> names;
  std::string word, value;
  while (words >> word) {
    if (value.empty() && word[0] == '-' && (names.empty() || names.back().ends_with(','))) {
      names.push_back(word);
    } else {
      value += (value.empty() ? "" : " ") + word;
    }
  }
  for (std::string& name : names) {
    if (name.ends_with(',')) name.pop_back();
    options[name] = upper(value);
  }
}

// Every "-x" or "--name" in a text.
std::set<std::string> namedOptions(const std::string& text) {
  static const std::regex option(R"((^|[\s\[(|])(--?[A-Za-z][A-Za-z-]*))");
  std::set<std::string> names;
  for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
    names.insert((*i)[2]);
  return names;
}

// ------------------------------------------------------------ --help

// The listed options: the lines that begin "  -", the names and value name
// before the two blanks that start the description.
Options helpOptions(const std::string& help) {
  Options options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    addEntry(line.substr(2, line.find("  ", 2) - 2), options);
  }
  return options;
}

// ------------------------------------------------------------ the pages

// A line as groff sets it, fonts aside: a font macro's arguments joined
// (alternating macros join them without a blank), the escapes for the
// fonts, the hyphen, the backslash and the double quote read.
std::string setLine(const std::string& line) {
  std::string text = line;
  if (line.starts_with(".")) {
    std::string macro = line.substr(1, line.find(' ') - 1);
    static const std::set<std::string> fonts = {"B", "I", "BI", "BR", "IB", "IR", "RB", "RI"};
    if (!fonts.contains(macro)) return "";
    std::string arguments = line.size() > macro.size() + 2 ? line.substr(macro.size() + 2) : "";
    std::string argument;
    std::vector<std::string> parts;
    bool quoted = false;
    for (char c : arguments + " ") {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        if (!argument.empty()) parts.push_back(argument);
        argument.clear();
      } else {
        argument += c;
      }
    }
    text.clear();
    for (const std::string& part : parts)
      text += (text.empty() || macro.size() == 2 ? "" : " ") + part;
  }
  static const std::pair<std::regex, const char*> escapes[] = {
      {std::regex(R"(\\f[BIRP])"), ""},
      {std::regex(R"(\\-)"), "-"},
      {std::regex(R"(\\\(dq)"), "\""},
      {std::regex(R"(\\e)"), "\\"},
  };
  for (const auto& [escape, replacement] : escapes)
    text = std::regex_replace(text, escape, replacement);
  return text;
}

struct Page {
  std::string synopsis;  // as set
  Options options;
};

Page readPage(const std::string& file, const std::string& optionsSection) {
  std::ifstream in(std::string(CDINDEX_SOURCE_DIR) + "/man/" + file);
  Page page;
  std::string section;
  bool tag = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
      continue;
    }
    if (section == "SYNOPSIS") page.synopsis += setLine(line) + "\n";
    if (section == optionsSection && tag) {
      std::string entry = setLine(line);
      if (entry.starts_with("-")) addEntry(entry, page.options);
    }
    tag = line == ".TP";
  }
  return page;
}

TEST(ManPages, OptionsAreThoseOfHelp) {
  Workspace ws;
  struct Case {
    const char* program;
    const char* section;  // where the page describes its options
  };
  const Case cases[] = {
      {"cdindex", "DESCRIPTION"}, {"cdindex-find", "OPTIONS"}, {"cdindex-setup", "OPTIONS"},
      {"dbfdump", "OPTIONS"},     {"cdindex-web", "OPTIONS"},  {"cdindex-publish", "OPTIONS"},
      {"cdindex-add", "OPTIONS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult help = ws.run(quote(binary(c.program)) + " --help");
    ASSERT_EQ(help.exitCode, 0);
    Page page = readPage(std::string(c.program) + ".1", c.section);
    ASSERT_FALSE(page.options.empty());

    Options listed = helpOptions(help.output);
    if (std::string(c.program) == "cdindex") {
      // Its usage names them in its text: "cdindex --help, -h, --version".
      for (const std::string& name : namedOptions(help.output)) listed[name] = "";
    }
    // -h is --help in every program; a page may name it beside --help.
    if (!listed.contains("-h")) page.options.erase("-h");
    EXPECT_EQ(page.options, listed);

    // Every option --help or the synopsis names anywhere is one listed.
    for (const std::string& text : {help.output, page.synopsis})
      for (const std::string& name : namedOptions(text))
        EXPECT_TRUE(listed.contains(name) || name == "-h") << name << " in\n" << text;
  }
}

}  // namespace
