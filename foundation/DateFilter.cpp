/*
 * Turns a search filter text into a lower and an upper bound, either for matching or for display.
 * ParseDateFilter takes dates as typed, while ParseDateTimeRange counts ages in years back from
 * the reference date, so a higher age gives an earlier bound. Both clear the outputs first, so a
 * filter or mode they reject leaves two empty strings. When the display flag is set, the last step
 * rewrites the bounds as display dates, replacing a missing bound with an open end.
 */
#include "foundation/DateFilter.h"

#include "foundation/StringUtils.h"
#include "foundation/UtilitiesMisc.h"

#include <algorithm>

namespace CUtilities {

namespace {

constexpr const char* kStartTime = " 00:00";
constexpr const char* kEndTime = " 23:59";
constexpr const char* kOpenLowDicom = "00000000";
constexpr const char* kOpenHighDicom = "99999999";
constexpr const char* kOpenLowDisplay = "00/00/0000";
constexpr const char* kOpenHighDisplay = "99/99/9999";

std::string WithoutLeadingEquals(std::string_view text)
{
    std::string out(text);
    TrimLeftChars(out, "=");
    return out;
}

std::string Slashed(std::string text)
{
    InsertDateSlashes(text);
    return text;
}

// A slashed date-time bound in display form: the date before the first blank, without slashes.
std::string DisplayOfDateTime(const std::string& bound, const char* openEnd)
{
    if (bound.empty())
        return openEnd;
    std::string date = bound.substr(0, bound.find(' '));
    ReplaceAll(date, "/", "");
    return MakeNiceDate(date);
}

std::string DisplayOfDate(const VostDateTime& date)
{
    return StrFormat("%02d/%02d/%04d", date.GetMonth(), date.GetDay(), date.GetYear());
}

// The two-number age form "N TAB M" or "N  M"; false when the text has neither separator.
bool SplitAgeRange(std::string_view text, int& n, int& m)
{
    // The tab is looked for first; two blanks count as the separator only when there is no tab.
    std::size_t cut = text.find('\t');
    std::size_t length = 1;
    if (cut == std::string_view::npos) {
        cut = text.find("  ");
        length = 2;
    }
    if (cut == std::string_view::npos)
        return false;
    std::string first(text.substr(0, cut)), second(text.substr(cut + length));
    // Operators are stripped as well, so ">=30 TAB <=40" reads as 30 and 40.
    TrimChars(first, " \t<>=");
    TrimChars(second, " \t<>=");
    n = ParseInt(first);
    m = ParseInt(second);
    return true;
}

}  // namespace

void ParseDateFilter(const VostDateTime& reference, std::string_view filter, int mode, std::string& lower,
                     std::string& upper, bool display)
{
    lower.clear();
    upper.clear();
    if (filter.empty() || mode < 0 || mode > 3)
        return;
    const char op = filter[0];
    const std::string_view rest = filter.substr(1);
    const std::size_t tab = filter.find('\t');
    // A tab in first place has no lower date before it and does not count as a range.
    const bool hasTab = tab != std::string_view::npos && tab > 0;

    if (mode != 3) {
        if (mode == 0 && !display)
            return;
        if (op == '=') {
            lower = std::string(rest);
            upper = lower;
        } else if (op == '>') {
            lower = WithoutLeadingEquals(rest);
            // In modes 1 and 2 the range ends at the reference date, so later dates do not match;
            // mode 0 shows an open end instead.
            upper = mode == 0 ? std::string(kOpenHighDicom) : FormatDicomDate(reference);
        } else if (op == '<') {
            lower = kOpenLowDicom;
            upper = WithoutLeadingEquals(rest);
        } else if (hasTab) {
            lower = std::string(filter.substr(0, tab));
            upper = std::string(filter.substr(tab + 1));
        }
        if (display) {
            lower = MakeNiceDate(lower);
            upper = MakeNiceDate(upper);
        }
        return;
    }

    // The upper bound stays empty here, which means no limit; the display step turns it into the
    // open end.
    if (op == '>') {
        lower = Slashed(WithoutLeadingEquals(rest)) + kStartTime;
    } else if (op == '<') {
        upper = Slashed(WithoutLeadingEquals(rest)) + kEndTime;
        lower = Slashed(kOpenLowDicom) + kStartTime;
    } else {
        if (hasTab) {
            lower = Slashed(std::string(filter.substr(0, tab)));
            upper = Slashed(std::string(filter.substr(tab + 1)));
        } else if (op == '=') {
            lower = Slashed(std::string(rest));
            upper = lower;
        }
        // The times make the bounds cover whole days: "=20240615" gives 2024/06/15 00:00 to
        // 2024/06/15 23:59.
        lower += kStartTime;
        upper += kEndTime;
    }
    if (display) {
        lower = DisplayOfDateTime(lower, kOpenLowDisplay);
        upper = DisplayOfDateTime(upper, kOpenHighDisplay);
    }
}

void ParseDateTimeRange(const VostDateTime& reference, std::string_view filter, int kind, std::string& lower,
                        std::string& upper, bool display)
{
    lower.clear();
    upper.clear();
    if (filter.empty() || kind < 0 || kind > 3)
        return;
    auto moved = [&](int years, int days) { return AddYearsAndDays(reference, years, days); };
    auto yearStart = [&](int years) { return StrFormat("%04d/01/01 00:00", moved(years, 0).GetYear()); };
    auto yearEnd = [&](int years) { return StrFormat("%04d/12/31 23:59", moved(years, 0).GetYear()); };

    const char op = filter[0];
    int n = 0, m = 0;
    const bool range = SplitAgeRange(filter, n, m);
    const bool rangeOk = range && n >= 1 && m >= 1 && n <= m;
    // Skips the operator character. A text without an operator may still yield a number, but it
    // then matches none of the branches on op.
    if (!range)
        n = ParseInt(filter.substr(1));
    // An age beyond the calendar's span gives no date; the bound keeps the sums below in range.
    n = std::min(n, VostDateTime::kMaxYear);
    m = std::min(m, VostDateTime::kMaxYear);
    const bool singleOk = !range && n >= 1;

    if (kind == 0) {
        if (!display)
            return;
        if (rangeOk) {
            lower = DisplayOfDate(moved(-m, 0));
            upper = DisplayOfDate(moved(-n, 0));
        } else if (singleOk) {
            if (op == '>') {
                lower = kOpenLowDisplay;
                upper = DisplayOfDate(moved(-n, 0));
            } else if (op == '<') {
                lower = DisplayOfDate(moved(-n, 0));
                upper = kOpenHighDisplay;
            } else if (op == '=') {
                // Someone aged N was born after the day N + 1 years ago and no later than N years
                // ago. With reference 15 June 2024 and N = 40 that is 16 June 1983 to 15 June
                // 1984.
                lower = DisplayOfDate(moved(-1 - n, 1));
                upper = DisplayOfDate(moved(-n, 0));
            }
        }
        return;
    }

    if (rangeOk) {
        if (kind == 3) {
            // Whole years take the place of birthdays: in 2024, ages 30 to 40 give 1984/01/01
            // 00:00 to 1994/12/31 23:59.
            lower = yearStart(-m);
            upper = yearEnd(-n);
        } else {
            // The older age M sets the lower bound, with the extra year explained for a single
            // age: 30 to 40 on 15 June 2024 gives 19830616 to 19940615.
            lower = FormatDicomDate(moved(-1 - m, 1));
            upper = FormatDicomDate(moved(-n, 0));
        }
    } else if (singleOk) {
        if (op == '>') {
            // Kind 1 fills both ends, with a limit 200 years further out standing in for the open
            // side. Kinds 2 and 3 leave the lower bound empty.
            if (kind == 1)
                lower = FormatDicomDate(moved(-200 - n, 1));
            if (kind == 3)
                upper = yearStart(-n);
            else
                upper = FormatDicomDate(moved(-n, 0));
        } else if (op == '<') {
            if (kind == 1) {
                // For N = 5 on 15 June 2024 this gives 20190616 to 22190615.
                lower = FormatDicomDate(moved(-n, 1));
                upper = FormatDicomDate(moved(200 - n, 0));
            } else if (kind == 2) {
                lower = FormatDicomDate(moved(-n, 0));
            } else {
                // For N = 5 in 2024 the range starts at 2020/01/01 and ends at the start of the
                // reference day.
                lower = yearStart(1 - n);
                upper =
                    StrFormat("%04d/%02d/%02d 00:00", reference.GetYear(), reference.GetMonth(), reference.GetDay());
            }
        } else if (op == '=') {
            if (kind == 3) {
                lower = yearStart(-n);
                upper = yearEnd(-n);
            } else {
                lower = FormatDicomDate(moved(-1 - n, 1));
                upper = FormatDicomDate(moved(-n, 0));
            }
        }
    }

    if (!display)
        return;
    if (kind == 3) {
        lower = DisplayOfDateTime(lower, kOpenLowDisplay);
        upper = DisplayOfDateTime(upper, kOpenHighDisplay);
    } else {
        // A filter that produced no bounds is therefore shown as open at both ends.
        lower = MakeNiceDate(lower.empty() ? std::string(kOpenLowDicom) : lower);
        upper = MakeNiceDate(upper.empty() ? std::string(kOpenHighDicom) : upper);
    }
}

std::string GetTodayDicomDate()
{
    return FormatDicomDate(VostDateTime::GetCurrentTime());
}

std::string GetNowDicomTime()
{
    return FormatDicomTimeOfDay(VostDateTime::GetCurrentTime());
}

}  // namespace CUtilities
