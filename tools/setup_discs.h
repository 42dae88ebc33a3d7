#pragma once
// cdindex-setup's disc options: --note writes the owner's note of a
// catalogued disc (named as cdindex-find's --disc names it) into the disc
// details, --discs lists the catalogue's discs
// with their label, totals, slots and note. Included by cdindex_setup.cpp
// only (every tools/*.cpp is a program of its own).

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/disc_details.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "tables/database.h"

namespace setup_discs {

inline constexpr std::size_t kLongestNote = 10000;

// "CD000042", "cd000042.dbf" as the catalogue names the disc
// ("CD000042.DBF"); empty when the text is no file-list name.
inline std::string fileListName(std::string_view text) {
  std::string name = platform::asciiUpper(std::string(text));
  if (name.size() == 12 && name.ends_with(".DBF")) name.resize(8);
  if (name.size() != 8 || !name.starts_with("CD") ||
      name.find_first_not_of("0123456789", 2) != std::string::npos)
    return "";
  return name + ".DBF";
}

// The note as stored: code page 437, each line ended by CR LF. Empty
// bad: the note is fine; otherwise bad says what is wrong with it.
inline std::string noteText(std::string_view utf8, std::string& bad) {
  std::string cp437, lacking;
  if (Cp437Refusal refusal = textToCp437(utf8, cp437, lacking); refusal != Cp437Refusal::kNone) {
    bad = refusal == Cp437Refusal::kNotUtf8
              ? "the note holds " + lacking
              : "the note holds " + lacking + ", which code page 437 lacks";
    return "";
  }
  std::string note;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    char c = cp437[i];
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;  // CR LF: LF below
    if (c == '\n' || c == '\r') {
      note += "\r\n";
      continue;
    }
    // A tab too: every program shows a control byte as the PC's glyph.
    if (static_cast<unsigned char>(c) < 0x20) {
      bad = "the note holds a control character";
      return "";
    }
    if (c == 0x7F) {
      bad = "the note holds a control character";
      return "";
    }
    note += c;
  }
  if (note.size() > kLongestNote)
    bad = "the note is longer than " + std::to_string(kLongestNote) + " characters";
  return note;
}

// The catalogue's file-list names, in its order, read-only.
inline std::vector<std::string> catalogueNames(TableContext& reading) {
  std::vector<std::string> names;
  Database catalogue(kCatalogueTable, &reading);
  catalogue.open({.readOnly = true});
  for (; !catalogue.endOfTable(); catalogue.skip(1)) {
    if (catalogue.isDeleted()) continue;
    std::string name;
    catalogue.field(kFileListField).get(name, 3);
    if (!name.empty() &&
        std::find(names.begin(), names.end(), platform::asciiUpper(name)) == names.end())
      names.push_back(platform::asciiUpper(name));
  }
  catalogue.close();
  return names;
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

// Code page 437 text for a terminal: control characters as the PC's glyphs.
inline std::string shownText(std::string_view text) {
  std::string result;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F)
      result += ch;
    else
      platform::appendUtf8(result, platform::cp437Glyph(c));
  }
  return result;
}

inline std::string column(const std::string& cp437, std::size_t width, bool right = false) {
  std::string fill(cp437.size() < width ? width - cp437.size() : 0, ' ');
  return right ? fill + shownText(cp437) : shownText(cp437) + fill;
}

// The catalogued disc that wanted (code page 437) names, as cdindex-find's
// --disc takes it: its file-list name (CD000042, CD000042.DBF) or its
// label, letters in either case. Empty, with refused saying why, when no
// disc or more than one has it.
inline std::string namedDisc(const std::string& wanted, TableContext& reading,
                             std::string& refused) {
  std::vector<std::string> names = catalogueNames(reading);
  std::string listName = fileListName(wanted);
  if (!listName.empty() && std::find(names.begin(), names.end(), listName) != names.end())
    return listName;
  std::map<std::string, DiscDetails> details;
  std::string why;
  (void)readDiscDetails(details, why);  // unreadable: no labels to go by
  std::vector<std::string> labelled;
  std::string key = platform::asciiUpper(wanted);
  for (const std::string& name : names) {
    auto found = details.find(name);
    if (found != details.end() && !found->second.label.empty() &&
        platform::asciiUpper(found->second.label) == key)
      labelled.push_back(name);
  }
  if (labelled.size() == 1) return labelled.front();
  if (labelled.empty()) {
    refused = !listName.empty() ? listName.substr(0, 8) +
                                      " is not in the catalogue (cdindex-setup --discs lists it)"
                                : "no disc is labelled or named " + shownText(wanted) +
                                      " (cdindex-setup --discs lists the discs)";
    return "";
  }
  std::string candidates;
  for (const std::string& name : labelled)
    candidates += (candidates.empty() ? "" : ", ") + name.substr(0, 8);
  refused = std::to_string(labelled.size()) + " discs are labelled " + shownText(wanted) + ": " +
            candidates + "; name one by its file list";
  return "";
}

// Writes the note of the disc wanted names (namedDisc); refused says why
// nothing was written.
inline void setNote(const std::string& wanted, const std::string& note, TableContext& reading,
                    std::string& refused) {
  std::string name = namedDisc(wanted, reading, refused);
  if (name.empty()) return;
  storeDiscNote(name, note);
  std::printf("%s the note of %s.\n", note.empty() ? "Cleared" : "Set", name.substr(0, 8).c_str());
}

// One line a disc: name, label, files, directories, bytes, slots, and the
// note's first line. Discs the batch check has not described yet show "-".
inline void listDiscs(TableContext& reading, std::string& warning) {
  std::vector<std::string> names = catalogueNames(reading);
  std::map<std::string, std::string> slots = slotsByDisc(reading);
  std::map<std::string, DiscDetails> details;
  std::string why;
  if (!readDiscDetails(details, why)) {
    std::replace(why.begin(), why.end(), '\\', '/');
    warning = platform::cp437ToUtf8(why) + "; labels, totals and notes are not shown";
  }
  std::size_t labelWidth = 5;
  for (const auto& [name, one] : details) labelWidth = std::max(labelWidth, one.label.size());
  std::printf("%-8s  %s  %8s  %6s  %14s  %-8s  %s\n", "DISC", column("LABEL", labelWidth).c_str(),
              "FILES", "DIRS", "BYTES", "SLOTS", "NOTE");
  for (const std::string& name : names) {
    auto found = details.find(name);
    std::string label = "-", files = "-", directories = "-", bytes = "-", note;
    if (found != details.end()) {
      const DiscDetails& one = found->second;
      if (!one.label.empty()) label = one.label;
      files = std::to_string(one.totals.files);
      directories = std::to_string(one.totals.directories);
      bytes = std::to_string(one.totals.bytes);
      note = one.note.substr(0, one.note.find_first_of("\r\n"));
    }
    auto slot = slots.find(name);
    std::string where = slot != slots.end() ? slot->second : "-";
    std::string line = column(name.substr(0, 8), 8) + "  " + column(label, labelWidth) + "  " +
                       column(files, 8, true) + "  " + column(directories, 6, true) + "  " +
                       column(bytes, 14, true) + "  " + column(where, 8) + "  " + shownText(note);
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace setup_discs
