/*
 * Turns the text of each filter option into part of a Filters value, and tests entries against the
 * result. parseType, parseSize, parseMoment and parseExtension each fill one part and put a reason
 * in why when they fail. parseSize only narrows bounds already set, so repeated size options
 * intersect. parseMoment tries a calendar date first and a duration second, turning a duration
 * into a moment by subtracting it from the caller's now. passes checks type, then size, then time,
 * then extension, and stops at the first that fails.
 */
#include "find/filters.h"

#include <cctype>
#include <ctime>
#include <limits>

#include "platform/case_fold.h"

namespace find {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // Lowers byte by byte, so only single-byte letters change.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The digits at the front of text as a number, text moved past them; false
// when there are none or they overflow.
bool takeNumber(std::string_view& text, std::uint64_t& number) {
  std::size_t i = 0;
  number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tests before multiplying: number * 10 + digit must stay within uint64, or the whole number
    // is refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    number = number * 10 + digit;
  }
  text.remove_prefix(i);
  return i > 0;
}

std::optional<std::uint64_t> sizeUnit(const std::string& unit) {
  constexpr std::uint64_t k = 1000, ki = 1024;
  // An empty unit counts plain bytes. parseSize passes the unit already lowered, so "M" arrives as
  // "m" here.
  if (unit.empty() || unit == "b") return 1;
  if (unit == "k") return k;
  if (unit == "m") return k * k;
  if (unit == "g") return k * k * k;
  if (unit == "t") return k * k * k * k;
  if (unit == "ki") return ki;
  if (unit == "mi") return ki * ki;
  if (unit == "gi") return ki * ki * ki;
  if (unit == "ti") return ki * ki * ki * ki;
  return std::nullopt;
}

std::optional<std::int64_t> durationUnit(std::string_view unit) {
  constexpr std::int64_t day = 86400;
  struct Unit {
    const char* names[4];
    std::int64_t seconds;
  };
  // Month and year are averages: 86400 * 3044 / 100 = 2630016 seconds, 86400 * 36525 / 100 =
  // 31557600 seconds.
  static const Unit units[] = {
      {{"s", "sec", "second", "seconds"}, 1},
      {{"m", "min", "minute", "minutes"}, 60},
      {{"h", "hr", "hour", "hours"}, 3600},
      {{"d", "day", "days", nullptr}, day},
      {{"w", "week", "weeks", nullptr}, 7 * day},
      {{"M", "month", "months", nullptr}, day * 3044 / 100},
      {{"y", "year", "years", nullptr}, day * 36525 / 100},
  };
  for (const Unit& u : units)
    for (const char* name : u.names)
      if (name != nullptr && unit == name) return u.seconds;
  // Only "M" (months) is told from "m" (minutes) by its case.
  std::string lower = lowered(unit);
  // Retries once with the unit lowered, so "Days" or "HOURS" are found. Lowered text lowers to
  // itself, so the recursion stops there.
  if (lower != unit && lower != "m") return durationUnit(lower);
  return std::nullopt;
}

bool parseDuration(std::string_view text, std::int64_t& seconds) {
  seconds = 0;
  bool any = false;
  while (!text.empty()) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) break;
    std::uint64_t number = 0;
    // A unit without a number in front, as "d" alone, fails here.
    if (!takeNumber(text, number)) return false;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    std::optional<std::int64_t> unit = durationUnit(text.substr(0, end));
    // Each term and the running sum are kept below half of int64's maximum, so adding the next
    // term can never overflow.
    if (!unit ||
        number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2 / *unit))
      return false;
    seconds += static_cast<std::int64_t>(number) * *unit;
    if (seconds > std::numeric_limits<std::int64_t>::max() / 2) return false;
    text.remove_prefix(end);
    any = true;
  }
  return any;
}

// "2024-01-31", "2024-01-31 10:00" or "2024-01-31 10:00:00", local time.
bool parseDate(std::string_view text, std::int64_t& moment) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto number = [&text](std::size_t at, std::size_t digits, int& out) {
    if (at + digits > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  // The lambda checks its own bounds, so a short text fails before any character past its end is
  // read.
  if (!number(0, 4, year) || text.size() < 10 || text[4] != '-' || !number(5, 2, month) ||
      text[7] != '-' || !number(8, 2, day))
    return false;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !number(11, 2, hour) || text.size() < 16 ||
        text[13] != ':' || !number(14, 2, minute))
      return false;
    // A time with seconds must be exactly 19 characters long, so any trailing text is refused.
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !number(17, 2, second)))
      return false;
  }
  // A second of 60 is allowed for a leap second. A day of 31 in a shorter month is caught after
  // mktime.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether summer time applies on that date.
  local.tm_isdst = -1;
  std::time_t made = std::mktime(&local);
  // mktime moves a day that does not exist (February 30) into the next month.
  if (made == static_cast<std::time_t>(-1) || local.tm_mday != day || local.tm_mon != month - 1)
    return false;
  moment = static_cast<std::int64_t>(made);
  return true;
}

}  // namespace

bool Filters::passes(bool folder, std::string_view foldedName, std::optional<std::uint64_t> bytes,
                     std::optional<std::int64_t> modified) const {
  if (type == Type::Files && folder) return false;
  if (type == Type::Folders && !folder) return false;
  if (minBytes || maxBytes) {
    // A folder's size is its total and counts only when folders alone are asked for. With
    // Type::Any, a size filter drops every folder.
    if (!bytes || (folder && type != Type::Folders)) return false;
    if (minBytes && *bytes < *minBytes) return false;
    if (maxBytes && *bytes > *maxBytes) return false;
  }
  if (notBefore || notAfter) {
    if (!modified) return false;
    if (notBefore && *modified < *notBefore) return false;
    if (notAfter && *modified > *notAfter) return false;
  }
  if (!extensions.empty()) {
    bool any = false;
    for (const std::string& extension : extensions)
      if (foldedName.size() > extension.size() + 1 && foldedName.ends_with(extension) &&
          foldedName[foldedName.size() - extension.size() - 1] == '.') {
        any = true;
        break;
      }
    if (!any) return false;
  }
  return true;
}

bool parseType(std::string_view text, Filters::Type& type) {
  std::string word = lowered(text);
  if (word == "f" || word == "file") {
    type = Filters::Type::Files;
    return true;
  }
  if (word == "d" || word == "dir" || word == "directory") {
    type = Filters::Type::Folders;
    return true;
  }
  return false;
}

bool parseSize(std::string_view text, Filters& filters, std::string& why) {
  char sign = !text.empty() && (text.front() == '+' || text.front() == '-') ? text.front() : 0;
  std::string_view rest = text.substr(sign != 0 ? 1 : 0);
  std::uint64_t number = 0;
  if (!takeNumber(rest, number)) {
    why = "is not a size (say +100M, -1k or 4096)";
    return false;
  }
  // What follows the digits is the whole unit: "100M" gives "m" and 100000000 bytes. "100 M" fails
  // on the blank.
  std::optional<std::uint64_t> unit = sizeUnit(lowered(rest));
  if (!unit) {
    why = "has an unknown unit (b, k, m, g, t, ki, mi, gi or ti)";
    return false;
  }
  if (number > std::numeric_limits<std::uint64_t>::max() / *unit) {
    why = "is too large";
    return false;
  }
  std::uint64_t bytes = number * *unit;
  // "+" sets only the lower bound, "-" only the upper, and no sign sets both. Repeats keep the
  // tighter bound: "+1k" then "+5k" leaves a minimum of 5000.
  if (sign != '-') filters.minBytes = filters.minBytes ? std::max(*filters.minBytes, bytes) : bytes;
  if (sign != '+') filters.maxBytes = filters.maxBytes ? std::min(*filters.maxBytes, bytes) : bytes;
  return true;
}

bool parseMoment(std::string_view text, std::int64_t now, std::int64_t& moment, std::string& why) {
  if (parseDate(text, moment)) return true;
  std::int64_t seconds = 0;
  // Text shaped like a date that parseDate refused gets the date message instead of being tried as
  // a duration.
  if (!text.empty() && text.front() >= '0' && text.front() <= '9' && text.find('-') == 4 &&
      text.size() >= 10) {
    why = "is not a date (say 2024-01-31 or 2024-01-31 10:00:00)";
    return false;
  }
  if (!parseDuration(text, seconds)) {
    why = "is neither a date (2024-01-31, 2024-01-31 10:00:00) nor a duration (10d, 2weeks, 3h)";
    return false;
  }
  // A duration counts back from now: "10d" gives now - 864000.
  moment = now - seconds;
  return true;
}

bool parseExtension(std::string_view text, std::string& extension) {
  // Only one leading "." is dropped, so "." alone is empty and refused.
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  if (text.empty()) return false;
  // Folded in the same way as the names that passes receives.
  extension = platform::foldedUtf8(text);
  return true;
}

}  // namespace find
