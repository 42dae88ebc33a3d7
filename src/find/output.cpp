#include "find/output.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/csv.h"

namespace find {

using platform::csvValue;

namespace {

void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "CCYYMMDD" as "CCYY-MM-DD"; anything else as stored.
std::string dateText(const std::string& stored) {
  if (stored.size() == 8 && allDigits(stored))
    return stored.substr(0, 4) + "-" + stored.substr(4, 2) + "-" + stored.substr(6, 2);
  return visible(stored);
}

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// A size as a JSON number, or the stored text when it is not one.
std::string jsonSize(const std::string& stored) {
  return allDigits(stored) ? stored : jsonString(visible(stored));
}

std::string padded(const std::string& text, size_t width, bool right = false) {
  // Every character shown is one column wide; count code points.
  size_t columns = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  std::string fill(columns < width ? width - columns : 0, ' ');
  return right ? fill + text : text + fill;
}

}  // namespace

std::string visible(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F)
      result += static_cast<char>(c);
    else
      platform::appendUtf8(result, platform::cp437Glyph(c));
  }
  return result;
}

Printer::Printer(Format format, const std::vector<Disc>& discs) : format_(format) {
  for (const Disc& disc : discs) {
    discWidth_ = std::max(discWidth_, visible(disc.name).size());
    slotsWidth_ = std::max(slotsWidth_, slotsText(disc, ",").size());
  }
}

std::string Printer::slotsText(const Disc& disc, const char* separator) const {
  std::string text;
  for (const std::string& slot : disc.slots) {
    if (!text.empty()) text += separator;
    text += visible(slot);
  }
  return text.empty() && format_ == Format::Plain ? "-" : text;
}

std::string Printer::plainHit(const Disc& disc, const FileEntry& entry) const {
  return padded(visible(disc.name), discWidth_) + "  " + padded(slotsText(disc, ","), slotsWidth_) +
         "  " + padded(visible(entry.size), 10, true) + "  " + padded(dateText(entry.date), 10) +
         "  " + visible(entry.path) + visible(entry.name);
}

std::string Printer::jsonHitFields(const Disc& disc, const FileEntry& entry) const {
  std::string slots = "[";
  for (const std::string& slot : disc.slots)
    slots += (slots.size() > 1 ? "," : "") + jsonString(visible(slot));
  slots += "]";
  return "\"disc\":" + jsonString(visible(disc.name)) + ",\"slots\":" + slots +
         ",\"path\":" + jsonString(visible(entry.path)) +
         ",\"name\":" + jsonString(visible(entry.name)) + ",\"size\":" + jsonSize(entry.size) +
         ",\"date\":" + jsonString(dateText(entry.date));
}

void Printer::hitHeader() {
  if (format_ == Format::Csv) out("disc,slots,path,name,size,date\r\n");
}

void Printer::hit(const Disc& disc, const FileEntry& entry) {
  switch (format_) {
    case Format::Plain:
      out(plainHit(disc, entry) + "\n");
      break;
    case Format::Csv:
      out(csvValue(visible(disc.name)) + "," + csvValue(slotsText(disc, " ")) + "," +
          csvValue(visible(entry.path)) + "," + csvValue(visible(entry.name)) + "," +
          csvValue(visible(entry.size)) + "," + csvValue(dateText(entry.date)) + "\r\n");
      break;
    case Format::Json:
      out("{" + jsonHitFields(disc, entry) + "}\n");
      break;
  }
}

void Printer::duplicateHeader() {
  if (format_ == Format::Csv) out("group,disc,slots,path,name,size,date\r\n");
}

void Printer::duplicateGroup(long number,
                             const std::vector<std::pair<const Disc*, FileEntry>>& files) {
  if (files.empty()) return;
  const FileEntry& first = files.front().second;
  switch (format_) {
    case Format::Plain: {
      std::string text = number > 1 ? "\n" : "";
      text += visible(first.name) + ", " + visible(first.size) + " bytes, " +
              std::to_string(files.size()) + " copies:\n";
      for (const auto& [disc, entry] : files) text += "  " + plainHit(*disc, entry) + "\n";
      out(text);
      break;
    }
    case Format::Csv:
      for (const auto& [disc, entry] : files)
        out(std::to_string(number) + "," + csvValue(visible(disc->name)) + "," +
            csvValue(slotsText(*disc, " ")) + "," + csvValue(visible(entry.path)) + "," +
            csvValue(visible(entry.name)) + "," + csvValue(visible(entry.size)) + "," +
            csvValue(dateText(entry.date)) + "\r\n");
      break;
    case Format::Json: {
      std::string text = "{\"group\":" + std::to_string(number) +
                         ",\"name\":" + jsonString(visible(first.name)) +
                         ",\"size\":" + jsonSize(first.size) + ",\"files\":[";
      for (size_t i = 0; i < files.size(); ++i)
        text += (i > 0 ? ",{" : "{") + jsonHitFields(*files[i].first, files[i].second) + "}";
      out(text + "]}\n");
      break;
    }
  }
}

void Printer::summaryHeader() {
  if (format_ == Format::Csv) out("disc,slots,files,directories,bytes,unknown_sizes\r\n");
  if (format_ == Format::Plain)
    out(padded("DISC", discWidth_) + "  " + padded("SLOTS", slotsWidth_) + "  " +
        padded("FILES", 8, true) + "  " + padded("DIRS", 6, true) + "  " +
        padded("BYTES", 14, true) + "\n");
}

void Printer::summary(const Disc& disc, const DiscSummary& totals) {
  std::string bytes = std::to_string(totals.bytes);
  switch (format_) {
    case Format::Plain:
      // "+": some sizes did not fit their field, so the total is a floor.
      out(padded(visible(disc.name), discWidth_) + "  " +
          padded(slotsText(disc, ","), slotsWidth_) + "  " +
          padded(std::to_string(totals.files), 8, true) + "  " +
          padded(std::to_string(totals.directories), 6, true) + "  " +
          padded(bytes + (totals.unknownSizes > 0 ? "+" : ""), 14, true) + "\n");
      break;
    case Format::Csv:
      out(csvValue(visible(disc.name)) + "," + csvValue(slotsText(disc, " ")) + "," +
          std::to_string(totals.files) + "," + std::to_string(totals.directories) + "," + bytes +
          "," + std::to_string(totals.unknownSizes) + "\r\n");
      break;
    case Format::Json: {
      std::string slots = "[";
      for (const std::string& slot : disc.slots)
        slots += (slots.size() > 1 ? "," : "") + jsonString(visible(slot));
      out("{\"disc\":" + jsonString(visible(disc.name)) + ",\"slots\":" + slots +
          "],\"files\":" + std::to_string(totals.files) +
          ",\"directories\":" + std::to_string(totals.directories) + ",\"bytes\":" + bytes +
          ",\"unknown_sizes\":" + std::to_string(totals.unknownSizes) + "}\n");
      break;
    }
  }
}

void Printer::count(long number) {
  out(std::to_string(number) + "\n");
}

}  // namespace find
