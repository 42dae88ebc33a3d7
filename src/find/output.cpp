/*
 * Writes search results to standard output in one of three formats: plain aligned columns, CSV
 * rows ending in CR LF, or one JSON object per line. Printer measures column widths over every
 * disc it is given when it is built, so the plain rows line up. The header calls (hitHeader,
 * duplicateHeader, summaryHeader) only write in CSV, or for summaries in plain, and must come
 * before the rows they head. Code page 437 text goes through visible(); whole UTF-8 text goes
 * through visibleUtf8(). Both give printable UTF-8.
 */
#include "find/output.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/cp437.h"
#include "platform/csv.h"
#include "platform/utf8.h"

namespace find {

using platform::csvValue;

namespace {

// Writes the bytes as they are, with no line end added. Each caller appends "\n" or "\r\n" to suit
// its format.
void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// An empty text is refused, so an empty DATE is not taken for a date.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "CCYYMMDD" as "CCYY-MM-DD"; anything else as stored.
std::string dateText(const std::string& stored) {
  // "19960314" gives "1996-03-14". A text of another length, or with any non-digit, is shown
  // through visible() as stored.
  if (stored.size() == 8 && allDigits(stored))
    return stored.substr(0, 4) + "-" + stored.substr(4, 2) + "-" + stored.substr(6, 2);
  return visible(stored);
}

using Json = nlohmann::ordered_json;

// One JSON object as one line.
void outJson(const Json& object) {
  // An indent of -1 keeps the object on one line. The replace handler swaps bytes that are not
  // valid UTF-8 for U+FFFD instead of throwing.
  out(object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

// A whole size as a JSON number, null when unknown.
Json jsonSize(const std::optional<std::uint64_t>& bytes) {
  // A size that is not known is written as JSON null, never as 0.
  if (bytes) return *bytes;
  return nullptr;
}

// The size shown: the whole size, else the stored text ("********").
std::string sizeText(const FileEntry& entry) {
  return entry.bytes ? std::to_string(*entry.bytes) : visible(entry.size);
}

// The time shown: the whole time in local time, else the stored day.
std::string shownTime(const FileEntry& entry) {
  return entry.modified ? localTimeText(*entry.modified) : dateText(entry.date);
}

// The DATE column as JSON has always carried it; a folder has none, and
// gives the day of its time.
std::string dayText(const FileEntry& entry) {
  // A folder takes the first 10 characters of the "YYYY-MM-DD HH:MM" local time, which is the day.
  // A folder with no time gives an empty string.
  if (!entry.folder) return dateText(entry.date);
  return entry.modified ? localTimeText(*entry.modified).substr(0, 10) : std::string();
}

// The whole path and name; a stored value that may have been cut ends in
// "…", and a folder in "/".
std::string shownFile(const FileEntry& entry) {
  std::string path = visibleUtf8(entry.wholePath);
  // The "…" sits before a "/", so the name still follows a separator.
  if (entry.pathCut) path += "\u2026/";
  return path + visibleUtf8(entry.wholeName) + (entry.nameCut ? "\u2026" : "") +
         (entry.folder ? "/" : "");
}

const char* typeText(const FileEntry& entry) {
  return entry.folder ? "folder" : "file";
}

// The columns CSV adds after the ones it always had.
std::string csvWholeColumns(const FileEntry& entry) {
  // Starts with a comma because it follows the cut column. The order (type, modified, dos_path,
  // dos_name, dos_size) must stay as kHitCsvHeader lists it. "modified" here is UTC, while the
  // date column shows local time.
  return std::string(",") + typeText(entry) + "," +
         (entry.modified ? utcTimeText(*entry.modified) : std::string()) + "," +
         csvValue(visible(entry.path)) + "," + csvValue(visible(entry.name)) + "," +
         csvValue(visible(entry.size));
}

// Which of a file's path and name may have been cut: "path", "name",
// "path name" or nothing.
std::string cutText(const FileEntry& entry) {
  if (entry.pathCut && entry.nameCut) return "path name";
  return entry.pathCut ? "path" : entry.nameCut ? "name" : "";
}

Json cutList(const FileEntry& entry) {
  Json list = Json::array();
  if (entry.pathCut) list.push_back("path");
  if (entry.nameCut) list.push_back("name");
  return list;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "Σ1" is 3 bytes
// but 2 columns, so a width of 5 adds 3 blanks. A text wider than the width is never cut.
std::string padded(const std::string& text, size_t width, bool right = false) {
  // Every character shown is one column wide; count code points.
  size_t columns = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  std::string fill(columns < width ? width - columns : 0, ' ');
  return right ? fill + text : text + fill;
}

// A note, its line ends kept as they are (CR LF) and every other
// character shown as on the PC's screen.
std::string noteText(const std::string& note) {
  std::string text;
  // Each piece up to a CR or LF goes through visible(), and the byte that ended it is kept raw.
  // For "A\r\nB" the pieces are "A", "\r", then an empty piece, "\n", then "B", so the CR LF
  // survives intact.
  for (std::size_t at = 0; at < note.size();) {
    std::size_t end = note.find_first_of("\r\n", at);
    if (end == std::string::npos) end = note.size();
    text += visible(std::string_view(note).substr(at, end - at));
    if (end < note.size()) text += note[end];
    at = end + 1;
  }
  return text;
}

}  // namespace

// Printable ASCII is copied as it is. C0 controls and DEL become the PC's glyphs. A byte that does
// not decode, and any C1 control (U+0080 to U+009F), become U+FFFD. Every other character is
// copied in its UTF-8 form.
std::string visibleUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F) {
      // A run of printable ASCII, most of every name, at once.
      std::size_t end = pos + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
             static_cast<unsigned char>(text[end]) < 0x7F)
        ++end;
      result.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (byte < 0x80) {  // C0 and DEL: the PC's glyphs
      platform::appendUtf8(result, platform::cp437Glyph(byte));
      ++pos;
      continue;
    }
    char32_t c = 0;
    std::size_t length = platform::decodeUtf8(text, pos, c);
    if (length == 0 || (c >= 0x80 && c < 0xA0)) {
      platform::appendUtf8(result, 0xFFFD);
      // A failed decode reports length 0, so the loop moves on by one byte to keep making
      // progress.
      pos += length == 0 ? 1 : length;
      continue;
    }
    result.append(text.substr(pos, length));
    pos += length;
  }
  return result;
}

// Returns "?" when the time cannot be converted or formatted. A successful result is the 16
// characters "YYYY-MM-DD HH:MM", which is the width plainHit pads the time column to.
std::string localTimeText(std::int64_t seconds) {
  auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[32];
  if (localtime_r(&time, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
    return "?";
  return text;
}

// The same, in UTC with seconds and a "Z", for CSV and JSON.
std::string utcTimeText(std::int64_t seconds) {
  auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[40];
  if (gmtime_r(&time, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    return "?";
  return text;
}

// Each byte outside 0x20 to 0x7E is drawn through its code page 437 glyph, high bytes included.
// The result is therefore UTF-8 even though the input is code page 437.
std::string visible(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char byte : text) {
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F)
      result += static_cast<char>(c);
    else
      platform::appendUtf8(result, platform::cp437Glyph(c));
  }
  return result;
}

// Every width is the largest over all discs given. labelWidth_ stays 0 unless some disc has a
// label, and then the label column is dropped. When it is set, it is at least 5, the width of the
// "LABEL" heading.
Printer::Printer(Format format, const std::vector<Disc>& discs) : format_(format) {
  for (const Disc& disc : discs) {
    discWidth_ = std::max(discWidth_, visible(disc.name()).size());
    slotsWidth_ = std::max(slotsWidth_, slotsText(disc, ",").size());
    // Code page 437 text: one byte, one column.
    if (!disc.label().empty())
      labelWidth_ = std::max({labelWidth_, size_t(5), disc.label().size()});
    if (!disc.note().empty()) anyNote_ = true;
  }
}

std::string Printer::plainDisc(const Disc& disc) const {
  std::string text = padded(visible(disc.name()), discWidth_);
  if (labelWidth_ > 0)
    text += "  " + padded(disc.label().empty() ? "-" : visible(disc.label()), labelWidth_);
  return text;
}

std::string Printer::slotsText(const Disc& disc, const char* separator) const {
  std::string text;
  for (const std::string& slot : disc.slots) {
    if (!text.empty()) text += separator;
    text += visible(slot);
  }
  // Only the plain format shows "-" for a disc with no slots, so its column is not blank. CSV and
  // JSON get an empty value.
  return text.empty() && format_ == Format::Plain ? "-" : text;
}

std::string Printer::plainHit(const Disc& disc, const FileEntry& entry) const {
  // The disc's columns are cached by the disc's address, so a run of hits from one disc builds
  // them once. This relies on each Disc staying at one address while it is printed.
  if (shownDisc_ != &disc) {
    discColumns_ = plainDisc(disc) + "  " + padded(slotsText(disc, ","), slotsWidth_) + "  ";
    shownDisc_ = &disc;
  }
  // The size is right-aligned in 10 columns and the time is left-aligned in 16, so the file column
  // starts at the same place on every row.
  return discColumns_ + padded(sizeText(entry), 10, true) + "  " + padded(shownTime(entry), 16) +
         "  " + shownFile(entry);
}

Json Printer::jsonSlots(const Disc& disc) const {
  Json slots = Json::array();
  for (const std::string& slot : disc.slots) slots.push_back(visible(slot));
  return slots;
}

// With ordered_json the keys come out in the order they are set here. That order is the same as
// the CSV columns from "path" onward, before the dos_* fields.
Json entryJson(const FileEntry& entry) {
  Json object;
  object["type"] = typeText(entry);
  object["path"] = visibleUtf8(entry.wholePath);
  object["name"] = visibleUtf8(entry.wholeName);
  object["size"] = jsonSize(entry.bytes);
  object["modified"] = entry.modified ? Json(utcTimeText(*entry.modified)) : Json(nullptr);
  object["date"] = dayText(entry);
  object["cut"] = cutList(entry);
  object["dos_path"] = visible(entry.path);
  object["dos_name"] = visible(entry.name);
  object["dos_size"] = visible(entry.size);
  return object;
}

void Printer::jsonHitFields(const Disc& disc, const FileEntry& entry, Json& object) const {
  object["disc"] = visible(disc.name());
  object["label"] = visible(disc.label());
  object["slots"] = jsonSlots(disc);
  Json fields = entryJson(entry);
  // The entry's fields follow the disc's. None of their keys is "disc", "label" or "slots", so
  // nothing is overwritten.
  for (auto& [key, value] : fields.items()) object[key] = value;
}

void Printer::hitHeader() {
  if (format_ == Format::Csv) out(kHitCsvHeader);
}

// The disc columns come first, then entryCsv's columns in this same order. Both must change
// together.
const char* const kHitCsvHeader =
    "disc,label,slots,path,name,size,date,cut,type,modified,dos_path,dos_name,dos_size\r\n";

// The whole values first, as the columns always ran, then what was added.
std::string entryCsv(const FileEntry& entry) {
  return csvValue(visibleUtf8(entry.wholePath)) + "," + csvValue(visibleUtf8(entry.wholeName)) +
         "," + csvValue(sizeText(entry)) + "," + csvValue(shownTime(entry)) + "," + cutText(entry) +
         csvWholeColumns(entry);
}

void Printer::hit(const Disc& disc, const FileEntry& entry) {
  switch (format_) {
    case Format::Plain:
      out(plainHit(disc, entry) + "\n");
      break;
    case Format::Csv:
      out(csvValue(visible(disc.name())) + "," + csvValue(visible(disc.label())) + "," +
          csvValue(slotsText(disc, " ")) + "," + entryCsv(entry) + "\r\n");
      break;
    case Format::Json: {
      Json object;
      jsonHitFields(disc, entry, object);
      outJson(object);
      break;
    }
  }
}

void Printer::duplicateHeader() {
  if (format_ == Format::Csv)
    out("group,disc,label,slots,path,name,size,date,cut,type,modified,dos_path,dos_name,"
        "dos_size\r\n");
}

void Printer::duplicateGroup(long number,
                             const std::vector<std::pair<const Disc*, FileEntry>>& files) {
  // An empty group prints nothing. The first file supplies the name and size shown for the whole
  // group.
  if (files.empty()) return;
  const FileEntry& first = files.front().second;
  switch (format_) {
    case Format::Plain: {
      // From the second group on (number above 1), a blank line separates the groups in plain
      // output.
      std::string text = number > 1 ? "\n" : "";
      text += visibleUtf8(first.wholeName) + ", " + sizeText(first) + " bytes, " +
              std::to_string(files.size()) + " copies:\n";
      for (const auto& [disc, entry] : files) text += "  " + plainHit(*disc, entry) + "\n";
      out(text);
      break;
    }
    case Format::Csv:
      for (const auto& [disc, entry] : files)
        out(std::to_string(number) + "," + csvValue(visible(disc->name())) + "," +
            csvValue(visible(disc->label())) + "," + csvValue(slotsText(*disc, " ")) + "," +
            entryCsv(entry) + "\r\n");
      break;
    case Format::Json: {
      Json object;
      object["group"] = number;
      object["name"] = visibleUtf8(first.wholeName);
      object["size"] = jsonSize(first.bytes);
      // Holds a reference into object, so each push_back adds to the object's own "files" array.
      Json& list = object["files"] = Json::array();
      for (const auto& [disc, entry] : files) {
        Json file;
        jsonHitFields(*disc, entry, file);
        list.push_back(std::move(file));
      }
      outJson(object);
      break;
    }
  }
}

void Printer::summaryHeader() {
  if (format_ == Format::Csv)
    out("disc,label,slots,files,directories,bytes,unknown_sizes,cut_paths,note\r\n");
  if (format_ == Format::Plain)
    out(padded("DISC", discWidth_) + (labelWidth_ > 0 ? "  " + padded("LABEL", labelWidth_) : "") +
        "  " + padded("SLOTS", slotsWidth_) + "  " + padded("FILES", 8, true) + "  " +
        padded("DIRS", 6, true) + "  " + padded("BYTES", 14, true) + (anyNote_ ? "  NOTE" : "") +
        "\n");
}

void Printer::summary(const Disc& disc, const DiscSummary& totals) {
  std::string bytes = std::to_string(totals.bytes);
  switch (format_) {
    case Format::Plain:
      // "+": some sizes did not fit their field, or some paths theirs, so
      // the total is a floor. The note's first line ends the row.
      out(plainDisc(disc) + "  " + padded(slotsText(disc, ","), slotsWidth_) + "  " +
          padded(std::to_string(totals.files), 8, true) + "  " +
          padded(std::to_string(totals.directories) + (totals.cutPaths > 0 ? "+" : ""), 6, true) +
          "  " + padded(bytes + (totals.unknownSizes > 0 ? "+" : ""), 14, true) +
          (disc.note().empty()
               ? ""
               : "  " + visible(disc.note().substr(0, disc.note().find_first_of("\r\n")))) +
          "\n");
      break;
    case Format::Csv:
      // noteText keeps the note's CR LF line ends, and csvValue wraps them in one field. The plain
      // row shows only the note's first line.
      out(csvValue(visible(disc.name())) + "," + csvValue(visible(disc.label())) + "," +
          csvValue(slotsText(disc, " ")) + "," + std::to_string(totals.files) + "," +
          std::to_string(totals.directories) + "," + bytes + "," +
          std::to_string(totals.unknownSizes) + "," + std::to_string(totals.cutPaths) + "," +
          csvValue(noteText(disc.note())) + "\r\n");
      break;
    case Format::Json: {
      Json object;
      object["disc"] = visible(disc.name());
      object["label"] = visible(disc.label());
      object["slots"] = jsonSlots(disc);
      object["files"] = totals.files;
      object["directories"] = totals.directories;
      object["bytes"] = totals.bytes;
      object["unknown_sizes"] = totals.unknownSizes;
      object["cut_paths"] = totals.cutPaths;
      object["note"] = noteText(disc.note());
      outJson(object);
      break;
    }
  }
}

// JSON gets {"count": n}. Plain and CSV both get the bare number on a line ending in "\n".
void Printer::count(long number) {
  if (format_ == Format::Json) {
    Json object;
    object["count"] = number;
    outJson(object);
    return;
  }
  out(std::to_string(number) + "\n");
}

}  // namespace find
