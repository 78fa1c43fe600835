#pragma once
// The program's calendar date and time of day: a civil (zone-less) date-time with a status,
// counted as days since 30 December 1899 when it is written as a number. Study dates, list
// filters and the log all use it.
//
// The day number follows the program's stored form: the whole part counts days from
// 30 December 1899 and the fraction is the time of day, also for days before that date
// (-1.25 is 29 December 1899, 06:00).

#include <chrono>
#include <cstdint>
#include <string>

class VostDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // Years outside 100-9999 are not dates.
    static constexpr int kMinYear = 100;
    static constexpr int kMaxYear = 9999;

    // 30 December 1899, 00:00, valid.
    VostDateTime() = default;
    // Invalid when the fields do not form a date in range and a time 00:00:00-23:59:59.
    VostDateTime(int year, int month, int day, int hour, int minute, int second);

    static VostDateTime Null();
    static VostDateTime Invalid();
    // The local wall-clock time, to the second.
    static VostDateTime GetCurrentTime();
    // From the day number; invalid when it is not finite or falls outside the years 100-9999.
    static VostDateTime FromDays(double days);

    // Returns 0 and makes the value valid, or 1 and makes it invalid.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    DateTimeStatus GetStatus() const { return status_; }
    void SetStatus(DateTimeStatus status) { status_ = status; }
    bool IsValid() const { return status_ == valid; }

    // Fields of a valid value; -1 for an invalid or null one.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // 1 = Sunday ... 7 = Saturday; -1 when not valid.
    int GetDayOfWeek() const;

    // The day number; 0 for an invalid or null value.
    double GetDays() const;

    // Moves by whole days or seconds; the result is invalid when this value is not valid or
    // the result leaves the years 100-9999.
    VostDateTime AddDays(std::int64_t days) const;
    VostDateTime AddSeconds(std::int64_t seconds) const;

    // strftime-like: %Y %y %m %d %H %I %M %S %p %j %a %A %b %B %%, with "#" after "%" removing
    // leading zeros. Names and AM/PM are English whatever the locale. An invalid value gives
    // "Invalid DateTime", a null one an empty text.
    std::string Format(const char* format) const;

    // Valid values compare by time; values of other states compare by state only.
    bool operator==(const VostDateTime& other) const;
    bool operator<(const VostDateTime& other) const;
    bool operator!=(const VostDateTime& other) const { return !(*this == other); }
    bool operator>(const VostDateTime& other) const { return other < *this; }
    bool operator<=(const VostDateTime& other) const { return !(other < *this); }
    bool operator>=(const VostDateTime& other) const { return !(*this < other); }

private:
    using Seconds = std::chrono::local_seconds;
    static Seconds Epoch();
    static bool InRange(Seconds time);

    Seconds time_ = Epoch();
    DateTimeStatus status_ = valid;
};
