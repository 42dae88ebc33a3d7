// cdindex-add: catalogues what is in front of the user now, without a drive
// table: each PATH (a directory, a mounted disc, a block device where it is
// mounted, a disc image) is one disc, catalogued into the catalogue of the
// working directory as the batch check catalogues a changer's disc (a
// known disc verified, a new one numbered, its file list, details and
// search index entry written). A directory without a catalogue gets one.
//
//   cdindex-add [--label TEXT] [--note TEXT] PATH...
//
// Exit status: 0 when every path was catalogued or verified, 1 when any
// failed, 2 for a wrong argument, 128 + the signal when stopped.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/stop_point.h"
#include "command_line.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/stop_request.h"
#include "shelf/add_display.h"
#include "shelf/add_paths.h"
#include "shelf/disc_texts.h"
#include "shelf/new_tables.h"
#include "shelf/shelf_journal.h"
#include "tables/table_context.h"
#include "terminal/text_device.h"

namespace {

constexpr const char* kTool = "cdindex-add";

struct Arguments {
  std::vector<std::string> paths;
  std::string label;
  std::string note;
};

void declare(CLI::App& app, Arguments& arguments) {
  command_line::describeUsage(app, "cdindex-add [--label TEXT] [--note TEXT] PATH...", 16);
  app.description(
      "Catalogues each PATH as one disc into the catalogue of the working directory\n"
      "(made when there is none): a disc already there is verified, a new one is\n"
      "numbered and its file list written. No drive table is needed.");
  app.footer(
      "Exit status: 0 every path catalogued or verified, 1 a path failed, 2 a\n"
      "wrong argument.");
  app.add_option("PATH", arguments.paths,
                 "a directory, a mounted disc, a block device or a disc image");
  app.add_option("--label", arguments.label,
                 "the owner's label each disc gets, kept apart from its own")
      ->option_text("TEXT");
  app.add_option("--note", arguments.note, "the owner's note each disc gets (\"\" clears it)")
      ->option_text("TEXT");
}

// The catalogue's tables and its file-list directory, made when missing,
// with one line saying so; then what killed runs left is settled.
void prepareCatalogue(AddDisplay& display) {
  std::vector<std::string> made = makeMissingControlTables();
  if (!made.empty()) {
    std::string names;
    for (std::size_t i = 0; i < made.size(); ++i)
      names += (i == 0 ? "" : i + 1 == made.size() ? " and " : ", ") + made[i];
    display.say(made.size() == 3 ? "No catalogue here: created " + names + "."
                                 : "Created " + names + ", which " +
                                       (made.size() == 1 ? "was" : "were") + " missing.");
  }
  (void)drives::createDosDirectory(kFileListDirectory);  // it may exist already
  settleLeftovers();
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  CLI::App app;
  declare(app, arguments);
  if (auto status = command_line::parse(app, argc, argv, kTool)) return *status;
  if (arguments.paths.empty()) return command_line::wrongArgument(kTool, "no PATH given");
  AddOptions options;
  std::string bad;
  if (app.count("--label") > 0) {
    options.haveLabel = true;
    options.label = ownerLabelText(arguments.label, bad);
  }
  if (bad.empty() && app.count("--note") > 0) {
    options.haveNote = true;
    options.note = noteText(arguments.note, bad);
  }
  if (!bad.empty()) return command_line::wrongArgument(kTool, bad);
  for (const std::string& path : arguments.paths)
    if (path.empty()) return command_line::wrongArgument(kTool, "an empty PATH");

  terminal::installTerminationSignals();
  // The engine's reports become the cause of the error that follows;
  // nothing waits for a key.
  std::string report;
  setTableReport(*tableContext(), [&report](const TableFailure& failure) {
    if (report.empty()) report = failure.text();
  });
  int columns = 80;
  bool progress = AddDisplay::progressOnStandardOutput(columns);
  AddDisplay display(stdout, progress, columns, arguments.paths.size());
  bool stopped = false;
  try {
    prepareCatalogue(display);
    (void)addPaths(arguments.paths, options, display);
  } catch (const Stopped&) {
    stopped = true;
  } catch (const MessageError& error) {
    // The catalogue itself cannot be made or read: no path can be added.
    std::string text = error.text();
    if (!report.empty()) text += " (" + report + ")";
    std::replace(text.begin(), text.end(), '\\', '/');
    display.summary(false);
    std::fprintf(stderr, "%s: %s\n", kTool, command_line::typed(text).c_str());
    return 1;
  }
  stopped = stopped || platform::stopRequested() != 0;
  display.summary(stopped);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the output\n", kTool);
    return 1;
  }
  if (stopped) return 128 + platform::stopRequested();
  return display.allDone() ? 0 : 1;
}
