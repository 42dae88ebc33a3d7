#pragma once
// A calendar date and a point in time, as small value types.
//
// A date built from a day or month of 0, or from a day the month does not
// have, is the invalid date; a point in time built on an invalid date (or
// with an hour, minute or second out of range) is the invalid point in time.
// Nothing is normalised: 31 April stays invalid rather than becoming 1 May.

class Date {
 public:
  // The invalid date.
  Date() = default;
  Date(unsigned day, unsigned month, int year);

  unsigned day() const { return day_; }
  unsigned month() const { return month_; }
  int year() const { return year_; }
  bool isValid() const { return valid_; }

  friend bool operator==(const Date&, const Date&) = default;

 private:
  unsigned day_ = 0;
  unsigned month_ = 0;
  int year_ = 0;
  bool valid_ = false;
};

// A date plus hour, minute and second, read as local time.
class Timestamp {
 public:
  // The invalid point in time.
  Timestamp() = default;
  Timestamp(const Date& date, unsigned hour, unsigned minute, unsigned second);

  const Date& date() const { return date_; }
  unsigned hour() const { return hour_; }
  unsigned minute() const { return minute_; }
  unsigned second() const { return second_; }
  bool isValid() const { return valid_; }

  friend bool operator==(const Timestamp&, const Timestamp&) = default;

 private:
  Date date_;
  unsigned hour_ = 0;
  unsigned minute_ = 0;
  unsigned second_ = 0;
  bool valid_ = false;
};
