#include "app/disc_switch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/changer_table.h"
#include "app/decimal_text.h"
#include "app/file_buffer.h"
#include "app/run_command.h"
#include "app/stop_point.h"
#include "drives/drive_mapping.h"
#include "errors/message_error.h"
#include "platform/cp437.h"
#include "screen/command_screen.h"
#include "screen/screen.h"
#include "tables/date.h"
#include "terminal/text_device.h"

std::string shellWord(char driveLetter) {
  unsigned char c = static_cast<unsigned char>(driveLetter);
  bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  if (plain) return std::string(1, driveLetter);
  if (driveLetter == '\'') return "\\'";
  return "'" + std::string(1, driveLetter) + "'";
}

namespace {

// " (<the last line the command wrote to its standard error>)", shortened,
// in code page 437 with control characters as blanks; "" when it wrote none.
std::string inBrackets(const std::string& errors) {
  size_t end = errors.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return "";
  size_t start = errors.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = platform::utf8ToCp437(std::string_view(errors).substr(start, end + 1 - start));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  constexpr size_t kLongest = 160;
  if (line.size() > kLongest) line = line.substr(0, kLongest - 3) + "...";
  return " (" + line + ")";
}

// "loading disc 3 into E..." on the drive's line of the screen while the
// switch command runs, with the seconds since it started once there is
// one; taken off again when the command has ended, the cursor back where
// it stood, so that the line reads as it would without it.
class LoadingNote {
 public:
  LoadingNote(char driveLetter, long diskNumber)
      : screen_(*currentScreen),
        x_(screen_.whereX()),
        y_(screen_.whereY()),
        text_(std::string("loading disc ") + decimalText(static_cast<int32_t>(diskNumber)) +
              " into " + std::string(1, driveLetter) + "..."),
        start_(std::chrono::steady_clock::now()) {
    show(text_);
  }
  ~LoadingNote() {
    show("");
    screen_.gotoXY(x_, y_);
    terminal::textDevice().flush();
  }
  LoadingNote(const LoadingNote&) = delete;
  LoadingNote& operator=(const LoadingNote&) = delete;

  // Called while the command runs.
  void tick() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count();
    if (seconds == seconds_) return;
    seconds_ = seconds;
    show(text_ + " " + std::to_string(seconds) + " s");
  }

 private:
  // Writes text over what was shown before, within the row.
  void show(std::string text) {
    size_t room = x_ < ScreenColumns ? size_t(ScreenColumns - x_) : 0;
    text.resize(std::min(std::max(text.size(), shown_), room), ' ');
    if (text.empty()) return;
    screen_.gotoXY(x_, y_);
    screen_.write(text);
    shown_ = text.size();
    terminal::textDevice().flush();
  }

  Screen& screen_;
  uint16_t x_;
  uint16_t y_;
  std::string text_;
  std::chrono::steady_clock::time_point start_;
  long long seconds_ = 0;
  size_t shown_ = 0;
};

// Puts text in place of every placeholder, scanning on after each
// replacement (so a replacement is never read again); false when there was none.
bool replaceEvery(std::string& command, std::string_view placeholder, const std::string& text) {
  bool found = false;
  for (size_t at = command.find(placeholder); at != std::string::npos;
       at = command.find(placeholder, at + text.size())) {
    command.replace(at, placeholder.size(), text);
    found = true;
  }
  return found;
}

// Why a root that lists nothing is so: the disc is empty, its place named.
std::string emptyDisc(char driveLetter, long diskNumber) {
  auto target = drives::resolveDrive(driveLetter, diskNumber);
  if (!target) return "the disc is empty";
  if (target->kind == drives::DriveTarget::Kind::kImage)
    return "the disc in " + target->path + " is empty";
  return (target->root.empty() ? target->path : target->root) + " is empty";
}

}  // namespace

void switchDisc(const ChangerTable& changers, char driveLetter, long diskNumber) {
  // Stored in code page 437, as every text of the tables; run as the
  // host's UTF-8.
  std::string command = platform::cp437ToUtf8(changers.switchCommand);
  if (command.empty()) {
    auto mapping = drives::driveMapping(driveLetter);
    std::string variable = mapping ? mapping->variable : "CDINDEX_DRIVE_<letter>";
    throw MessageError(
        "no switch command is set to load a changer's disc: set one with cdindex-setup "
        "--switch-command, or put %DISKNUM% in " +
        variable + " to name each disc's image.");
  }
  if (!replaceEvery(command, "%DRIVE%", shellWord(driveLetter)))
    throw MessageError("No %DRIVE% in xdisk command.");
  if (!replaceEvery(command, "%DISKNUM%", decimalText(static_cast<int32_t>(diskNumber))))
    throw MessageError("No %DISKNUM% in xdisk command.");
  platform::Result<platform::CommandEnd> outcome = platform::CommandEnd{};
  // Its standard error stays off the terminal (where it would outlast the
  // run), and the last line of it explains a failure.
  std::string errors;
  if (terminal::textDevice().showsOnTerminal()) {
    // The check keeps its screen and says what it waits for.
    LoadingNote note(driveLetter, diskNumber);
    runCommand(command, false, -1, nullptr, &outcome, &errors, [&note] { note.tick(); });
  } else {
    runCommand(command, false, -1, keepCurrentScreenAround, &outcome, &errors);
  }
  // A Ctrl+C reaches the command too: that is a stop, not a jammed changer.
  stopPoint();
  // A changer that failed to load the disc leaves the previous one in the
  // drive, which must not be identified as this slot's disc.
  if (!outcome)
    throw MessageError("the switch command cannot be run: " +
                       std::string(std::strerror(outcome.error())));
  std::string why = inBrackets(errors);
  if (outcome->signal != 0)
    throw MessageError("the switch command was ended by signal " + std::to_string(outcome->signal) +
                       why + ".");
  if (outcome->exitStatus != 0)
    throw MessageError("the switch command failed with exit status " +
                       std::to_string(outcome->exitStatus) + why + ".");
}

std::string listingDate(unsigned month, unsigned day, int year) {
  char text[32];
  if (year >= 1901 && year <= 1999)
    std::snprintf(text, sizeof text, "%02u/%02u/%02d", month, day, year % 100);
  else
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", month, day, year);
  return text;
}

std::string listingTime(unsigned hour, unsigned minute, unsigned second) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
  return text;
}

namespace {

// One entry's line of a root listing.
void appendListingLine(std::string& listing, const drives::DriveEntry& entry) {
  listing += entry.name;
  if (!entry.isDirectory) listing += std::to_string(entry.size);
  Timestamp stamp = FileBuffer::stampOf(entry.modified);
  listing += listingDate(stamp.date().month(), stamp.date().day(), stamp.date().year());
  listing += listingTime(stamp.hour(), stamp.minute(), stamp.second());
  listing += "\r\n";
}

}  // namespace

// The root's listing, made in one piece: the root is listed a part at a
// time, once for the listing's length, then for its text, so that a root
// of millions of entries costs that text alone (no copy of each entry, no
// copy of the text while it grows).
void listRoot(drives::DriveTree& tree, const std::string& pattern, std::string& listing) {
  std::vector<drives::DriveEntry> entries;
  std::string line;
  std::size_t length = 0;
  for (bool measuring : {true, false}) {
    drives::ListingPlace place;
    do {
      // A root read only in part would identify the disc wrongly.
      if (auto listed = tree.listPart(entries, 4096, place); !listed)
        throw MessageError("Cannot find " + pattern + " (" + listed.why() + ")");
      for (const drives::DriveEntry& entry : entries) {
        // Names beginning with "." stay out of the listing, as they always
        // have: every disc catalogued before is still recognised.
        if (entry.hostName.starts_with('.')) continue;
        if (!measuring) {
          appendListingLine(listing, entry);
          continue;
        }
        line.clear();
        appendListingLine(line, entry);
        length += line.size();
      }
    } while (!place.done);
    if (measuring) listing.reserve(length);
  }
}

LoadedDisc loadDisc(const ChangerTable& changers, char driveLetter, long diskNumber) {
  // A shelf of images (a mapping holding %DISKNUM%) needs no command to
  // load a disc; one configured still runs.
  bool nothingToLoad = changers.switchCommand.empty() && drives::mappingNamesEachDisc(driveLetter);
  if (diskNumber > 0 && !nothingToLoad) switchDisc(changers, driveLetter, diskNumber);
  std::string pattern(1, driveLetter);
  pattern += ":\\*.*";
  LoadedDisc disc;
  auto opened = drives::openDrive(driveLetter, diskNumber);
  if (!opened) {
    stopPoint();  // a stop request ended the reading of an image
    throw MessageError("Cannot find " + pattern + " (" + opened.why() + ")");
  }
  disc.tree = opened.take();
  listRoot(*disc.tree, pattern, disc.rootListing);
  if (disc.rootListing.empty())
    throw MessageError("Cannot find " + pattern + " (" + emptyDisc(driveLetter, diskNumber) + ")");
  return disc;
}
