// cdindex-publish: publishes the catalogue in the working directory into a
// PostgreSQL database, where the catalogues of several machines stand side
// by side, each under its site's name, and one query answers which disc,
// anywhere, holds a file. Only what changed since the last publish is sent;
// the catalogue itself is only read.
//
//   cdindex-publish [--db CONNINFO] [--site NAME]
//
// Exit status: 0 published, 1 failed (the database, or a file list that
// could not be read), 2 a wrong argument or no catalogue here.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue_here.h"
#include "command_line.h"
#include "drives/dos_path.h"
#include "find/file_lists.h"
#include "layout/catalogue_layout.h"
#include "platform/host_files.h"
#include "site/publish.h"
#include "terminal/standard_input.h"

namespace {

constexpr const char* kTool = "cdindex-publish";

}  // namespace

int main(int argc, char** argv) {
  find::setProgramName(kTool);
  std::string db, siteName;
  CLI::App app;
  command_line::describeUsage(app, "cdindex-publish [--db CONNINFO] [--site NAME]", 20);
  app.description(
      "Publishes the catalogue in the working directory (its discs, their details\n"
      "and notes, and every file list's records) into a PostgreSQL database, under\n"
      "the site's name; only what changed since the last publish is sent.");
  app.footer("Exit status: 0 published, 1 failed, 2 a wrong argument.");
  app.add_option("--db", db,
                 "the database: a libpq connection string or URI\n"
                 "(default: $CDINDEX_DB; \"\" for libpq's own defaults)")
      ->option_text("CONNINFO");
  app.add_option("--site", siteName,
                 "the name the catalogue is published under\n"
                 "(default: HOST:/path/of/the/catalogue)")
      ->option_text("NAME");
  if (auto status = command_line::parse(app, argc, argv, kTool)) return *status;
  if (app.count("--db") == 0) {
    const char* fromEnvironment = std::getenv("CDINDEX_DB");
    if (fromEnvironment == nullptr)
      return command_line::wrongArgument(kTool, "no database given: --db or CDINDEX_DB");
    db = fromEnvironment;
  }
  if (app.count("--site") == 0) siteName = site::defaultSiteName();
  if (siteName.empty()) return command_line::wrongArgument(kTool, "the site's name is empty");

  if (!terminal::standardInputIsTerminal()) terminal::detachStandardInput();
  if (!hostEntryExists(kFileListDirectory)) {
    std::fprintf(stderr, "%s: no catalogue here (no DISKINFO directory)\n", kTool);
    return 2;
  }
  find::prepareTableContext();
  site::PublishOptions options;
  options.connection = db;
  options.site = siteName;
  options.warn = [](const std::string& text) { find::warn(text); };
  try {
    site::PublishReport report = site::publish(options);
    std::printf(
        "Published %s: %zu discs sent (%zu files), %zu with new details, %zu removed, "
        "%zu unchanged.\n",
        command_line::typed(siteName).c_str(), report.sent, report.files, report.described,
        report.removed, report.unchanged);
    if (std::fflush(stdout) != 0) return 1;
    return report.skipped > 0 || report.detailsUnread ? 1 : 0;
  } catch (const site::PublishError& error) {
    find::warn(command_line::typed(error.what()));
    return 1;
  }
}
