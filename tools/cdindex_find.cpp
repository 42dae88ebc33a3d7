// cdindex-find: which disc holds this file? Searches every file list of the
// catalogue in the working directory (DISKINFO/CD*.DBF) and names, for each
// file found, its disc and the changer slots that last held that disc.
// Reads the tables without changing or locking them, so it may run while a
// batch check writes.
//
//   cdindex-find [OPTION]... NAME        a name, or a prefix as NAME*
//   cdindex-find [OPTION]... --glob PATTERN
//   cdindex-find [OPTION]... --regex RE
//   cdindex-find [OPTION]... --contains TEXT
//   cdindex-find --update-index [OPTION]... [NAME]
//   cdindex-find [OPTION]... --duplicates [NAME]
//   cdindex-find [OPTION]... --summary
//
// Exit status as grep's: 0 something found, 1 nothing found, 2 an error (a
// wrong argument, no catalogue here, or a file list that had to be skipped).

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/control_tables.h"
#include "find/catalogue_search.h"
#include "find/file_lists.h"
#include "find/name_match.h"
#include "find/output.h"
#include "find/search.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/standard_input.h"

namespace {

enum class Mode { Name, Glob, Regex, Contains, Duplicates, Summary };

struct Options {
  Mode mode = Mode::Name;
  bool modeGiven = false;
  std::string pattern;
  bool patternGiven = false;
  bool overPath = false;
  bool ignoreCase = true;
  bool useIndex = true;
  bool countOnly = false;
  bool updateIndex = false;
  find::Format format = find::Format::Plain;
};

constexpr const char* kUsage =
    "usage: cdindex-find [OPTION]... NAME\n"
    "       cdindex-find [OPTION]... --glob PATTERN | --regex RE | --contains TEXT\n"
    "       cdindex-find --update-index [OPTION]... [NAME]\n"
    "       cdindex-find [OPTION]... --duplicates [NAME] | --summary\n"
    "Which disc holds a file: searches the file lists of the catalogue in the\n"
    "working directory (DISKINFO/CD*.DBF) and shows, for each file found, the\n"
    "disc's file list, the changer slots that last held the disc, the size,\n"
    "the date and the path and name.\n"
    "  NAME              a file name (README finds README.), or a prefix: SETUP*\n"
    "  --glob PATTERN    wildcards * ? [...] over the name\n"
    "  --regex RE        a POSIX extended regular expression over the name\n"
    "  --contains TEXT   names holding TEXT (taken as it stands, any case)\n"
    "  --path            --glob and --regex see the path and name (\\DOCS\\README.TXT)\n"
    "  --case-sensitive  letters must match in case too\n"
    "  --duplicates      files with the same name and size on two or more discs\n"
    "  --summary         per disc: files, directories and total size\n"
    "  --csv, --json     CSV with a header line, or one JSON object per line\n"
    "  --count           only the number of files (or groups) found\n"
    "  --no-index        read every file list in full: neither the search index\n"
    "                    (DISKINFO/_SEARCH) nor the lists' own indexes\n"
    "  --update-index    build the search index or bring it up to date first\n"
    "  --help            show this text\n"
    "Exit status: 0 found, 1 not found, 2 an error.\n";

int usageError(const std::string& text) {
  std::fprintf(stderr, "cdindex-find: %s (see cdindex-find --help)\n", text.c_str());
  return 2;
}

bool setMode(Options& options, Mode mode) {
  if (options.modeGiven) return false;
  options.mode = mode;
  options.modeGiven = true;
  return true;
}

// 0 on success, else the exit status for a wrong argument.
int parse(int argc, char** argv, Options& options) {
  bool onlyOperands = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool operand = onlyOperands || arg.empty() || arg[0] != '-' || arg == "-";
    if (operand) {
      if (options.patternGiven) return usageError("more than one name or pattern");
      options.pattern = arg;
      options.patternGiven = true;
    } else if (arg == "--") {
      onlyOperands = true;
    } else if (arg == "--glob" || arg == "--regex" || arg == "--contains") {
      if (i + 1 >= argc) return usageError(std::string(arg) + " needs a pattern");
      Mode mode = arg == "--glob" ? Mode::Glob : arg == "--regex" ? Mode::Regex : Mode::Contains;
      if (!setMode(options, mode) || options.patternGiven)
        return usageError("more than one search given");
      options.pattern = argv[++i];
      options.patternGiven = true;
    } else if (arg == "--duplicates" || arg == "--summary") {
      if (!setMode(options, arg == "--duplicates" ? Mode::Duplicates : Mode::Summary))
        return usageError("more than one search given");
    } else if (arg == "--path") {
      options.overPath = true;
    } else if (arg == "--case-sensitive") {
      options.ignoreCase = false;
    } else if (arg == "--csv") {
      options.format = find::Format::Csv;
    } else if (arg == "--json") {
      options.format = find::Format::Json;
    } else if (arg == "--count") {
      options.countOnly = true;
    } else if (arg == "--no-index") {
      options.useIndex = false;
    } else if (arg == "--update-index") {
      options.updateIndex = true;
    } else {
      return usageError("unknown option " + find::visible(arg));
    }
  }
  if (options.updateIndex && !options.useIndex)
    return usageError("--update-index and --no-index contradict each other");
  if (options.mode == Mode::Name && !options.patternGiven && !options.updateIndex)
    return usageError("no name given");
  if (options.mode == Mode::Summary && (options.patternGiven || options.countOnly))
    return usageError("--summary takes no name and no --count");
  if (options.overPath && options.mode != Mode::Glob && options.mode != Mode::Regex)
    return usageError("--path goes with --glob or --regex");
  return 0;
}

bool hostEntryExists(const char* dosPath) {
  auto host = platform::hostPath(dosPath);
  return host && platform::pathExists(*host);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options options;
  if (int status = parse(argc, argv, options); status != 0) return status;

  find::Query query;
  if (options.mode == Mode::Regex) {
    std::string error;
    if (!find::Query::forRegex(options.pattern, options.ignoreCase, options.overPath, query, error))
      return usageError("bad regular expression: " + error);
  } else if (options.mode == Mode::Glob) {
    query = find::Query::forGlob(options.pattern, options.ignoreCase, options.overPath);
  } else if (options.mode == Mode::Contains) {
    query = find::Query::forGlob(find::containsPattern(options.pattern), options.ignoreCase, false);
  } else {
    query = find::Query::forName(options.pattern, options.ignoreCase);
  }

  // Nothing here may wait for a key.
  if (!platform::standardInputIsTerminal()) platform::detachStandardInput();
  if (!hostEntryExists(kFileListDirectory) && !hostEntryExists(kChangerTable)) {
    std::fprintf(stderr, "cdindex-find: no catalogue here (no DISKINFO directory and no %s)\n",
                 "CTL/_MDC.DBF");
    return 2;
  }
  find::prepareTableContext();
  if (options.updateIndex) {
    if (!find::updateSearchIndex()) return 2;
    if (options.mode == Mode::Name && !options.patternGiven) return 0;
  }
  std::vector<find::Disc> discs = find::listDiscs();
  find::readSlots(discs);
  find::Printer printer(options.format, discs);

  find::SearchResult result;
  switch (options.mode) {
    case Mode::Summary:
      result = find::summarise(discs, printer);
      break;
    case Mode::Duplicates:
      result = find::listDuplicates(discs, query, options.useIndex, printer, options.countOnly);
      break;
    default:
      result = find::listFiles(discs, query, options.useIndex, printer, options.countOnly);
      break;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cdindex-find: cannot write the output\n");
    return 2;
  }
  if (result.incomplete) return 2;
  return result.found > 0 ? 0 : 1;
}
