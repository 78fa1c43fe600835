/*
 * Keeps a civil date-time as whole seconds plus a status and does the calendar work with the local
 * time types of std::chrono, so a time zone matters only where the current time is read. Making a
 * value from fields or a day number, or moving it, ends in a range test that sets the status. The
 * field readers, the day number and Format test that status first and only then split the seconds
 * into fields. A value that is not valid therefore yields a marker result, not a date.
 */
#include "foundation/VostDateTime.h"

#include <cmath>
#include <ctime>

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

constexpr std::int64_t kSecondsPerDay = 86400;

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

void AppendNumber(std::string& out, int value, int width, bool trimZeros)
{
    // Trimming simply leaves the padding out: 5 at width 2 is "05", or "5" when trimmed.
    std::string digits = std::to_string(value);
    if (!trimZeros)
        while (static_cast<int>(digits.size()) < width)
            digits.insert(digits.begin(), '0');
    out += digits;
}

}  // namespace

VostDateTime::Seconds VostDateTime::Epoch()
{
    using namespace std::chrono;
    // The time type counts from 1 January 1970, so this is a negative count, 25569 days before
    // that date.
    return Seconds(local_days(year(1899) / December / 30).time_since_epoch());
}

bool VostDateTime::InRange(Seconds time)
{
    using namespace std::chrono;
    // Times before 1970 are negative; floor keeps them on their own day, where truncation would
    // move them to the following one.
    const year_month_day ymd{floor<days>(time)};
    return ymd.year() >= year(kMinYear) && ymd.year() <= year(kMaxYear);
}

VostDateTime::VostDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

VostDateTime VostDateTime::Null()
{
    // The time stays at the default epoch; comparisons ignore it for a value that is not valid.
    VostDateTime value;
    value.status_ = null;
    return value;
}

VostDateTime VostDateTime::Invalid()
{
    VostDateTime value;
    value.status_ = invalid;
    return value;
}

VostDateTime VostDateTime::GetCurrentTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return Invalid();
    // tm_sec can be 60 in a leap second, which SetDateTime would refuse, so it is capped at 59.
    return VostDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        std::min(local.tm_sec, 59));
}

VostDateTime VostDateTime::FromDays(double dayNumber)
{
    using namespace std::chrono;
    // Far outside the years 100-9999; keeps the conversions below in range.
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 4.0e6)
        return Invalid();
    const double whole = std::trunc(dayNumber);
    // The fraction runs forward in time also for negative numbers: -1.25 gives whole -1 and 0.25 *
    // 86400 = 21600 seconds, so 29 December 1899, 06:00. Rounding can reach 86400 seconds, which
    // carries to the next midnight.
    const auto secondsOfDay = static_cast<std::int64_t>(std::llround(std::fabs(dayNumber - whole) * kSecondsPerDay));
    VostDateTime value;
    value.time_ = Epoch() + days(static_cast<std::int64_t>(whole)) + seconds(secondsOfDay);
    value.status_ = InRange(value.time_) ? valid : invalid;
    return value;
}

int VostDateTime::SetDateTime(int y, int mo, int d, int h, int mi, int s)
{
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // The single ranges are tested before ymd.ok(), which then refuses days the month lacks, such
    // as 30 February.
    const bool ok = y >= kMinYear && y <= kMaxYear && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && ymd.ok() && h >= 0 &&
                    h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
    if (!ok) {
        // Only the status changes here; time_ keeps its earlier value.
        status_ = invalid;
        return 1;
    }
    time_ = Seconds(local_days(ymd).time_since_epoch()) + hours(h) + minutes(mi) + seconds(s);
    status_ = valid;
    return 0;
}

namespace {
Fields Split(std::chrono::local_seconds time)
{
    using namespace std::chrono;
    // With floor the remainder is 0 to 86399 seconds also before 1970, so no field of the time
    // turns out negative.
    const local_days day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{time - day};
    return Fields{static_cast<int>(ymd.year()),
                  static_cast<int>(static_cast<unsigned>(ymd.month())),
                  static_cast<int>(static_cast<unsigned>(ymd.day())),
                  static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count())};
}
}  // namespace

int VostDateTime::GetYear() const
{
    return IsValid() ? Split(time_).year : -1;
}
int VostDateTime::GetMonth() const
{
    return IsValid() ? Split(time_).month : -1;
}
int VostDateTime::GetDay() const
{
    return IsValid() ? Split(time_).day : -1;
}
int VostDateTime::GetHour() const
{
    return IsValid() ? Split(time_).hour : -1;
}
int VostDateTime::GetMinute() const
{
    return IsValid() ? Split(time_).minute : -1;
}
int VostDateTime::GetSecond() const
{
    return IsValid() ? Split(time_).second : -1;
}

int VostDateTime::GetDayOfWeek() const
{
    using namespace std::chrono;
    if (!IsValid())
        return -1;
    // c_encoding counts from Sunday = 0, hence the + 1.
    return static_cast<int>(weekday(floor<days>(time_)).c_encoding()) + 1;
}

double VostDateTime::GetDays() const
{
    using namespace std::chrono;
    if (!IsValid())
        return 0.0;
    const seconds sinceEpoch = time_ - Epoch();
    // The reverse of FromDays: 29 December 1899, 06:00 is -64800 seconds, floor gives day -1 with
    // 21600 seconds left, and -1 - 0.25 is -1.25. Adding the fraction would give -0.75, which
    // FromDays reads as 30 December, 18:00.
    const days whole = floor<days>(sinceEpoch);
    const double fraction = static_cast<double>((sinceEpoch - whole).count()) / kSecondsPerDay;
    const auto count = static_cast<double>(whole.count());
    return count >= 0 ? count + fraction : count - fraction;
}

VostDateTime VostDateTime::AddSeconds(std::int64_t secondsToAdd) const
{
    using namespace std::chrono;
    // Anything beyond this cannot stay inside the years 100-9999 (and cannot overflow).
    constexpr std::int64_t kLimit = std::int64_t{4000000} * kSecondsPerDay;
    if (!IsValid() || secondsToAdd > kLimit || secondsToAdd < -kLimit)
        return Invalid();
    VostDateTime value;
    value.time_ = time_ + seconds(secondsToAdd);
    value.status_ = InRange(value.time_) ? valid : invalid;
    return value;
}

VostDateTime VostDateTime::AddDays(std::int64_t daysToAdd) const
{
    // Tested before the multiplication, which a huge day count could overflow.
    if (daysToAdd > 4000000 || daysToAdd < -4000000)
        return Invalid();
    return AddSeconds(daysToAdd * kSecondsPerDay);
}

std::string VostDateTime::Format(const char* format) const
{
    if (status_ == null)
        return std::string();
    if (status_ == invalid)
        return "Invalid DateTime";
    const Fields f = Split(time_);
    const int dayOfWeek = GetDayOfWeek() - 1;
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        // A "%" that ends the format has nothing to apply to and is copied as it is.
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        bool trim = false;
        if (*p == '#' && p[1] != '\0') {
            trim = true;
            ++p;
        }
        switch (*p) {
        case 'Y': AppendNumber(out, f.year, 4, trim); break;
        case 'y': AppendNumber(out, f.year % 100, 2, trim); break;
        case 'm': AppendNumber(out, f.month, 2, trim); break;
        case 'd': AppendNumber(out, f.day, 2, trim); break;
        case 'H': AppendNumber(out, f.hour, 2, trim); break;
        // Hours 0 and 12 both show as 12; hour 13 shows as 01.
        case 'I': AppendNumber(out, f.hour % 12 == 0 ? 12 : f.hour % 12, 2, trim); break;
        case 'M': AppendNumber(out, f.minute, 2, trim); break;
        case 'S': AppendNumber(out, f.second, 2, trim); break;
        case 'p': out += f.hour < 12 ? "AM" : "PM"; break;
        case 'j': {
            using namespace std::chrono;
            // The day of the year counts from 1: 1 February is 31 days after 1 January, so it
            // gives 032.
            const local_days first{year(f.year) / January / 1};
            AppendNumber(out, static_cast<int>((floor<days>(time_) - first).count()) + 1, 3, trim);
            break;
        }
        case 'a': out.append(kDayNames[dayOfWeek], 3); break;
        case 'A': out += kDayNames[dayOfWeek]; break;
        case 'b': out.append(kMonthNames[f.month - 1], 3); break;
        case 'B': out += kMonthNames[f.month - 1]; break;
        case '%': out += '%'; break;
        // An unknown letter is written back with its "%" and, if given, its "#".
        default:
            out += '%';
            if (trim)
                out += '#';
            out += *p;
            break;
        }
    }
    return out;
}

bool VostDateTime::operator==(const VostDateTime& other) const
{
    if (status_ != other.status_)
        return false;
    return status_ != valid || time_ == other.time_;
}

bool VostDateTime::operator<(const VostDateTime& other) const
{
    // By the enum's values, valid sorts before invalid and invalid before null.
    if (status_ != other.status_)
        return status_ < other.status_;
    return status_ == valid && time_ < other.time_;
}
