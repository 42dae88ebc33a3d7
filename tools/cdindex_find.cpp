// cdindex-find: which disc holds this file? Searches every file list of the
// catalogue in the working directory (DISKINFO/CD*.DBF) and names, for each
// file found, its disc and the changer slots that last held that disc.
// Reads the tables without changing or locking them, so it may run while a
// batch check writes.
//
//   cdindex-find [OPTION]... NAME        a whole name, or a prefix as NAME*
//   cdindex-find [OPTION]... --glob PATTERN
//   cdindex-find [OPTION]... --regex RE
//   cdindex-find [OPTION]... --contains TEXT
//   cdindex-find --update-index [OPTION]... [NAME]
//   cdindex-find [OPTION]... --duplicates [NAME]
//   cdindex-find [OPTION]... --summary
//
// With --db CONNINFO the same searches run over a site: the catalogues
// published into PostgreSQL by cdindex-publish (src/site/site_search.h).
//
// The filters --type, --size, --newer, --older and --ext go with every
// search (find/filters.h).
//
// A disc is shown by its file-list name and, from the disc details, the
// label it carries; --disc LABEL or --disc CD000042 narrows any search to
// the discs so named.
//
// Exit status as grep's: 0 something found, 1 nothing found, 2 an error (a
// wrong argument, no catalogue here, or a file list that had to be skipped).

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue_here.h"
#include "command_line.h"
#include "drives/dos_path.h"
#include "find/catalogue_reader.h"
#include "find/catalogue_search.h"
#include "find/file_lists.h"
#include "find/filters.h"
#include "find/name_match.h"
#include "find/output.h"
#include "find/search.h"
#include "layout/catalogue_layout.h"
#include "platform/host_files.h"
#include "site/site_search.h"
#include "terminal/standard_input.h"

namespace {

enum class Mode { Name, Glob, Regex, Contains, Duplicates, Summary };

struct Options {
  Mode mode = Mode::Name;
  std::string pattern;
  bool patternGiven = false;
  bool overPath = false;
  bool ignoreCase = true;
  bool useIndex = true;
  bool countOnly = false;
  bool updateIndex = false;
  find::Format format = find::Format::Plain;
  std::string disc;               // --disc, as given (UTF-8)
  std::optional<std::string> db;  // --db: the site's database
  find::Filters filters;
};

constexpr const char* kTool = "cdindex-find";
int usageError(const std::string& text) {
  return command_line::wrongArgument(kTool, text);
}

// The options, as CLI11 sees them, written into the values they set.
struct Parsed {
  std::vector<std::string> operands;
  std::string glob;
  std::string regex;
  std::string contains;
  bool duplicates = false;
  bool summary = false;
  bool csv = false;
  bool json = false;
  bool caseSensitive = false;
  bool noIndex = false;
  std::string db;
  std::string type;
  std::vector<std::string> sizes;
  std::string newer, older;
  std::vector<std::string> extensions;
};

void declare(CLI::App& app, Parsed& parsed, Options& options) {
  command_line::describeUsage(
      app,
      "cdindex-find [OPTION]... NAME\n"
      "cdindex-find [OPTION]... --glob PATTERN | --regex RE | --contains TEXT\n"
      "cdindex-find --update-index [OPTION]... [NAME]\n"
      "cdindex-find [OPTION]... --duplicates [NAME] | --summary",
      20);
  app.description(
      "Which disc holds a file: searches the file lists of the catalogue in the\n"
      "working directory (DISKINFO/CD*.DBF) and shows, for each file or folder\n"
      "found, the disc's file list, the changer slots that last held the disc,\n"
      "the size, the date and time and the whole path and name (a folder ends\n"
      "in \"/\"). Names are matched whole, letters in either case.");
  app.footer("Exit status: 0 found, 1 not found, 2 an error.");
  app.add_option("NAME", parsed.operands, "a whole name (readme.txt), or a prefix: SETUP*");
  CLI::Option* glob = app.add_option("--glob", parsed.glob, "wildcards * ? [...] over the name")
                          ->option_text("PATTERN");
  CLI::Option* regex =
      app.add_option("--regex", parsed.regex, "a regular expression (RE2) found in the name")
          ->option_text("RE");
  CLI::Option* contains = app.add_option("--contains", parsed.contains,
                                         "names holding TEXT (taken as it stands, any case)")
                              ->option_text("TEXT");
  app.add_flag("--path", options.overPath,
               "--glob and --regex see the path and name (/DOCS/README.TXT)");
  app.add_flag("--case-sensitive", parsed.caseSensitive, "letters must match in case too");
  CLI::Option* duplicates = app.add_flag("--duplicates", parsed.duplicates,
                                         "files with the same name and size on two or more discs");
  CLI::Option* summary = app.add_flag("--summary", parsed.summary,
                                      "per disc: files, directories, total size and note");
  glob->excludes(regex, contains, duplicates, summary);
  regex->excludes(contains, duplicates, summary);
  contains->excludes(duplicates, summary);
  duplicates->excludes(summary);
  app.add_option("--type", parsed.type, "f: files only, d: folders only (both without it)")
      ->option_text("f|d");
  app.add_option("--size", parsed.sizes,
                 "+100M at least, -1k at most, 4096 exactly; units b k m g t\n"
                 "(1000) and ki mi gi ti (1024); folders only with --type d")
      ->option_text("SIZE")
      ->allow_extra_args(false);
  app.add_option("--newer", parsed.newer,
                 "written at or after DATE: 2024-01-31, 2024-01-31 10:00:00\n"
                 "(local time), or a duration before now: 10d, 2weeks, 3h")
      ->option_text("DATE");
  app.add_option("--older", parsed.older, "written at or before DATE (as --newer)")
      ->option_text("DATE");
  app.add_option("--ext", parsed.extensions, "names ending in .EXT, any case (repeatable)")
      ->option_text("EXT")
      ->allow_extra_args(false);
  app.add_option("--disc", options.disc,
                 "only the disc with this label or file-list name (CD000042)")
      ->option_text("DISC");
  const char* formats = "CSV with a header line, or one JSON object per line";
  app.add_flag("--csv", parsed.csv, formats)
      ->excludes(app.add_flag("--json", parsed.json, formats));
  app.add_flag("--count", options.countOnly, "only the number of files (or groups) found");
  app.add_flag("--no-index", parsed.noIndex,
               "read every file list in full: neither the search index\n"
               "(DISKINFO/_SEARCH) nor the lists' own indexes")
      ->excludes(app.add_flag("--update-index", options.updateIndex,
                              "build the search index or bring it up to date first"));
  app.add_option("--db", parsed.db,
                 "search the site in this PostgreSQL database (a libpq\n"
                 "connection string or URI), not the working directory;\n"
                 "CDINDEX_DB is not read for it")
      ->option_text("CONNINFO");
}

// The filters from their options; 0, else the exit status for a wrong one.
int readFilters(const Parsed& parsed, find::Filters& filters) {
  if (!parsed.type.empty() && !find::parseType(parsed.type, filters.type))
    return usageError("--type " + parsed.type + ": say f (files) or d (folders)");
  for (const std::string& size : parsed.sizes) {
    std::string why;
    if (!find::parseSize(size, filters, why)) return usageError("--size " + size + " " + why);
  }
  if (filters.minBytes && filters.maxBytes && *filters.minBytes > *filters.maxBytes)
    return usageError("the --size bounds leave no size between them");
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const auto& [option, text, bound] :
       {std::tuple{"--newer", &parsed.newer, &filters.notBefore},
        std::tuple{"--older", &parsed.older, &filters.notAfter}}) {
    if (text->empty()) continue;
    std::int64_t moment = 0;
    std::string why;
    if (!find::parseMoment(*text, now, moment, why))
      return usageError(std::string(option) + " " + *text + " " + why);
    *bound = moment;
  }
  for (const std::string& text : parsed.extensions) {
    std::string extension;
    if (!find::parseExtension(text, extension)) return usageError("--ext is empty");
    filters.extensions.push_back(extension);
  }
  return 0;
}

// 0 on success, else the exit status for a wrong argument.
int check(CLI::App& app, const Parsed& parsed, Options& options) {
  if (parsed.operands.size() > 1) return usageError("more than one name or pattern");
  options.ignoreCase = !parsed.caseSensitive;
  options.useIndex = !parsed.noIndex;
  if (parsed.csv) options.format = find::Format::Csv;
  if (parsed.json) options.format = find::Format::Json;
  if (!parsed.operands.empty()) {
    options.pattern = parsed.operands.front();
    options.patternGiven = true;
  }
  bool glob = app.count("--glob") > 0;
  bool regex = app.count("--regex") > 0;
  bool contains = app.count("--contains") > 0;
  if ((glob || regex || contains) && options.patternGiven)
    return usageError(std::string(glob    ? "--glob"
                                  : regex ? "--regex"
                                          : "--contains") +
                      " takes its pattern; no NAME besides it");
  if (glob || regex || contains) {
    options.mode = glob ? Mode::Glob : regex ? Mode::Regex : Mode::Contains;
    options.pattern = glob ? parsed.glob : regex ? parsed.regex : parsed.contains;
    options.patternGiven = true;
  }
  if (parsed.duplicates) options.mode = Mode::Duplicates;
  if (parsed.summary) options.mode = Mode::Summary;
  if (int status = readFilters(parsed, options.filters); status != 0) return status;
  // Filters alone, as fd takes them, keep what they keep of everything.
  if (options.mode == Mode::Name && !options.patternGiven && !options.updateIndex &&
      !options.filters.any())
    return usageError("no name given");
  if (options.patternGiven && options.pattern.empty())
    return usageError(options.mode == Mode::Glob || options.mode == Mode::Regex ||
                              options.mode == Mode::Contains
                          ? "the pattern is empty"
                          : "the name is empty");
  if (options.pattern.size() > find::kMaxPattern)
    return usageError("the name or pattern is longer than " + std::to_string(find::kMaxPattern) +
                      " bytes");
  if (options.mode == Mode::Summary && (options.patternGiven || options.countOnly))
    return usageError("--summary takes no name and no --count");
  if (options.overPath && options.mode != Mode::Glob && options.mode != Mode::Regex)
    return usageError("--path goes with --glob or --regex");
  if (options.mode == Mode::Summary && options.filters.any())
    return usageError("--summary counts every file: it takes no filter");
  if (app.count("--db") > 0) {
    options.db = parsed.db;
    if (parsed.noIndex || options.updateIndex)
      return usageError(std::string("--db searches the database: it takes no ") +
                        (parsed.noIndex ? "--no-index" : "--update-index"));
  }
  return 0;
}

// The search over the site in the database of --db: the output of a
// search of a directory, the disc shown as SITE:CD000042.
int searchSite(const CLI::App& app, const Options& options, const find::Query& query) {
  site::SiteSearch search;
  search.connection = *options.db;
  search.format = options.format;
  search.countOnly = options.countOnly;
  if (app.count("--disc") > 0) {
    std::string wanted, bad;
    if (textToCp437(options.disc, wanted, bad) != Cp437Refusal::kNone)
      return usageError("--disc holds " + bad + ", which code page 437 lacks");
    search.disc = wanted;
  }
  find::SearchResult result;
  try {
    if (options.mode == Mode::Summary)
      result = site::summariseSite(search);
    else if (options.mode == Mode::Duplicates)
      result = site::listSiteDuplicates(search, query);
    else
      result = site::searchSite(search, query);
  } catch (const site::SiteError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kTool, command_line::typed(error.what()).c_str());
    return 2;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cdindex-find: cannot write the output\n");
    return 2;
  }
  return result.found > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  find::setProgramName(kTool);
  Options options;
  Parsed parsed;
  CLI::App app;
  declare(app, parsed, options);
  if (auto status = command_line::parse(app, argc, argv, kTool)) return *status;
  if (int status = check(app, parsed, options); status != 0) return status;

  find::Query query;
  if (options.mode == Mode::Regex) {
    std::string error;
    if (!find::Query::forRegex(options.pattern, options.ignoreCase, options.overPath, query, error))
      return usageError("bad regular expression: " + error);
  } else if (options.mode == Mode::Glob) {
    query = find::Query::forGlob(options.pattern, options.ignoreCase, options.overPath);
  } else if (options.mode == Mode::Contains) {
    query = find::Query::forContains(options.pattern, options.ignoreCase);
  } else {
    query = find::Query::forName(options.pattern, options.ignoreCase);
  }

  query.setFilters(options.filters);

  // Nothing here may wait for a key.
  if (!terminal::standardInputIsTerminal()) terminal::detachStandardInput();
  if (options.db) return searchSite(app, options, query);
  if (!hostEntryExists(kFileListDirectory) && !hostEntryExists(kChangerTable)) {
    std::fprintf(stderr, "cdindex-find: no catalogue here (no DISKINFO directory and no %s)\n",
                 "CTL/_MDC.DBF");
    return 2;
  }
  find::prepareTableContext();
  if (options.updateIndex) {
    if (!find::updateSearchIndex()) return 2;
    if (options.mode == Mode::Name && !options.patternGiven && !options.filters.any()) return 0;
  }
  bool skipped = false;
  find::ReaderOptions reading;
  reading.useIndex = options.useIndex;
  reading.watch = false;
  reading.irregular = [&skipped](const std::string& warning) {
    find::warn(warning);
    skipped = true;
  };
  find::CatalogueReader reader(reading);
  std::shared_ptr<const find::CatalogueState> state = reader.current();
  std::vector<find::Disc> discs = state->discs;
  find::CatalogueIndex index(state->index, state->indexWarning, options.useIndex);
  if (app.count("--disc") > 0) {
    std::string wanted, bad;
    if (textToCp437(options.disc, wanted, bad) != Cp437Refusal::kNone)
      return usageError("--disc holds " + bad + ", which code page 437 lacks");
    if (!find::selectDiscs(discs, wanted)) {
      std::fprintf(stderr, "cdindex-find: no disc is labelled or named %s\n",
                   find::visible(wanted).c_str());
      return 2;
    }
  }
  find::Printer printer(options.format, discs);

  find::SearchResult result;
  switch (options.mode) {
    case Mode::Summary:
      result = find::summarise(discs, index, printer);
      break;
    case Mode::Duplicates:
      result = find::listDuplicates(discs, query, index, printer, options.countOnly);
      break;
    default:
      result = find::listFiles(discs, query, index, printer, options.countOnly);
      break;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cdindex-find: cannot write the output\n");
    return 2;
  }
  int status = result.incomplete || skipped ? 2 : (result.found > 0 ? 0 : 1);
#ifndef __SANITIZE_ADDRESS__
  // The output is out and nothing was written but it: what the run holds
  // (the search index, thousands of discs) is left to the system, not freed
  // piece by piece, which costs a search that finds nothing a tenth of its
  // time. (Under AddressSanitizer the run ends normally, for its leak check.)
  std::_Exit(status);
#endif
  return status;
}
