#include "app/disk_switch.h"

#include <cstdio>
#include <cstring>

#include "app/changer_table.h"
#include "app/stop_point.h"
#include "support/date.h"
#include "support/decimal_text.h"
#include "support/file_buffer.h"
#include "support/message_error.h"
#include "support/run_command.h"
#include "ui/command_screen.h"

std::string shellWord(char driveLetter) {
  unsigned char c = static_cast<unsigned char>(driveLetter);
  bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  if (plain) return std::string(1, driveLetter);
  if (driveLetter == '\'') return "\\'";
  return "'" + std::string(1, driveLetter) + "'";
}

void switchDisk(const ChangerTable& changers, char driveLetter, long diskNumber) {
  std::string command = changers.switchCommand;
  size_t at = command.find("%DRIVE%");
  if (at == std::string::npos) throw MessageError("No %DRIVE% in xdisk command.");
  command.replace(at, 7, shellWord(driveLetter));
  at = command.find("%DISKNUM%");
  if (at == std::string::npos) throw MessageError("No %DISKNUM% in xdisk command.");
  command.replace(at, 9, decimalText(static_cast<int32_t>(diskNumber)));
  platform::CommandOutcome outcome;
  runCommand(command, false, -1, keepCurrentScreenAround, &outcome);
  // A Ctrl+C reaches the command too: that is a stop, not a jammed changer.
  stopPoint();
  // A changer that failed to load the disc leaves the previous one in the
  // drive, which must not be identified as this slot's disc.
  if (outcome.startError != 0)
    throw MessageError("the switch command cannot be run: " +
                       std::string(std::strerror(outcome.startError)));
  if (outcome.signal != 0)
    throw MessageError("the switch command was ended by signal " + std::to_string(outcome.signal) +
                       ".");
  if (outcome.exitStatus != 0)
    throw MessageError("the switch command failed with exit status " +
                       std::to_string(outcome.exitStatus) + ".");
}

std::string listingDate(int month, int day, int year) {
  char text[32];
  if (year >= 1901 && year <= 1999)
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year % 100);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
  return text;
}

std::string listingTime(int hour, int minute, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

std::unique_ptr<platform::DriveTree> readRootListing(const ChangerTable& changers, char driveLetter,
                                                     long diskNumber, std::string& listing) {
  // A shelf of images (a mapping holding %DISKNUM%) needs no command to
  // load a disc; one configured still runs.
  bool nothingToLoad =
      changers.switchCommand.empty() && platform::mappingNamesEachDisc(driveLetter);
  if (diskNumber > 0 && !nothingToLoad) switchDisk(changers, driveLetter, diskNumber);
  std::string pattern(1, driveLetter);
  pattern += ":\\*.*";
  std::string why;
  std::unique_ptr<platform::DriveTree> tree = platform::openDrive(driveLetter, diskNumber, why);
  if (!tree) {
    stopPoint();  // a stop request ended the reading of an image
    throw MessageError("Cannot find " + pattern + " (" + why + ")");
  }
  std::vector<platform::DriveEntry> entries;
  // A root read only in part would identify the disc wrongly.
  if (!tree->list(entries, why)) throw MessageError("Cannot find " + pattern + " (" + why + ")");
  if (entries.empty()) throw MessageError("Cannot find " + pattern);
  for (const platform::DriveEntry& entry : entries) {
    listing += entry.name;
    if (!entry.isDirectory) listing += std::to_string(entry.size);
    Timestamp stamp = FileBuffer::stampOf(entry.modified);
    listing += listingDate(stamp.date().month(), stamp.date().day(), stamp.date().year());
    listing += listingTime(stamp.hour(), stamp.minute(), stamp.second());
    listing += "\r\n";
  }
  return tree;
}
