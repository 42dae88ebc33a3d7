#pragma once
// A disc of the catalogue named as its owner names it: by its file-list
// name (CD000042, cd000042.dbf), its number (42), or a label, the one the
// disc carries or the owner's own (cdindex-setup --rename), letters in
// either case. The one rule for every program that takes a disc by name:
// cdindex-setup's --note, --rename, --forget and --rescan use it, and so
// can cdindex-find's --disc and the browser (both may include app).
//
// A name or number wins when the catalogue has that disc; else the labels
// are looked at, and a label two discs answer to is refused with both
// named.

#include <string>
#include <vector>

class TableContext;

// A disc as the rule sees it; texts in code page 437.
struct NamedDisc {
  std::string fileList;  // "CD000042.DBF"
  std::string label;     // the label the disc carries, or empty
  std::string ownerLabel;
};

struct DiscChoice {
  std::string fileList;  // the disc named; empty when refused
  std::string refused;   // why, one line of UTF-8 for a terminal
};

// The disc that wanted (code page 437) names among discs.
DiscChoice chooseDisc(const std::string& wanted, const std::vector<NamedDisc>& discs);

// The catalogue's discs in its order, each once, with their labels from the
// disc details (none when the details cannot be read). Read-only, through
// the given context.
std::vector<NamedDisc> catalogueDiscs(TableContext& reading);

// "CD000042", "cd000042.dbf" or "42" as the catalogue names the disc
// ("CD000042.DBF"); empty when the text is none of these.
std::string fileListNameOf(const std::string& text);

// Code page 437 text for a terminal: UTF-8, control characters as the PC's
// glyphs.
std::string shownText(const std::string& cp437);
