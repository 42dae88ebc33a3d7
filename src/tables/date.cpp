/*
 * Builds dates and timestamps that keep the values given and record whether they name a real
 * Gregorian day and time.
 */
#include "tables/date.h"

namespace {

// 1900 is not a leap year, but 2000 is, being divisible by 400.
bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(unsigned month, int year) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

}  // namespace

Date::Date(unsigned day, unsigned month, int year) : day_(day), month_(month), year_(year) {
  // Month is checked first, so daysInMonth only indexes kDays with 1 to 12.
  valid_ = month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(month, year);
}

Timestamp::Timestamp(const Date& date, unsigned hour, unsigned minute, unsigned second)
    : date_(date), hour_(hour), minute_(minute), second_(second) {
  valid_ = date.isValid() && hour < 24 && minute < 60 && second < 60;
}
