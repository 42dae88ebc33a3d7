// cdindex-setup: creates the control tables of cdindex in the working
// directory, as the suite's installer does, and edits the drive list and the
// switch command of existing ones, for scripts and for users without the
// configuration screens.
//
//   cdindex-setup [--switch-command TEXT] [--drive L[:N]]...   create the tables
//   cdindex-setup [--add-drive L[:N]]... [--remove-drive L[:N]]...
//                 [--switch-command TEXT] [--list]              edit existing ones
//   cdindex-setup --note DISC TEXT | --rename DISC LABEL | --discs   the discs' names
//   cdindex-setup --forget DISC | --rescan DISC [PATH]           a disc out, or read again
//
// A disc is named by its file list (CD000042), its number (42) or a label,
// the one it carries or the owner's (app/disc_names.h).
//
// A drive is a letter A-Z (lower case taken as upper) and, for a disc of a
// changer, its disc number 1-999 (0 or none: a drive holding one disc). Every
// value is checked before anything is written: a bad one is a one-line error
// and exit status 2 with nothing changed. The changer table is edited under
// its lock, which a batch check takes for each of its own writes; a check
// running meanwhile follows the table into its packed file. Tables are never
// overwritten.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/changer_table.h"
#include "app/disc_details.h"
#include "app/disc_names.h"
#include "app/stop_point.h"
#include "command_line.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/stop_request.h"
#include "setup_discs.h"
#include "shelf/catalogue_records.h"
#include "shelf/disc_changes.h"
#include "shelf/disc_source.h"
#include "shelf/disc_texts.h"
#include "shelf/new_tables.h"
#include "shelf/shelf_journal.h"
#include "tables/database.h"
#include "tables/table_context.h"
#include "tables/table_lock.h"
#include "terminal/text_device.h"

namespace {

using Drive = DriveSlot;

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Text for a terminal: control characters show as the PC screen's glyphs,
// never as themselves. Table text is code page 437; the switch command and
// what the user typed are the host's bytes (the command runs as it is).
std::string visible(std::string_view text, bool codePage437) {
  std::string result;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (isControl(byte))
      platform::appendUtf8(result, platform::cp437Glyph(byte));
    else if (codePage437)
      result += platform::cp437ToUtf8(std::string_view(&c, 1));
    else
      result += c;
  }
  return result;
}

std::string describe(const Drive& drive) {
  std::string text = "drive " + visible(std::string_view(&drive.letter, 1), true);
  if (drive.disc > 0) text += " disc " + std::to_string(drive.disc);
  return text;
}

struct Options {
  bool haveSwitchCommand = false;
  std::string switchCommand;
  std::vector<Drive> create;  // --drive
  std::vector<Drive> add;
  std::vector<Drive> remove;
  bool list = false;
  bool haveNote = false;
  std::string noteDisc;  // as given, code page 437: "CD000042", "cd000042.dbf", a label
  std::string note;      // code page 437
  bool haveRename = false;
  std::string renameDisc;
  std::string ownerLabel;  // code page 437
  bool haveForget = false;
  std::string forgetDisc;
  bool haveRescan = false;
  std::string rescanDisc;
  std::string rescanPath;  // empty: from the changer slot that names the disc
  bool discs = false;
  bool discChanges() const { return haveNote || haveRename || haveForget || haveRescan; }
  bool edits() const { return list || discChanges() || discs || !add.empty() || !remove.empty(); }
};

constexpr const char* kTool = "cdindex-setup";
// A value the user gave that is refused: exit status 2, nothing changed.
class BadValue : public MessageError {
 public:
  using MessageError::MessageError;
};

Drive parseDrive(std::string_view text) {
  Drive drive;
  bool good = !text.empty() && (text.size() == 1 || text[1] == ':');
  if (good) {
    drive.letter = platform::asciiUpper(text[0]);
    good = drive.letter >= 'A' && drive.letter <= 'Z';
  }
  if (good && text.size() > 1) {
    std::string_view number = text.substr(2);
    good = !number.empty() && number.size() <= 3 &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (good) drive.disc = std::atol(std::string(number).c_str());
  }
  if (!good)
    throw BadValue{"'" + visible(text, false) +
                   "' is not a drive: give a letter A-Z, or a letter, ':' and a disc number "
                   "0-999 (E:3)"};
  return drive;
}

// Typed text (UTF-8) in code page 437, the tables' character set, as the
// batch check converts names; a character code page 437 lacks, or a byte
// that is not UTF-8, is refused.
std::string toCodePage437(const std::string& utf8, const char* what) {
  std::string cp437, bad;
  Cp437Refusal refusal = textToCp437(utf8, cp437, bad);
  if (refusal != Cp437Refusal::kNone)
    throw BadValue{std::string(what) + " holds " +
                   (refusal == Cp437Refusal::kNotUtf8
                        ? bad
                        : "'" + bad + "', a character code page 437 lacks")};
  return cp437;
}

void checkSwitchCommand(const std::string& command, size_t width) {
  for (char c : command)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw BadValue{"the switch command holds a control character"};
  if (command.size() > width)
    throw BadValue{"the switch command is longer than " + std::to_string(width) + " characters"};
  if (command.empty()) return;  // no changers: no command is run
  if (command.find("%DRIVE%") == std::string::npos)
    throw BadValue{"the switch command has no %DRIVE% placeholder"};
  if (command.find("%DISKNUM%") == std::string::npos)
    throw BadValue{"the switch command has no %DISKNUM% placeholder"};
}

// A disc's name as given (a file list, a number or a label), in code page
// 437 as the tables hold labels; found in the tables later.
std::string discName(const std::string& typed) {
  std::string name = toCodePage437(typed, "the disc's name");
  if (name.empty())
    throw BadValue{"'' is not a disc: give its file-list name, such as CD000042, or its label"};
  return name;
}

void checkNoDuplicates(const std::vector<Drive>& drives, const char* where) {
  for (size_t i = 0; i < drives.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (drives[i] == drives[j]) throw BadValue{describe(drives[i]) + " is given twice" + where};
}

// The arguments as CLI11 gives them; each value is checked below.
struct Arguments {
  std::vector<std::string> create;
  std::vector<std::string> add;
  std::vector<std::string> remove;
  std::vector<std::string> note;
  std::vector<std::string> rename;
  std::string forget;
  std::vector<std::string> rescan;
};

void declare(CLI::App& app, Arguments& arguments, Options& options) {
  command_line::describeUsage(app,
                              "cdindex-setup [--switch-command TEXT] [--drive L[:N]]...\n"
                              "cdindex-setup [--add-drive L[:N]]... [--remove-drive L[:N]]...\n"
                              "              [--switch-command TEXT] [--list]\n"
                              "cdindex-setup --note DISC TEXT | --rename DISC LABEL | --discs\n"
                              "cdindex-setup --forget DISC | --rescan DISC [PATH]",
                              25);
  app.description(
      "Creates the control tables of cdindex (CTL/_GSET.DBF, CTL/_MDC.DBF and\n"
      "CTL/_CDNDX.DBF) in the working directory, or changes existing ones.");
  app.footer(
      "A DISC is named by its file list (CD000042), its number (42) or a label.\n"
      "An existing table is never overwritten.");
  app.add_option("--switch-command", options.switchCommand,
                 "the command that loads disc %DISKNUM% into drive %DRIVE%")
      ->option_text("TEXT");
  app.add_option("--drive", arguments.create,
                 "with new tables: drive L, or disc N (1-999) of a changer");
  app.add_option("--add-drive", arguments.add, "add a drive or changer disc to existing tables");
  app.add_option("--remove-drive", arguments.remove, "remove one");
  app.add_flag("--list", options.list, "show the switch command and the drives");
  app.add_option("--note", arguments.note, "the owner's note of a disc (\"\" clears it)")
      ->expected(2)
      ->option_text("DISC TEXT");
  app.add_option("--rename", arguments.rename,
                 "the owner's label of a disc, kept apart from the label\n"
                 "the disc carries (\"\" clears it)")
      ->expected(2)
      ->option_text("DISC LABEL");
  CLI::Option* forget = app.add_option("--forget", arguments.forget,
                                       "take a disc out of the catalogue: its file list,\n"
                                       "details, catalogue record and slots' names")
                            ->option_text("DISC");
  CLI::Option* rescan = app.add_option("--rescan", arguments.rescan,
                                       "read a disc again into its own number, from PATH or\n"
                                       "the changer slot that names it")
                            ->expected(1, 2)
                            ->option_text("DISC [PATH]");
  forget->excludes(rescan, app.get_option("--note"), app.get_option("--rename"));
  app.add_flag("--discs", options.discs, "list the discs: label, totals, slots and note");
  // One value for each use of an option, never a list after it.
  for (const char* name : {"--drive", "--add-drive", "--remove-drive"})
    app.get_option(name)->allow_extra_args(false)->option_text("L[:N]");
}

void checkArguments(CLI::App& app, const Arguments& arguments, Options& options) {
  options.haveSwitchCommand = app.count("--switch-command") > 0;
  for (const std::string& text : arguments.create) options.create.push_back(parseDrive(text));
  for (const std::string& text : arguments.add) options.add.push_back(parseDrive(text));
  for (const std::string& text : arguments.remove) options.remove.push_back(parseDrive(text));
  if (options.haveSwitchCommand) {
    options.switchCommand = toCodePage437(options.switchCommand, "the switch command");
    checkSwitchCommand(options.switchCommand, kSwitchCommandWidth);
  }
  // "DISC TEXT": the disc's name, and the text as stored (or refused).
  auto discAndText = [](const std::vector<std::string>& given, std::string& disc, std::string& text,
                        std::string (*stored)(std::string_view, std::string&)) {
    disc = discName(given.at(0));
    std::string bad;
    text = stored(given.at(1), bad);
    if (!bad.empty()) throw BadValue{bad};
  };
  options.haveNote = app.count("--note") > 0;
  if (options.haveNote) discAndText(arguments.note, options.noteDisc, options.note, noteText);
  options.haveRename = app.count("--rename") > 0;
  if (options.haveRename)
    discAndText(arguments.rename, options.renameDisc, options.ownerLabel, ownerLabelText);
  if (app.count("--forget") > 0) {
    options.haveForget = true;
    options.forgetDisc = discName(arguments.forget);
  }
  if (app.count("--rescan") > 0) {
    options.haveRescan = true;
    options.rescanDisc = discName(arguments.rescan.at(0));
    if (arguments.rescan.size() > 1) {
      options.rescanPath = arguments.rescan.at(1);
      if (options.rescanPath.empty()) throw BadValue{"the PATH to read the disc from is empty"};
    }
  }
  if (!options.create.empty() && options.edits())
    throw BadValue{"--drive names the drives of new tables; use --add-drive for existing ones"};
  checkNoDuplicates(options.create, "");
  checkNoDuplicates(options.add, " to add");
  checkNoDuplicates(options.remove, " to remove");
  for (const Drive& drive : options.add)
    if (std::find(options.remove.begin(), options.remove.end(), drive) != options.remove.end())
      throw BadValue{describe(drive) + " is given both to add and to remove"};
}

// ------------------------------------------------------------ creating

void appendDrive(Database& changers, const Drive& drive) {
  changers.startAppend();
  changers.field(kDriveLetterField).assign(std::string(1, drive.letter));
  changers.field(kDiscNumberField).assignInt(drive.disc);
  changers.append();
}

// Host spelling of a table name, for messages.
std::string shown(const char* table) {
  std::string text = table;
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

void createTables(const Options& options) {
  for (const char* table : {kSettingsTable, kChangerTable, kCatalogueTable}) {
    if (drives::dosPathExists(table))
      throw Failure{shown(table) +
                    " exists already; nothing was changed (--add-drive, --remove-drive, "
                    "--switch-command and --list work on existing tables)"};
  }
  (void)drives::createDosDirectory("CTL");  // it may exist already
  createSettingsTable(options.switchCommand, tableContext());
  createChangerTable(options.create, tableContext());
  createCatalogueTable(tableContext());
  std::printf("Created CTL/_GSET.DBF, CTL/_MDC.DBF and CTL/_CDNDX.DBF.\n");
}

// A partial set (one or two of the tables missing): creates just the
// missing ones, never touching a table that exists, and says which. The
// switch command and --drive go into the tables made here; --drive with a
// changer table present is refused before anything is written.
void repairTables(const Options& options, const std::vector<const char*>& missing) {
  auto isMissing = [&](const char* table) {
    return std::find(missing.begin(), missing.end(), table) != missing.end();
  };
  if (!options.create.empty() && !isMissing(kChangerTable))
    throw BadValue{
        "--drive names the drives of new tables and CTL/_MDC.DBF exists already; "
        "use --add-drive"};
  (void)drives::createDosDirectory("CTL");  // it may exist already
  std::string names;
  for (const char* table : missing) {
    if (table == kSettingsTable) createSettingsTable(options.switchCommand, tableContext());
    if (table == kChangerTable) createChangerTable(options.create, tableContext());
    if (table == kCatalogueTable) createCatalogueTable(tableContext());
    if (!names.empty()) names += table == missing.back() ? " and " : ", ";
    names += shown(table);
  }
  std::printf("Created %s, which %s missing; the other tables were kept.\n", names.c_str(),
              missing.size() == 1 ? "was" : "were");
}

// ------------------------------------------------------------ editing

Drive recordDrive(Database& changers) {
  Drive drive;
  drive.letter = changers.field(kDriveLetterField).firstChar();
  drive.disc = changers.field(kDiscNumberField).toInt();
  return drive;
}

void editDrives(const Options& options) {
  Database changers(kChangerTable);
  changers.open();
  // The lock opens the file in place should another program have packed the
  // table, and is kept on the packed file through the appends below.
  TableLock lock(changers);
  std::vector<Drive> present;
  for (changers.top(); !changers.endOfTable(); changers.skip(1))
    if (!changers.isDeleted()) present.push_back(recordDrive(changers));
  // Every value is checked against the table before anything is written.
  for (const Drive& drive : options.remove)
    if (std::find(present.begin(), present.end(), drive) == present.end())
      throw BadValue{describe(drive) + " is not in the changer table; nothing was changed"};
  for (const Drive& drive : options.add) {
    if (std::find(present.begin(), present.end(), drive) != present.end())
      throw BadValue{describe(drive) + " is in the changer table already; nothing was changed"};
  }
  if (!options.remove.empty()) {
    for (changers.top(); !changers.endOfTable(); changers.skip(1)) {
      if (changers.isDeleted()) continue;
      Drive drive = recordDrive(changers);
      if (std::find(options.remove.begin(), options.remove.end(), drive) != options.remove.end())
        changers.deleteRecord();
    }
    changers.pack();
  }
  for (const Drive& drive : options.add) appendDrive(changers, drive);
  lock.unlock();
  changers.close();
  for (const Drive& drive : options.remove) std::printf("Removed %s.\n", describe(drive).c_str());
  for (const Drive& drive : options.add) std::printf("Added %s.\n", describe(drive).c_str());
}

void setSwitchCommand(const std::string& command) {
  Database settings(kSettingsTable);
  settings.open();
  TableLock lock(settings);
  DataField& field = settings.field(kSwitchCommandField);
  checkSwitchCommand(command, field.length());
  if (settings.endOfTable()) {  // a settings table without its record
    settings.startAppend();
    settings.field(kNextNumberField).assignInt(0);
    settings.field(kSwitchCommandField).assign(command);
    settings.append();
  } else {
    field.assign(command);
  }
  lock.unlock();
  settings.close();
  std::printf("Set the switch command.\n");
}

void listTables() {
  // Read only: listing never changes a table.
  const TableOptions reading{.readOnly = true};
  std::string command;
  {
    Database settings(kSettingsTable);
    settings.open(reading);
    if (!settings.endOfTable()) settings.field(kSwitchCommandField).get(command, 3);
    settings.close();
  }
  std::printf("Switch command: %s\n", command.empty() ? "(none)" : visible(command, true).c_str());
  Database changers(kChangerTable);
  changers.open(reading);
  std::printf("Drive  Disc  NDXFILE\n");
  for (; !changers.endOfTable(); changers.skip(1)) {
    Drive drive = recordDrive(changers);
    std::string file;
    changers.field(kFileListField).get(file, 3);
    std::printf("%s      %4ld  %s%s\n", visible(std::string_view(&drive.letter, 1), true).c_str(),
                drive.disc, visible(file, true).c_str(),
                changers.isDeleted() ? "  (marked for removal)" : "");
  }
  changers.close();
}

// ------------------------------------------------------------ one disc

void changeDiscs(const Options& options) {
  using namespace setup_discs;
  terminal::installTerminationSignals();
  // What a killed change left is settled first, each disc under its lock.
  settleLeftovers();
  if (options.haveForget) forgetNamedDisc(options.forgetDisc);
  if (options.haveRescan) rescanNamedDisc(options.rescanDisc, options.rescanPath);
  if (options.haveRename) {
    std::string name = chosenDisc(options.renameDisc);
    changeDiscOwnerLabel(name, options.ownerLabel, sayWaiting(name));
    std::printf("%s the owner's label of %s.\n", options.ownerLabel.empty() ? "Cleared" : "Set",
                shortName(name).c_str());
  }
  if (options.haveNote) {
    std::string name = chosenDisc(options.noteDisc);
    changeDiscNote(name, options.note, sayWaiting(name));
    std::printf("%s the note of %s.\n", options.note.empty() ? "Cleared" : "Set",
                shortName(name).c_str());
  }
}

void editTables(const Options& options) {
  for (const char* table : {kSettingsTable, kChangerTable}) {
    if (!drives::dosPathExists(table))
      throw Failure{shown(table) +
                    " does not exist; create the tables first (cdindex-setup "
                    "--switch-command TEXT --drive L[:N]...)"};
  }
  if (!options.add.empty() || !options.remove.empty()) editDrives(options);
  if (options.haveSwitchCommand) setSwitchCommand(options.switchCommand);
  if (options.list) listTables();
  if (options.discChanges()) changeDiscs(options);
  if (options.discs) {
    // Read only: the program's context, whose tables setup_discs opens
    // read-only.
    std::string warning;
    setup_discs::listDiscs(*tableContext(), warning);
    if (!warning.empty()) std::fprintf(stderr, "cdindex-setup: %s\n", warning.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  Arguments arguments;
  CLI::App app;
  declare(app, arguments, options);
  if (auto status = command_line::parse(app, argc, argv, kTool)) return *status;
  // Nothing is shown of a table's failure but the one line of the error
  // below, with the engine's words for it; nothing waits for a key.
  setTableReport(*tableContext(), [](const TableFailure&) {});
  try {
    checkArguments(app, arguments, options);
    std::vector<const char*> missing;
    for (const char* table : {kSettingsTable, kChangerTable, kCatalogueTable})
      if (!drives::dosPathExists(table)) missing.push_back(table);
    if (!missing.empty() && missing.size() < 3) {
      bool settingsMade = missing.front() == kSettingsTable;
      repairTables(options, missing);
      if (settingsMade) options.haveSwitchCommand = false;  // it went into the new table
      if (options.edits() || options.haveSwitchCommand) editTables(options);
      return 0;
    }
    // Only a switch command, with tables present: change it.
    bool onlySwitchCommand = options.haveSwitchCommand && options.create.empty();
    if (options.edits() || (onlySwitchCommand && drives::dosPathExists(kSettingsTable)))
      editTables(options);
    else
      createTables(options);
  } catch (const Stopped&) {
    std::fprintf(stderr, "cdindex-setup: stopped; the disc is as it was\n");
    return 128 + platform::stopRequested();
  } catch (const BadValue& bad) {
    std::fprintf(stderr, "cdindex-setup: %s\n", bad.text());
    return 2;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "cdindex-setup: %s\n", failure.text());
    return 1;
  } catch (const MessageError& error) {
    std::string text = error.text();
    auto* failure = dynamic_cast<const DatabaseError*>(&error);
    if (failure != nullptr && failure->kind() == DatabaseError::Kind::kBusy)
      text = failure->file() + " is in use (another program holds its lock; try again later)";
    else if (failure != nullptr && failure->cause().reported && !failure->cause().text.empty())
      text += " (" + failure->cause().text + ")";
    std::replace(text.begin(), text.end(), '\\', '/');
    std::fprintf(stderr, "cdindex-setup: %s\n", text.c_str());
    return 1;
  }
  return 0;
}
