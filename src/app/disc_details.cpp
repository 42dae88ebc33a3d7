#include "app/disc_details.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/file_buffer.h"
#include "app/stop_point.h"
#include "drives/dos_path.h"
#include "drives/volume_label.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "tables/database.h"
#include "tables/date.h"
#include "tables/table_lock.h"

namespace {

// A table context of the details' own: quiet (nothing on the console,
// nothing waits for a key; the engine's words go into the error that
// follows), and closing whatever an error left open when it goes.
class DetailsContext {
 public:
  explicit DetailsContext(bool readOnly) : context(newTableContext()) {
    options.readOnly = readOnly;
    reportNothingQuiet(*context);
    setTableReport(*context, [](const TableFailure&) {});
  }
  // The error with the engine's words for its cause added to its text,
  // unless the failure is one the error itself tells (a file that cannot be
  // opened or created, a missing field); a table's error keeps its kind and
  // file.
  static DatabaseError explain(const MessageError& error) {
    std::string text = error.text();
    auto* failure = dynamic_cast<const DatabaseError*>(&error);
    if (failure == nullptr) return DatabaseError(text);
    if (failure->cause().reported && !failure->cause().text.empty())
      text += " (" + failure->cause().text + ")";
    return DatabaseError(text, failure->kind(), failure->file());
  }

  OwnedTableContext context;
  TableOptions options;  // how its tables are opened
};

std::string trimmedField(Database& table, const char* name) {
  std::string text;
  table.field(name).get(text, 3);
  return text;
}

std::string dateText(const Date& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", day.year() % 10000, day.month() % 100,
                day.day() % 100);
  return text;
}

std::string timeText(const Timestamp& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", time.hour() % 100, time.minute() % 100,
                time.second() % 100);
  return text;
}

std::string nowText() {
  Timestamp now = FileBuffer::stampOf(static_cast<std::int64_t>(std::time(nullptr)));
  return dateText(now.date()) + " " + timeText(now);
}

// "CCYYMMDD" and "HH:MM:SS" as "CCYY-MM-DD HH:MM:SS".
std::string shownIndexed(const std::string& date, const std::string& time) {
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) return "";
  std::string text = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  if (!time.empty()) text += " " + time;
  return text;
}

std::uint64_t numberField(Database& table, const char* name) {
  std::string text = trimmedField(table, name);
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoull(text);
}

DiscDetails readRecord(Database& table) {
  DiscDetails details;
  details.fileList = trimmedField(table, kFileListField);
  details.label = trimmedField(table, "LABEL");
  details.fileSystem = trimmedField(table, "FILESYS");
  details.totals.files = numberField(table, "FILES");
  details.totals.directories = numberField(table, "DIRS");
  details.totals.bytes = numberField(table, "BYTES");
  DataField& indexed = table.field("INDEXED");
  std::string date(indexed.pointer(), indexed.length());  // stored as CCYYMMDD
  std::string time = trimmedField(table, "INDEXTIME");
  details.indexed = shownIndexed(date, time);
  MemoField& note = table.memo("NOTE");
  details.note.assign(note.text(), note.length());
  return details;
}

// Moves to the live record of the file list; false, at the end, when there
// is none.
bool findRecord(Database& table, const std::string& fileList) {
  std::string wanted = platform::asciiUpper(fileList);
  for (table.top(); !table.endOfTable(); table.skip(1)) {
    if (table.isDeleted()) continue;
    if (platform::asciiUpper(trimmedField(table, kFileListField)) == wanted) return true;
  }
  return false;
}

void makeTable(TableContext& context) {
  Database table(kDiscDetailsTable, &context);
  table.addField(kFileListField, 'C', 12, 0);
  table.addField("LABEL", 'C', static_cast<int>(kDiscLabelWidth), 0);
  table.addField("FILESYS", 'C', 10, 0);
  table.addField("FILES", 'N', 10, 0);
  table.addField("DIRS", 'N', 10, 0);
  table.addField("BYTES", 'N', 15, 0);
  table.addField("INDEXED", 'D', 0, 0);
  table.addField("INDEXTIME", 'C', 8, 0);
  table.addField("NOTE", 'M', 0, 0);
  table.create();
  table.close();
}

void ensureTable(DetailsContext& details) {
  if (drives::dosPathExists(kDiscDetailsTable)) return;
  // Another check may make it meanwhile: the engine refuses to overwrite,
  // and the table it made is the one to use.
  setOverwrite(*details.context, false);
  try {
    makeTable(*details.context);
  } catch (const MessageError&) {
    if (!drives::dosPathExists(kDiscDetailsTable)) throw;
  }
}

// Runs a change under the table's lock, giving a failure the engine's
// words for its cause.
template <typename Change>
void changeTable(Change change) {
  DetailsContext details(false);
  try {
    ensureTable(details);
    Database table(kDiscDetailsTable, details.context.get());
    table.open(details.options);
    TableLock lock(table);
    change(table);
    lock.unlock();
    table.close();
  } catch (const MessageError& error) {
    throw DetailsContext::explain(error);
  }
}

void putNumber(Database& table, const char* name, std::uint64_t value, std::uint64_t largest) {
  table.field(name).assignInt(static_cast<long>(value > largest ? largest : value));
}

void warnDetails(CheckOutput& output, const std::string& text) {
  output.newLine();
  output.write("WARNING: disc details not recorded - " + text);
}

// The moment a file list was written, as the day its disc was indexed.
std::string fileListWritten(const std::string& fileList) {
  FileBuffer entry;
  if (entry.findFirst(std::string(kFileListDirectory) + "\\" + fileList)) return "";
  Timestamp time = entry.time();
  if (!time.isValid()) return "";
  return dateText(time.date()) + " " + timeText(time);
}

bool hasRecord(const std::string& fileList) {
  if (!drives::dosPathExists(kDiscDetailsTable)) return false;
  DetailsContext details(true);
  try {
    Database table(kDiscDetailsTable, details.context.get());
    table.open(details.options);
    bool found = findRecord(table, fileList);
    table.close();
    return found;
  } catch (const MessageError& error) {
    throw DetailsContext::explain(error);
  }
}

}  // namespace

DiscTotals countTree(drives::DriveTree& tree) {
  DiscTotals totals;
  std::vector<drives::DriveEntry> entries;
  tree.list(entries);  // a directory read in part counts what was read
  for (const drives::DriveEntry& entry : entries) {
    stopPoint();
    if (!entry.isDirectory) {
      ++totals.files;
      totals.bytes += entry.size;
      continue;
    }
    ++totals.directories;
    if (!tree.enter(entry)) continue;
    DiscTotals below = countTree(tree);
    tree.leave();
    totals.files += below.files;
    totals.directories += below.directories;
    totals.bytes += below.bytes;
  }
  return totals;
}

bool readDiscDetails(std::map<std::string, DiscDetails>& details, std::string& why) {
  details.clear();
  if (!drives::dosPathExists(kDiscDetailsTable)) return true;
  DetailsContext reading(true);
  try {
    Database table(kDiscDetailsTable, reading.context.get());
    table.open(reading.options);
    for (; !table.endOfTable(); table.skip(1)) {
      if (table.isDeleted()) continue;
      DiscDetails one = readRecord(table);
      if (one.fileList.empty()) continue;
      // The first record of a name wins, as the writers find it.
      details.emplace(platform::asciiUpper(one.fileList), std::move(one));
    }
    table.close();
  } catch (const MessageError& error) {
    why = DetailsContext::explain(error).text();
    return false;
  }
  return true;
}

void createDiscDetailsTable() {
  DetailsContext details(false);
  try {
    ensureTable(details);
  } catch (const MessageError& error) {
    throw DetailsContext::explain(error);
  }
}

void storeDiscDetails(const DiscDetails& details) {
  changeTable([&details](Database& table) {
    bool found = findRecord(table, details.fileList);
    if (!found) {
      table.startAppend();
      table.field(kFileListField).assign(details.fileList.c_str());
    }
    table.field("LABEL").assign(details.label.c_str());
    table.field("FILESYS").assign(details.fileSystem.c_str());
    putNumber(table, "FILES", details.totals.files, 9'999'999'999ULL);
    putNumber(table, "DIRS", details.totals.directories, 9'999'999'999ULL);
    putNumber(table, "BYTES", details.totals.bytes, 999'999'999'999'999ULL);
    std::string date, time;
    if (details.indexed.size() >= 10) {
      date = details.indexed.substr(0, 4) + details.indexed.substr(5, 2) +
             details.indexed.substr(8, 2);
      if (details.indexed.size() >= 19) time = details.indexed.substr(11, 8);
    }
    table.field("INDEXED").assign(date.c_str());
    table.field("INDEXTIME").assign(time.c_str());
    if (found)
      table.flush();
    else
      table.append();
  });
}

void storeDiscNote(const std::string& fileList, const std::string& note) {
  changeTable([&](Database& table) {
    bool found = findRecord(table, fileList);
    if (!found) {
      table.startAppend();
      table.field(kFileListField).assign(fileList.c_str());
    }
    table.memo("NOTE").assign(note);
    if (found)
      table.flush();
    else
      table.append();
  });
}

Cp437Refusal textToCp437(std::string_view utf8, std::string& cp437, std::string& bad) {
  cp437.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    bool valid = length != 0 && i + length <= utf8.size();
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    if (!valid) {
      bad = "a byte that is not UTF-8";
      return Cp437Refusal::kNotUtf8;
    }
    auto byte = platform::cp437Byte(code);
    if (!byte) {
      bad.assign(utf8.substr(i, length));
      return Cp437Refusal::kLacking;
    }
    cp437.push_back(static_cast<char>(*byte));
    i += length;
  }
  return Cp437Refusal::kNone;
}

void recordIndexedDisc(const std::string& fileList, char driveLetter, long diskNumber,
                       const DiscTotals& totals, CheckOutput& output) {
  try {
    drives::VolumeIdentity volume = drives::driveVolume(driveLetter, diskNumber);
    DiscDetails details;
    details.fileList = fileList;
    details.label = volume.label;
    details.fileSystem = volume.fileSystem;
    details.totals = totals;
    std::string now = nowText();
    details.indexed = shownIndexed(now.substr(0, 8), now.substr(9));
    storeDiscDetails(details);
  } catch (const MessageError& error) {
    warnDetails(output, std::string(error.text()));
  }
}

void recordVerifiedDisc(const std::string& fileList, char driveLetter, long diskNumber,
                        drives::DriveTree& tree, CheckOutput& output) {
  try {
    if (hasRecord(fileList)) return;
    drives::VolumeIdentity volume = drives::driveVolume(driveLetter, diskNumber);
    DiscDetails details;
    details.fileList = fileList;
    details.label = volume.label;
    details.fileSystem = volume.fileSystem;
    details.totals = countTree(tree);
    std::string written = fileListWritten(fileList);
    if (!written.empty()) details.indexed = shownIndexed(written.substr(0, 8), written.substr(9));
    storeDiscDetails(details);
  } catch (const MessageError& error) {
    warnDetails(output, std::string(error.text()));
  }
}
