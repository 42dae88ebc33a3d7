/*
 * Builds the suite's FILENAME, PATH, SIZE and DATE columns from a file's whole values, each cut to
 * its width with its trailing blanks dropped. DATE is kept as a day offset: dateOffset checks a
 * stored DATE and measures it against MTIME's UTC day, and suiteDate turns MTIME and that offset
 * back into the text. Both go through the day-count conversions daysFromCivil and civilFromDays.
 */
#include "search/entry_columns.h"

#include <cstdio>

#include "drives/drive_tree.h"
#include "layout/file_list_layout.h"

namespace search {

namespace {

void cut(std::string& out, std::size_t width) {
  // Cutting first and trimming after means that a cut ending on a blank drops that blank too.
  if (out.size() > width) out.resize(width);
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For example, year 1970, month 1, day 1 gives 0: y becomes 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4 × 146097 + 135080 − 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::int64_t utcDay(std::int64_t seconds) {
  // This is floor division for negative seconds: -1 gives day -1, and -86400 also gives -1.
  return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

}  // namespace

void suiteFileName(std::string& out, std::string_view wholeName) {
  out = drives::dosEntryName(wholeName);
  if (out.find('.') == std::string::npos) out += '.';
  cut(out, kFileNameWidth);
}

void suitePath(std::string& out, std::string_view wholePath) {
  out.assign(1, '\\');
  // No more parts are added once out is past kPathWidth; cut trims the rest. Empty parts from
  // leading, trailing or doubled slashes are skipped, so "/DOCS/" gives a backslash, the entry
  // name of DOCS, and a backslash.
  while (!wholePath.empty() && out.size() <= kPathWidth) {
    std::size_t slash = wholePath.find('/');
    std::string_view part = wholePath.substr(0, slash);
    if (!part.empty()) {
      out += drives::dosEntryName(part);
      out += '\\';
    }
    if (slash == std::string_view::npos) break;
    wholePath.remove_prefix(slash + 1);
  }
  cut(out, kPathWidth);
}

void suiteSize(std::string& out, std::optional<std::uint64_t> bytes) {
  out = bytes ? rightAligned(*bytes, kSizeWidth) : std::string(kSizeWidth, '*');
  cut(out, kSizeWidth);
}

std::optional<int> dateOffset(std::string_view date, std::int64_t modified) {
  if (date.size() != 8) return std::nullopt;
  for (char c : date)
    if (c < '0' || c > '9') return std::nullopt;
  auto number = [&](size_t at, size_t length) {
    unsigned value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + unsigned(date[i] - '0');
    return value;
  };
  unsigned year = number(0, 4), month = number(4, 2), day = number(6, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::int64_t days = daysFromCivil(year, month, day);
  // A day the calendar lacks (31 April) would not come back as stored.
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  if (m != month || d != day) return std::nullopt;
  std::int64_t offset = days - utcDay(modified);
  // A stored day more than one day away from MTIME's UTC day is not kept as an offset.
  if (offset < -1 || offset > 1) return std::nullopt;
  return static_cast<int>(offset);
}

void suiteDate(std::string& out, std::int64_t modified, int offset) {
  std::int64_t y;
  unsigned m, d;
  civilFromDays(utcDay(modified) + offset, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(y % 10000), m % 100, d % 100);
  out = text;
}

}  // namespace search
