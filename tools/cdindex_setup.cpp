// cdindex-setup: creates the control tables of cdindex in the working
// directory, as the suite's installer does. Never overwrites a table.
//
//   cdindex-setup [--switch-command TEXT] [--drive L[:N]]...
//
// --drive adds a record to the changer table: drive letter L, and for a disc
// of a changer its disk number N.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/control_tables.h"
#include "platform/ascii.h"
#include "support/message_error.h"
#include "support/system_services.h"
#include "tables/database.h"

namespace {

struct Drive {
  char letter;
  long diskNumber;
};

void usage(FILE* out) {
  std::fputs(
      "usage: cdindex-setup [--switch-command TEXT] [--drive L[:N]]...\n"
      "Creates CTL/_GSET.DBF, CTL/_MDC.DBF and CTL/_CDNDX.DBF in the working directory.\n"
      "  --switch-command TEXT  the command that loads disc %DISKNUM% into drive %DRIVE%\n"
      "  --drive L[:N]          add drive L (disc N of a changer) to the changer table\n"
      "  --help                 show this text\n"
      "An existing table is never overwritten.\n",
      out);
}

bool parseDrive(const char* text, Drive& drive) {
  if (text[0] == '\0' || (text[1] != '\0' && text[1] != ':')) return false;
  drive.letter = platform::asciiUpper(text[0]);
  drive.diskNumber = 0;
  if (text[1] == ':') {
    char* end = nullptr;
    drive.diskNumber = std::strtol(text + 2, &end, 10);
    if (end == text + 2 || *end != '\0' || drive.diskNumber < 0 || drive.diskNumber > 999)
      return false;
  }
  return true;
}

void createSettings(const std::string& switchCommand) {
  Database settings(kSettingsTable, tableContext());
  settings.addField("XDISK_CMD", 'C', 120, 0);
  settings.addField("HIGHNDX", 'N', 8, 0);
  settings.create();
  settings.startAppend();
  settings.field("XDISK_CMD").assign(switchCommand.c_str());
  settings.field("HIGHNDX").assignInt(0);
  settings.append();
  settings.close();
}

void createChangers(const std::vector<Drive>& drives) {
  Database changers(kChangerTable, tableContext());
  changers.addField("DRIVELTR", 'C', 1, 0);
  changers.addField("DISKNUM", 'N', 3, 0);
  changers.addField("NDXFILE", 'C', 12, 0);
  changers.create();
  for (const Drive& drive : drives) {
    changers.startAppend();
    changers.field("DRIVELTR").assign(std::string(1, drive.letter).c_str());
    changers.field("DISKNUM").assignInt(drive.diskNumber);
    changers.append();
  }
  changers.close();
}

void createCatalogue() {
  Database catalogue(kCatalogueTable, tableContext());
  catalogue.addField("ROOTDIR", 'M', 10, 0);
  catalogue.addField("NDXFILE", 'C', 12, 0);
  catalogue.create();
  catalogue.close();
}

}  // namespace

int main(int argc, char** argv) {
  std::string switchCommand;
  std::vector<Drive> drives;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--switch-command") == 0 && i + 1 < argc) {
      switchCommand = argv[++i];
      if (switchCommand.size() > 120) {
        std::fprintf(stderr, "cdindex-setup: the switch command is longer than 120 characters\n");
        return 1;
      }
    } else if (std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc) {
      Drive drive;
      if (!parseDrive(argv[++i], drive)) {
        std::fprintf(stderr, "cdindex-setup: bad drive '%s' (want L or L:N, N up to 999)\n",
                     argv[i]);
        return 1;
      }
      drives.push_back(drive);
    } else {
      usage(stderr);
      return 1;
    }
  }

  for (const char* table : {kSettingsTable, kChangerTable, kCatalogueTable}) {
    if (fileExists(table)) {
      std::fprintf(stderr, "cdindex-setup: %s exists already; nothing was changed\n", table);
      return 1;
    }
  }
  makeDirectory("CTL");
  try {
    createSettings(switchCommand);
    createChangers(drives);
    createCatalogue();
  } catch (const MessageError& error) {
    std::fprintf(stderr, "cdindex-setup: %s\n", error.text());
    return 1;
  }
  std::printf("Created CTL/_GSET.DBF, CTL/_MDC.DBF and CTL/_CDNDX.DBF.\n");
  return 0;
}
