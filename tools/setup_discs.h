#pragma once
// cdindex-setup's options for one disc, named as app/disc_names.h names it:
// --forget and --rescan (through src/shelf), and --discs, the catalogue's
// discs with their labels, totals, slots and note. Included by
// cdindex_setup.cpp only (every tools/*.cpp is a program of its own).

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/changer_table.h"
#include "app/disc_details.h"
#include "app/disc_names.h"
#include "drives/dos_path.h"
#include "drives/volume_label.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "shelf/catalogue_records.h"
#include "shelf/disc_changes.h"
#include "shelf/disc_source.h"
#include "tables/database.h"

// A request the tables as they stand refuse: exit status 1, its text as it is.
class Failure : public MessageError {
 public:
  using MessageError::MessageError;
};

namespace setup_discs {

// The catalogued disc the name given names (app/disc_names.h).
inline std::string chosenDisc(const std::string& wanted) {
  if (!drives::dosPathExists(kCatalogueTable))
    throw Failure{std::string("CTL/_CDNDX.DBF does not exist: there are no discs")};
  DiscChoice choice = chooseDisc(wanted, catalogueDiscs(*tableContext()));
  if (choice.fileList.empty()) throw Failure{choice.refused};
  return choice.fileList;
}

inline std::string shortName(const std::string& fileList) {
  return fileList.substr(0, fileList.size() > 4 ? fileList.size() - 4 : fileList.size());
}

inline LockWait sayWaiting(const std::string& fileList) {
  return [fileList] {
    std::fprintf(stderr, "cdindex-setup: another program is writing %s; waiting for it\n",
                 shortName(fileList).c_str());
  };
}

inline std::string totalsText(const DiscTotals& totals) {
  return std::to_string(totals.files) + " files, " + std::to_string(totals.directories) +
         " directories, " + std::to_string(totals.bytes) + " bytes";
}

inline void forgetNamedDisc(const std::string& wanted) {
  std::string name = chosenDisc(wanted);
  ForgetReport report = forgetDisc(name, sayWaiting(name));
  std::printf("Forgot %s", shortName(name).c_str());
  if (report.slotsCleared > 0)
    std::printf("; %d changer record%s no longer name%s it", report.slotsCleared,
                report.slotsCleared == 1 ? "" : "s", report.slotsCleared == 1 ? "s" : "");
  std::printf(".\n");
}

// The disc in the changer slot that names it (the first, when several do).
inline DiscLoader slotLoader(const std::string& name, std::string& from) {
  std::vector<DriveSlot> slots = slotsOf(name);
  if (slots.empty())
    throw Failure{shortName(name) + " is in no changer slot: give the PATH to read it from"};
  DriveSlot slot = slots.front();
  from = std::string(1, slot.letter) + ":" + (slot.disc > 0 ? std::to_string(slot.disc) : "");
  return [slot] {
    ChangerTable changers(kChangerTable);
    DiscToRead read{
        loadDisc(changers, slot.letter, slot.disc),
        DiscOrigin{slot.letter, [slot] { return drives::driveVolume(slot.letter, slot.disc); }}};
    return read;
  };
}

inline void rescanNamedDisc(const std::string& wanted, const std::string& path) {
  std::string name = chosenDisc(wanted);
  std::string from = path;
  DiscLoader load = !path.empty() ? DiscLoader([path] {
    PathDisc opened = openPathDisc(path);
    DiscOrigin origin = opened.origin();
    return DiscToRead{std::move(opened.disc), origin};
  })
                                  : slotLoader(name, from);
  // Read from its slot, it must be the disc the catalogue knows there; a
  // disc whose root changed is named by its PATH.
  RescanReport report = rescanDisc(name, load, sayWaiting(name), !path.empty());
  std::printf("Read %s again from %s: %s", shortName(name).c_str(), shownPath(from).c_str(),
              totalsText(report.after).c_str());
  if (report.hadDetails) std::printf(" (before: %s)", totalsText(report.before).c_str());
  std::printf("%s.\n", report.rootChanged ? "; its root listing is new" : "");
  for (const std::string& note : report.notes)
    std::fprintf(stderr, "cdindex-setup: %s\n", shownText(note).c_str());
}

// The changer slots ("E:", "E:3") that last held each disc, read-only.
inline std::map<std::string, std::string> slotsByDisc(TableContext& reading) {
  std::map<std::string, std::string> slots;
  Database changers(kChangerTable, &reading);
  changers.open({.readOnly = true});
  for (; !changers.endOfTable(); changers.skip(1)) {
    if (changers.isDeleted()) continue;
    std::string file, letter;
    changers.field(kFileListField).get(file, 3);
    changers.field(kDriveLetterField).get(letter, 3);
    long disc = changers.field(kDiscNumberField).toInt();
    if (file.empty() || letter.empty()) continue;
    std::string slot = letter.substr(0, 1) + ":" + (disc > 0 ? std::to_string(disc) : "");
    std::string& all = slots[platform::asciiUpper(file)];
    all += (all.empty() ? "" : ",") + slot;
  }
  changers.close();
  return slots;
}

inline std::string column(const std::string& cp437, std::size_t width, bool right = false) {
  std::string fill(cp437.size() < width ? width - cp437.size() : 0, ' ');
  return right ? fill + shownText(cp437) : shownText(cp437) + fill;
}

// One line a disc: name, label, the owner's label (a column only when a
// disc has one), files, directories, bytes, slots, and the note's first
// line. Discs the batch check has not described yet show "-".
inline void listDiscs(TableContext& reading, std::string& warning) {
  std::vector<NamedDisc> discs = catalogueDiscs(reading);
  std::map<std::string, std::string> slots = slotsByDisc(reading);
  std::map<std::string, DiscDetails> details;
  std::string why;
  if (!readDiscDetails(details, why)) {
    std::replace(why.begin(), why.end(), '\\', '/');
    warning = platform::cp437ToUtf8(why) + "; labels, totals and notes are not shown";
  }
  std::size_t labelWidth = 5, ownerWidth = 0;
  for (const auto& [name, one] : details) {
    labelWidth = std::max(labelWidth, one.label.size());
    if (!one.ownerLabel.empty())
      ownerWidth = std::max({ownerWidth, one.ownerLabel.size(), std::size_t{11}});
  }
  std::string owner = ownerWidth > 0 ? column("OWNER LABEL", ownerWidth) + "  " : "";
  std::printf("%-8s  %s  %s%8s  %6s  %14s  %-8s  %s\n", "DISC", column("LABEL", labelWidth).c_str(),
              owner.c_str(), "FILES", "DIRS", "BYTES", "SLOTS", "NOTE");
  for (const NamedDisc& disc : discs) {
    const std::string& name = disc.fileList;
    auto found = details.find(name);
    std::string label = "-", ownerLabel = "-", files = "-", directories = "-", bytes = "-", note;
    if (found != details.end()) {
      const DiscDetails& one = found->second;
      if (!one.label.empty()) label = one.label;
      if (!one.ownerLabel.empty()) ownerLabel = one.ownerLabel;
      files = std::to_string(one.totals.files);
      directories = std::to_string(one.totals.directories);
      bytes = std::to_string(one.totals.bytes);
      note = one.note.substr(0, one.note.find_first_of("\r\n"));
    }
    auto slot = slots.find(name);
    std::string where = slot != slots.end() ? slot->second : "-";
    std::string line = column(name.substr(0, 8), 8) + "  " + column(label, labelWidth) + "  " +
                       (ownerWidth > 0 ? column(ownerLabel, ownerWidth) + "  " : "") +
                       column(files, 8, true) + "  " + column(directories, 6, true) + "  " +
                       column(bytes, 14, true) + "  " + column(where, 8) + "  " + shownText(note);
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace setup_discs
