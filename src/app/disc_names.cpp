/*
 * Turns what a user typed into one catalogue disc. fileListNameOf normalises a file-list name or a
 * number. chooseDisc tries that name first, then the discs' own and owner labels. catalogueDiscs
 * supplies the candidates by reading the catalogue and joining the disc details' labels onto it.
 * shownText renders code page 437 text for the UTF-8 refusal messages.
 */
#include "app/disc_names.h"

#include <algorithm>
#include <map>

#include "app/catalogue.h"
#include "app/disc_details.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "tables/database.h"

// At most six digits means std::stol can never throw or overflow. A seven-digit number falls
// through to the CD check and comes back empty.
std::string fileListNameOf(const std::string& text) {
  std::string name = platform::asciiUpper(text);
  if (!name.empty() && name.size() <= 6 &&
      name.find_first_not_of("0123456789") == std::string::npos)
    return fileListNameFor(std::stol(name));
  // Trace: "cd000042.dbf" becomes "CD000042.DBF", is cut to "CD000042", passes the check below and
  // gets its extension back. Any other twelve-character name is left whole and fails the size
  // test.
  if (name.size() == 12 && name.ends_with(".DBF")) name.resize(8);
  if (name.size() != 8 || !name.starts_with("CD") ||
      name.find_first_not_of("0123456789", 2) != std::string::npos)
    return "";
  return name + ".DBF";
}

// Printable ASCII passes through unchanged. Every other byte, bytes 0x00 to 0x1F and 0x7F among
// them, becomes its code page 437 glyph in UTF-8, so the result can be longer than the input.
std::string shownText(const std::string& cp437) {
  std::string result;
  for (char ch : cp437) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F)
      result += ch;
    else
      platform::appendUtf8(result, platform::cp437Glyph(c));
  }
  return result;
}

DiscChoice chooseDisc(const std::string& wanted, const std::vector<NamedDisc>& discs) {
  DiscChoice choice;
  std::string listName = fileListNameOf(wanted);
  std::string exact = platform::asciiUpper(wanted);
  for (const NamedDisc& disc : discs) {
    // A name the catalogue holds in another form than CD000042.DBF
    // (written by another program) is taken as it stands.
    std::string name = platform::asciiUpper(disc.fileList);
    // For a parsed name, only the normalised form counts. Otherwise the text is compared as typed
    // or with .DBF added, which is how a file list in another form is matched.
    bool named = !listName.empty() ? name == listName : name == exact || name == exact + ".DBF";
    if (named) {
      choice.fileList = disc.fileList;
      return choice;
    }
  }
  // Labels are looked at only when no file-list name matched, so a number still reaches this step:
  // "42" with no CD000042.DBF in the catalogue picks a disc labelled 42. Empty labels never match,
  // not even an empty wanted.
  std::string key = platform::asciiUpper(wanted);
  std::vector<std::string> labelled;
  for (const NamedDisc& disc : discs) {
    bool own = !disc.label.empty() && platform::asciiUpper(disc.label) == key;
    bool owners = !disc.ownerLabel.empty() && platform::asciiUpper(disc.ownerLabel) == key;
    // A disc whose own and owner labels both match is pushed once, so the count below counts
    // discs.
    if (own || owners) labelled.push_back(disc.fileList);
  }
  if (labelled.size() == 1) {
    choice.fileList = labelled.front();
    return choice;
  }
  if (labelled.empty()) {
    // The message names the normalised file list when the text parsed as one. Otherwise it names
    // the typed text through shownText.
    choice.refused = !listName.empty() ? listName.substr(0, 8) +
                                             " is not in the catalogue (cdindex-setup --discs "
                                             "lists it)"
                                       : "no disc is labelled or named " + shownText(wanted) +
                                             " (cdindex-setup --discs lists the discs)";
    return choice;
  }
  std::string candidates;
  for (const std::string& name : labelled)
    candidates += (candidates.empty() ? "" : ", ") + name.substr(0, 8);
  // Example: two discs labelled BACKUP give "2 discs are labelled BACKUP: CD000007, CD000019; name
  // one by its file list". Each name is cut to eight characters, which drops .DBF.
  choice.refused = std::to_string(labelled.size()) + " discs are labelled " + shownText(wanted) +
                   ": " + candidates + "; name one by its file list";
  return choice;
}

std::vector<NamedDisc> catalogueDiscs(TableContext& reading) {
  std::vector<NamedDisc> discs;
  Database catalogue(kCatalogueTable, &reading);
  catalogue.open({.readOnly = true});
  try {
    // A record that cannot be read raises its error: a catalogue not read
    // to its end never passes for one without the disc.
    for (; !catalogue.endOfTable(); catalogue.skip(1)) {
      // Records are taken in table order. Deleted ones are skipped, empty names dropped, and a
      // repeated file list keeps only its first place, found by a linear search over the discs
      // gathered so far.
      if (catalogue.isDeleted()) continue;
      std::string name;
      catalogue.field(kFileListField).get(name, 3);
      name = platform::asciiUpper(name);
      bool known = std::any_of(discs.begin(), discs.end(),
                               [&](const NamedDisc& disc) { return disc.fileList == name; });
      if (!name.empty() && !known) discs.push_back(NamedDisc{name, "", ""});
    }
  } catch (...) {
    // The table is closed with closeQuietly before the same exception is rethrown, so the caller
    // sees the read failure itself.
    catalogue.closeQuietly();
    throw;
  }
  catalogue.close();
  // Details are keyed by file list. A disc without an entry keeps empty labels, so it can still be
  // chosen by name but never by label.
  std::map<std::string, DiscDetails> details;
  std::string why;
  (void)readDiscDetails(details, why);  // unreadable: no labels to go by
  for (NamedDisc& disc : discs) {
    auto found = details.find(disc.fileList);
    if (found == details.end()) continue;
    disc.label = found->second.label;
    disc.ownerLabel = found->second.ownerLabel;
  }
  return discs;
}
