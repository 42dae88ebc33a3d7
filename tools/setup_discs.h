#pragma once
// cdindex-setup's --discs: the catalogue's discs with their labels, totals,
// slots and note. Included by cdindex_setup.cpp only (every tools/*.cpp is
// a program of its own).

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/control_tables.h"
#include "app/disc_details.h"
#include "app/disc_names.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "tables/database.h"

namespace setup_discs {

// The changer slots ("E:", "E:3") that last held each disc, read-only.
inline std::map<std::string, std::string> slotsByDisc(TableContext& reading) {
  std::map<std::string, std::string> slots;
  Database changers(kChangerTable, &reading);
  changers.open({.readOnly = true});
  for (; !changers.endOfTable(); changers.skip(1)) {
    if (changers.isDeleted()) continue;
    std::string file, letter;
    changers.field("NDXFILE").get(file, 3);
    changers.field("DRIVELTR").get(letter, 3);
    long disc = changers.field("DISKNUM").toInt();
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
