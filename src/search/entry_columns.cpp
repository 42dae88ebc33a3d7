#include "search/entry_columns.h"

#include <algorithm>

#include "drives/drive_tree.h"
#include "layout/file_list_layout.h"

namespace search {

namespace {

void cut(std::string& out, std::size_t width) {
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
  return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

}  // namespace

void suiteFileName(std::string& out, std::string_view wholeName) {
  // Each character of the stored name comes from one code point (or one
  // byte that is not UTF-8), of at most 4 bytes: what lies beyond the
  // field's width in them is cut anyway.
  bool hasDot = wholeName.find('.') != std::string_view::npos;
  out.clear();
  drives::appendDosEntryName(out,
                             wholeName.substr(0, std::min(wholeName.size(), 4 * kFileNameWidth)));
  if (out.size() > kFileNameWidth) out.resize(kFileNameWidth);
  if (!hasDot) out += '.';
  cut(out, kFileNameWidth);
}

void suitePath(std::string& out, std::string_view wholePath) {
  out.assign(1, '\\');
  while (!wholePath.empty() && out.size() <= kPathWidth) {
    std::size_t slash = wholePath.find('/');
    std::string_view part = wholePath.substr(0, slash);
    if (!part.empty()) {
      drives::appendDosEntryName(out, part);
      out += '\\';
    }
    if (slash == std::string_view::npos) break;
    wholePath.remove_prefix(slash + 1);
  }
  cut(out, kPathWidth);
}

void suiteSize(std::string& out, std::optional<std::uint64_t> bytes) {
  out.assign(kSizeWidth, '*');
  if (!bytes || *bytes >= 100'000'000) return;  // what 8 digits hold
  std::uint64_t value = *bytes;
  size_t at = kSizeWidth;
  do {
    out[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (at > 0) out[--at] = ' ';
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
  if (offset < -1 || offset > 1) return std::nullopt;
  return static_cast<int>(offset);
}

void suiteDate(std::string& out, std::int64_t modified, int offset) {
  std::int64_t y;
  unsigned m, d;
  civilFromDays(utcDay(modified) + offset, y, m, d);
  auto year = static_cast<unsigned>(((y % 10000) + 10000) % 10000);
  const unsigned digits[8] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10,
                              m / 10 % 10, m % 10,          d / 10 % 10,    d % 10};
  out.resize(8);
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<char>('0' + digits[i]);
}

}  // namespace search
