// dbfdump: prints a table as the engine reads it.
//
//   dbfdump [--csv] [--tag NAME] [--no-index] TABLE
//
// Plain form: a line naming the table and its record count, the fields
// (name, type, width, decimals), a blank line, then one line per record:
// the record number, "*" for a record marked deleted (else a blank), and
// the field values separated by "|". Character values lose their trailing
// blanks, other values their blanks on both sides; memo fields show their
// text in full.
//
// CSV form (--csv): a header line "RECNO,DELETED,<field names>", then one
// line per record ("*" or nothing under DELETED), quoted where needed
// (RFC 4180): a line end inside a value stays inside its quoted field.
//
// --tag NAME lists the records in the order of that tag of the production
// index, also a tag the engine could not keep current on a change (reading
// needs no maintenance); --no-index opens the table without its production
// index, for a table whose index is missing or damaged.
//
// Text is code page 437 in the tables and UTF-8 on output. No byte that
// could drive a terminal is written as it is: control characters show as
// the PC screen's glyphs (ESC as an arrow, BEL as a bullet), as cdindex shows
// them; only the line ends of a CSV field stay. Tables are opened read-only.
// A failure is one line on standard error ("dbfdump: TABLE: what went
// wrong") and exit status 1; a wrong argument is one line naming it and
// exit status 2.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "drives/dos_path.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/csv.h"
#include "platform/file_kind.h"
#include "tables/engine/engine.h"

using platform::csvValue;

namespace {

struct Options {
  bool csv = false;
  bool useIndex = true;
  std::string tag;
  std::string table;
};

void declare(CLI::App& app, Options& options, bool& noIndex) {
  command_line::describeUsage(app, "dbfdump [--csv] [--tag NAME] [--no-index] TABLE", 16);
  app.description("Prints a dBASE/FoxPro table (DBF with its FPT memos and CDX index).");
  app.add_option("TABLE", options.table)->required();  // named in the usage line alone
  app.add_flag("--csv", options.csv, "comma-separated values with a header line (RFC 4180)");
  CLI::Option* tag = app.add_option("--tag", options.tag, "records in the order of that index tag")
                         ->option_text("NAME");
  app.add_flag("--no-index", noIndex, "do not open the production index (a missing or damaged one)")
      ->excludes(tag);
}

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Code page 437 text as UTF-8 with every control character shown as its
// glyph, except the line ends that keep (a CSV field's "\n" and "\r\n").
std::string shown(std::string_view text, bool keepLineEnds = false) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    bool kept = keepLineEnds && lineEnd;
    platform::appendUtf8(result, kept ? char32_t{c} : platform::cp437Glyph(c));
  }
  return result;
}

// A name the user typed, shown on standard error: UTF-8 kept, control
// bytes shown as their glyphs.
std::string typed(std::string_view name) {
  std::string result;
  for (char c : name) {
    if (isControl(static_cast<unsigned char>(c)))
      platform::appendUtf8(result, platform::cp437Glyph(static_cast<unsigned char>(c)));
    else
      result += c;
  }
  return result;
}

std::string_view trimmed(std::string_view text, bool leading) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  while (leading && !text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

template <typename T>
T little(const char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);  // the tables and this host are little-endian
  return value;
}

// Julian day number to a calendar date (the Visual FoxPro datetime's day).
std::string civilDate(std::int64_t julian) {
  std::int64_t a = julian + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  char text[80];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld",
                static_cast<long long>(100 * b + d - 4800 + m / 10),
                static_cast<long long>(m + 3 - 12 * (m / 10)),
                static_cast<long long>(e - (153 * m + 2) / 5 + 1));
  return text;
}

std::string hex(std::string_view bytes) {
  std::string text;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// A field's value as text (code page 437); a memo that cannot be read
// gives why.
engine::Status fieldText(engine::Field& field, std::string& text) {
  std::string_view raw(field.ptr(), field.length());
  if (field.isMemo()) {
    std::string* memo = nullptr;
    engine::Status read = field.memoText(memo);
    if (read.ok()) text = *memo;
    return read;
  }
  char buffer[64];
  switch (field.type()) {
    case 'C':
      text = trimmed(raw, false);
      return {};
    case 'I':
      if (raw.size() == 4) {
        text = std::to_string(little<std::int32_t>(raw.data()));
        return {};
      }
      break;
    case 'B':
      if (raw.size() == 8) {
        std::snprintf(buffer, sizeof buffer, "%.17g", little<double>(raw.data()));
        text = buffer;
        return {};
      }
      break;
    case 'Y':
      if (raw.size() == 8) {
        std::int64_t v = little<std::int64_t>(raw.data());
        std::uint64_t magnitude =
            v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", v < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 10000),
                      static_cast<unsigned long long>(magnitude % 10000));
        text = buffer;
        return {};
      }
      break;
    case 'T':
      if (raw.size() == 8) {
        std::int32_t day = little<std::int32_t>(raw.data());
        std::int32_t millis = little<std::int32_t>(raw.data() + 4);
        if (day == 0 && millis == 0) {
          text.clear();
        } else {
          std::int32_t seconds = (millis + 500) / 1000;
          std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", seconds / 3600 % 24,
                        seconds / 60 % 60, seconds % 60);
          text = civilDate(day) + buffer;
        }
        return {};
      }
      break;
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'G':  // block numbers of FoxPro 2 general and picture fields
    case 'P':
      text = trimmed(raw, true);
      return {};
    default:
      break;
  }
  text = hex(raw);  // a type shown as its bytes
  return {};
}

void printFields(engine::Table& table, const std::string& given) {
  char line[64];
  long count = table.recCount();
  std::string text = "Table " + typed(given) + ", " + std::to_string(count) +
                     (count == 1 ? " record\n" : " records\n");
  text += "Field      Type Width Dec\n";
  for (int i = 0; i < table.fieldCount(); ++i) {
    engine::Field* f = table.field(i);
    std::snprintf(line, sizeof line, "%-10s %c    %5u %3u\n", shown(f->name()).c_str(),
                  f->type() > 0x20 && f->type() < 0x7F ? f->type() : '?', f->length(),
                  f->decimals());
    text += line;
  }
  out(text + "\n");
}

void printCsvHeader(engine::Table& table) {
  std::string text = "RECNO,DELETED";
  for (int i = 0; i < table.fieldCount(); ++i) {
    text += "," + csvValue(shown(table.field(i)->name()));
  }
  out(text + "\r\n");
}

// The current record as one line; a memo that cannot be read gives why.
engine::Status printRecord(engine::Table& table, bool csv) {
  std::string line;
  char number[24];
  if (csv) {
    line = std::to_string(table.recNo()) + (table.deleted() ? ",*" : ",");
  } else {
    std::snprintf(number, sizeof number, "%7ld %c ", table.recNo(), table.deleted() ? '*' : ' ');
    line = number;
  }
  std::string value;
  for (int i = 0; i < table.fieldCount(); ++i) {
    engine::Field* f = table.field(i);
    if (engine::Status read = fieldText(*f, value); !read.ok()) return read;
    if (csv) {
      line += "," + csvValue(shown(value, true));
    } else {
      if (i > 0) line += '|';
      line += shown(value);
    }
  }
  out(line + (csv ? "\r\n" : "\n"));
  return {};
}

// An engine error as one line: what went wrong, the file when it is not
// the table itself, and any detail.
std::string errorLine(const engine::Status& error) {
  const int number = error.number();
  const char* engineText = engine::errorText(number);
  const std::string what = engineText != nullptr ? engineText : "";
  std::string file = error.path();
  if (file.starts_with("./")) file.erase(0, 2);
  const std::string& detail = error.detail();
  std::string text;
  switch (number) {
    case engine::kErrOpen:
      text = "cannot be opened";
      break;
    case engine::kErrRead:
      text = "cannot be read";
      break;
    case engine::kErrData:
      text = "is damaged";
      break;
    case engine::kErrMemo:
      text = "its memo file is damaged";
      break;
    case engine::kErrIndex:
      text = "its index is damaged";
      break;
    case engine::kErrIndexUnsupported:
      text = "its index has a tag that cannot be read";
      break;
    default:
      text = what.empty() ? "error " + std::to_string(number) : what;
      break;
  }
  bool theTable = error.part() == engine::Part::kTable || error.part() == engine::Part::kNone;
  if (!file.empty() && !theTable) text += " (" + file + ")";
  if (!detail.empty()) text += ": " + detail;
  return shown(text);
}

// Why a table the engine could not open failed, as far as the host says.
std::string openFailureCause(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path(name);
  if (!fs::exists(path, error) && !path.has_extension()) path += ".DBF";
  if (std::string kind = platform::notRegularFile(path.string()); !kind.empty())
    return ": is " + kind;
  if (!fs::exists(path, error)) return ": no such file";
  if (!std::ifstream(path, std::ios::binary)) return ": permission denied";
  return "";
}

// Why the production index beside the table cannot be opened as a file
// (its name in index): "" when a regular file is there.
std::string indexFileProblem(const std::string& table, std::string& index) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path(table);
  if (!fs::exists(path, error) && !path.has_extension()) path += ".DBF";
  // The index's name in any case, as the engine finds it.
  std::string wanted = path.stem().string() + ".CDX";
  for (char& c : wanted) c = platform::asciiUpper(c);
  fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  index = fs::path(path).replace_extension(".CDX").string();
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = platform::asciiUpper(c);
    if (name != wanted) continue;
    index = (path.parent_path() / entry.path().filename()).string();
    std::string kind = platform::notRegularFile(entry.path().string());
    return kind.empty() ? "" : "is " + kind;
  }
  return "is missing";
}

void warn(const Options& options, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "dbfdump: %s: warning: %s\n", typed(options.table).c_str(), text.c_str());
}

void fail(const Options& options, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "dbfdump: %s: %s\n", typed(options.table).c_str(), text.c_str());
}

// The table's name as the engine took it before it took host paths: the
// name in code page 437, upper-cased, ".DBF" added to a last part without
// an extension, each part found on the host ignoring case (as cdindex finds
// its tables). Its memo file and index are found beside it the same way.
std::string dosName(const Options& options) {
  drives::DosPath dos = drives::DosPath(platform::utf8ToCp437(options.table)).upperCased();
  return dos.hasExtension() ? dos.text() : dos.withExtension(".DBF").text();
}

std::string hostPathOf(const std::string& dos) {
  auto host = drives::hostPath(dos);
  return host ? *host : std::string();
}

int dump(const Options& options) {
  auto because = [](const engine::Status& error, const std::string& otherwise) {
    return error.ok() ? otherwise : errorLine(error);
  };
  const std::string dos = dosName(options);
  engine::OpenOptions reading;
  reading.readOnly = true;
  reading.openIndex = options.useIndex;
  reading.companion = [&dos](std::string_view extension) {
    return hostPathOf(drives::DosPath(dos).withExtension(extension).text());
  };
  const std::string path = hostPathOf(dos);
  std::unique_ptr<engine::Table> table;
  engine::Status opening = engine::open(path, reading, table);
  std::string index;
  std::string indexProblem = options.useIndex ? indexFileProblem(options.table, index) : "";
  if (!table && !indexProblem.empty()) {
    // A table whose index file is missing (or is no file) is read without
    // it, as cdindex-find reads it; a tag then cannot be listed.
    if (!options.tag.empty()) {
      fail(options, "has no index to list tag " + typed(options.tag) + " by (" + typed(index) +
                        " " + indexProblem + ")");
      return 1;
    }
    reading.openIndex = false;
    opening = engine::open(path, reading, table);
    if (table) warn(options, "index " + typed(index) + " " + indexProblem + "; read without it");
  }
  if (!table) {
    std::string why = because(opening, "cannot be opened");
    if (opening.number() == engine::kErrOpen && opening.part() == engine::Part::kTable)
      why = "cannot be opened" + openFailureCause(options.table);
    fail(options, why);
    return 1;
  }
  if (!options.tag.empty()) {
    engine::Tag* tag = table->tag(platform::utf8ToCp437(options.tag));
    if (!tag) {
      fail(options, "has no tag " + typed(options.tag));
      return 1;
    }
    // Chosen with no current record, the tag needs no key of a record: a
    // tag whose keys this engine cannot compute is walked all the same.
    engine::Status walked = table->bottom();
    if (walked.ok() && !table->eof()) walked = table->skip(1);
    if (walked.ok()) walked = table->selectTag(tag);
    if (!walked.ok()) {
      fail(options, because(walked, "tag " + typed(options.tag) + " cannot be read"));
      return 1;
    }
  }
  if (options.csv) {
    printCsvHeader(*table);
  } else {
    printFields(*table, options.table);
  }
  // The first failure is the cause, and the dump stops there.
  engine::Status met = table->top();
  while (met.ok() && !table->eof()) {
    met = printRecord(*table, options.csv);
    if (met.ok()) met = table->skip(1);
  }
  // Nothing was changed: close has nothing to write.
  (void)table->close();
  if (!met.ok()) {
    fail(options, because(met, "cannot be read"));
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app;
  bool noIndex = false;
  declare(app, options, noIndex);
  if (auto status = command_line::parse(app, argc, argv, "dbfdump")) return *status;
  options.useIndex = !noIndex;
  if (options.table.empty()) return command_line::wrongArgument("dbfdump", "TABLE is empty");
  return dump(options);
}
