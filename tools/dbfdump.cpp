// dbfdump: prints a table as the engine reads it.
//
//   dbfdump [--csv] [--tag NAME] [--no-index] TABLE
//
// Plain form: a line naming the table and its record count, the fields
// (name, type, width, decimals), a blank line, then one line per record:
// the record number, "*" for a record marked deleted (else a blank), and
// the field values separated by "|". Character values lose their trailing
// blanks, other values their blanks on both sides; memo fields show their
// text in full, with control characters written as \r, \n, \t or \xNN.
//
// CSV form (--csv): a header line "RECNO,DELETED,<field names>", then one
// line per record ("*" or nothing under DELETED), values as in the plain
// form but memo texts as they are, quoted where needed (RFC 4180).
//
// --tag NAME lists the records in the order of that tag of the production
// index; --no-index opens the table without its production index, for a
// table whose index is missing or damaged.
//
// Text is code page 437 in the tables and UTF-8 on output. A table the
// engine cannot open, or an error met while reading, gives the engine's
// report and exit status 1.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/standard_input.h"
#include "tables/engine/engine.h"

namespace {

struct Options {
  bool csv = false;
  bool useIndex = true;
  std::string tag;
  std::string table;
};

int usage() {
  std::fputs("usage: dbfdump [--csv] [--tag NAME] [--no-index] TABLE\n", stderr);
  return 2;
}

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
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
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    text += two;
  }
  return text;
}

// A field's value as text (code page 437), or false on a memo read error.
bool fieldText(engine::Field& field, std::string& text) {
  std::string_view raw(field.ptr(), field.length());
  if (field.isMemo()) {
    const std::string* memo = field.memoText();
    if (!memo) return false;
    text = *memo;
    return true;
  }
  char buffer[64];
  switch (field.type()) {
    case 'C':
      text = trimmed(raw, false);
      return true;
    case 'I':
      if (raw.size() == 4) {
        text = std::to_string(little<std::int32_t>(raw.data()));
        return true;
      }
      break;
    case 'B':
      if (raw.size() == 8) {
        std::snprintf(buffer, sizeof buffer, "%.17g", little<double>(raw.data()));
        text = buffer;
        return true;
      }
      break;
    case 'Y':
      if (raw.size() == 8) {
        std::int64_t v = little<std::int64_t>(raw.data());
        std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : v;
        std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", v < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 10000),
                      static_cast<unsigned long long>(magnitude % 10000));
        text = buffer;
        return true;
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
        return true;
      }
      break;
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'G':  // block numbers of FoxPro 2 general and picture fields
    case 'P':
      text = trimmed(raw, true);
      return true;
    default:
      break;
  }
  text = hex(raw);  // a type shown as its bytes
  return true;
}

std::string escapedControls(std::string_view text) {
  std::string result;
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      result += static_cast<char>(c);
    } else if (c == '\r') {
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      result += "\\t";
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      result += code;
    }
  }
  return result;
}

std::string csvValue(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void printFields(engine::Table& table) {
  char line[64];
  std::string text = "Table " + platform::cp437ToUtf8(table.name()) + ", " +
                     std::to_string(table.recCount()) + " records\n";
  text += "Field      Type Width Dec\n";
  for (int i = 0; i < table.fieldCount(); ++i) {
    engine::Field* f = table.field(i);
    std::snprintf(line, sizeof line, "%-10s %c    %5u %3u\n",
                  platform::cp437ToUtf8(f->name()).c_str(), f->type(), f->length(), f->decimals());
    text += line;
  }
  out(text + "\n");
}

void printCsvHeader(engine::Table& table) {
  std::string text = "RECNO,DELETED";
  for (int i = 0; i < table.fieldCount(); ++i) {
    text += "," + csvValue(platform::cp437ToUtf8(table.field(i)->name()));
  }
  out(text + "\r\n");
}

// The current record as one line; false on a memo read error.
bool printRecord(engine::Table& table, bool csv) {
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
    if (!fieldText(*f, value)) return false;
    std::string shown = platform::cp437ToUtf8(value);
    if (csv) {
      line += "," + csvValue(shown);
    } else {
      if (i > 0) line += '|';
      line += f->isMemo() ? escapedControls(shown) : shown;
    }
  }
  out(line + (csv ? "\r\n" : "\n"));
  // The engine's report writes straight to standard output; keep the order.
  std::fflush(stdout);
  return true;
}

int dump(engine::Context& ctx, const Options& options) {
  ctx.errOpen = true;
  ctx.autoOpen = options.useIndex;
  engine::Table* table = engine::open(ctx, platform::utf8ToCp437(options.table));
  if (!table) {
    std::fprintf(stderr, "dbfdump: %s cannot be opened (engine error %d)\n", options.table.c_str(),
                 ctx.errorCode < 0 ? -ctx.errorCode : ctx.errorCode);
    return 1;
  }
  if (!options.tag.empty()) {
    engine::Tag* tag = table->tag(platform::utf8ToCp437(options.tag));
    if (!tag || table->selectTag(tag) != 0) {
      std::fprintf(stderr, "dbfdump: %s has no tag %s\n", options.table.c_str(),
                   options.tag.c_str());
      engine::close(table);
      return 1;
    }
  }
  if (options.csv) {
    printCsvHeader(*table);
  } else {
    printFields(*table);
  }
  std::fflush(stdout);
  bool ok = true;
  int rc = table->top();
  while (rc == engine::kOk && !table->eof()) {
    if (!printRecord(*table, options.csv)) {
      ok = false;
      break;
    }
    rc = table->skip(1);
  }
  if (rc < 0 || ctx.errorCode < 0) ok = false;
  // Nothing was changed, so close fails only with an error met before.
  engine::close(table);
  if (!ok) {
    std::fprintf(stderr, "dbfdump: error %d while reading %s\n",
                 ctx.errorCode < 0 ? -ctx.errorCode : ctx.errorCode, options.table.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--no-index") {
      options.useIndex = false;
    } else if (arg == "--tag" && i + 1 < argc) {
      options.tag = argv[++i];
    } else if (arg.starts_with("--tag=")) {
      options.tag = arg.substr(6);
    } else if (!arg.starts_with("--") && options.table.empty()) {
      options.table = arg;
    } else {
      return usage();
    }
  }
  if (options.table.empty()) return usage();
  if (!options.tag.empty() && !options.useIndex) return usage();
  // The engine's report waits for a key; without a terminal none can come.
  if (!platform::standardInputIsTerminal()) platform::detachStandardInput();
  engine::Context ctx;
  return dump(ctx, options);
}
