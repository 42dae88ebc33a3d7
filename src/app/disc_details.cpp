#include "app/disc_details.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <vector>

#include "app/file_buffer.h"
#include "app/stop_point.h"
#include "drives/dos_path.h"
#include "drives/volume_label.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/host_files.h"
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

constexpr const char* kOwnerLabelField = "OWNERLABEL";

// Whether the open table has the field (a table made before it was added
// has not).
bool hasField(Database& table, const char* name) {
  try {
    (void)table.field(name);
    return true;
  } catch (const DatabaseError&) {
    return false;
  }
}

DiscDetails readRecord(Database& table, bool withOwnerLabel) {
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
  if (withOwnerLabel) details.ownerLabel = trimmedField(table, kOwnerLabelField);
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

// The fields, in the order of the record; a field added later goes at the
// end (an older table is given it by upgradeTable).
struct FieldSpec {
  const char* name;
  char type;
  int length;
};
const FieldSpec kFields[] = {
    {kFileListField, 'C', 12}, {"LABEL", 'C', static_cast<int>(kDiscLabelWidth)},
    {"FILESYS", 'C', 10},      {"FILES", 'N', 10},
    {"DIRS", 'N', 10},         {"BYTES", 'N', 15},
    {"INDEXED", 'D', 0},       {"INDEXTIME", 'C', 8},
    {"NOTE", 'M', 0},          {kOwnerLabelField, 'C', static_cast<int>(kDiscLabelWidth)},
};

void addFields(Database& table) {
  for (const FieldSpec& field : kFields) table.addField(field.name, field.type, field.length, 0);
}

void makeTable(TableContext& context) {
  Database table(kDiscDetailsTable, &context);
  addFields(table);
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

std::string hostOf(const std::string& dosPath) {
  auto host = drives::hostPath(dosPath);
  if (!host) throw DatabaseError(dosPath + " cannot be resolved.");
  return *host;
}

// Gives a table made before the last of kFields was added every field: the
// live records are copied into a new table under a name of this process's
// own, which is locked and renamed into place (memo file first) under the
// old table's lock, as a pack does (docs/locks.md): a writer that waited
// for the old table's lock then finds the file replaced and opens the new
// one, whose lock it gets once this is done.
void upgradeTable(DetailsContext& details) {
  TableContext& context = *details.context;
  Database old(kDiscDetailsTable, &context);
  old.open(details.options);
  TableLock lock(old);
  if (hasField(old, kFields[std::size(kFields) - 1].name)) {
    lock.unlock();
    old.close();
    return;
  }
  std::string base = "CTL\\~CDINFO" + std::to_string(platform::currentProcessId());
  Database fresh(base + ".DBF", &context);
  addFields(fresh);
  setOverwrite(context, true);  // a file of this process id is a dead run's
  fresh.create();
  setOverwrite(context, false);
  std::vector<const FieldSpec*> shared;
  for (const FieldSpec& field : kFields)
    if (hasField(old, field.name)) shared.push_back(&field);
  for (old.top(); !old.endOfTable(); old.skip(1)) {
    if (old.isDeleted()) continue;
    fresh.startAppend();
    for (const FieldSpec* field : shared) {
      if (field->type == 'M') {
        MemoField& text = old.memo(field->name);
        fresh.memo(field->name).assign(std::string(text.text(), text.length()));
      } else {
        fresh.field(field->name).copyValue(old.field(field->name));
      }
    }
    fresh.append();
  }
  fresh.close();
  Database placed(base + ".DBF", &context);
  placed.open(details.options);
  TableLock newLock(placed);
  auto moved = platform::renamePath(hostOf(base + ".FPT"), hostOf("CTL\\_CDINFO.FPT"));
  if (moved) moved = platform::renamePath(hostOf(base + ".DBF"), hostOf(kDiscDetailsTable));
  if (!moved) throw SystemError(moved.error());
  newLock.unlock();
  placed.close();
  lock.unlock();
  old.close();
}

// Runs a change under the table's lock, giving a failure the engine's
// words for its cause; withUpgrade gives an older table every field first.
template <typename Change>
void changeTable(Change change, bool withUpgrade = false) {
  DetailsContext details(false);
  try {
    ensureTable(details);
    if (withUpgrade) upgradeTable(details);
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
    bool withOwnerLabel = hasField(table, kOwnerLabelField);
    for (table.top(); !table.endOfTable(); table.skip(1)) {
      if (table.isDeleted()) continue;
      DiscDetails one = readRecord(table, withOwnerLabel);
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

void storeDiscOwnerLabel(const std::string& fileList, const std::string& label) {
  changeTable(
      [&](Database& table) {
        bool found = findRecord(table, fileList);
        if (!found) {
          table.startAppend();
          table.field(kFileListField).assign(fileList.c_str());
        }
        table.field(kOwnerLabelField).assign(label.c_str());
        if (found)
          table.flush();
        else
          table.append();
      },
      true);
}

void removeDiscDetails(const std::string& fileList) {
  if (!drives::dosPathExists(kDiscDetailsTable)) return;
  changeTable([&](Database& table) {
    while (findRecord(table, fileList)) {
      table.deleteRecord();
      table.flush();
    }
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
  recordIndexedDisc(
      fileList, [=] { return drives::driveVolume(driveLetter, diskNumber); }, totals, output);
}

void recordVerifiedDisc(const std::string& fileList, char driveLetter, long diskNumber,
                        drives::DriveTree& tree, CheckOutput& output) {
  recordVerifiedDisc(
      fileList, [=] { return drives::driveVolume(driveLetter, diskNumber); }, tree, output);
}

void recordIndexedDisc(const std::string& fileList, const VolumeReader& readVolume,
                       const DiscTotals& totals, CheckOutput& output) {
  try {
    drives::VolumeIdentity volume = readVolume();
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

void recordVerifiedDisc(const std::string& fileList, const VolumeReader& readVolume,
                        drives::DriveTree& tree, CheckOutput& output) {
  try {
    if (hasRecord(fileList)) return;
    drives::VolumeIdentity volume = readVolume();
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
