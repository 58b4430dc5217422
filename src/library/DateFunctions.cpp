/*
 * Converts between day-number dates, seconds since 1970 and calendar fields, and builds date
 * arithmetic, validation and text on those conversions. A date first becomes whole seconds, then
 * fields through either the C library or the calendar arithmetic here, as the shared zone switch
 * selects. New dates take the opposite path, through Date_MakeTime and Date_FromSeconds.
 * Date_Increment stays in UTC throughout, whatever the switch says. Range checks sit in the
 * conversions, so callers must test for refusal before using the output.
 */
#include "library/DateFunctions.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// One setting for the whole process, read at the time of each conversion; changing it alters the
// fields of dates that already exist.
bool g_timeZoneLocal = true;

// February is held as 28; Date_DaysInMonth adds the leap day.
const int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// C++ division rounds towards zero, which would put instants before 1970 on the wrong day: -1 /
// 86400 is 0, while this gives -1, so second -1 becomes 23:59:59 of the day before.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years run from March here, so January and February belong to the previous year and a leap
    // day falls at the very end.
    y -= m <= 2;
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    // Days before the month in a March-based year: April has (153 * 1 + 2) / 5 = 31.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 years, and 719468 moves day 0 to 1 January 1970. For that date y
    // is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int64_t* year, int32_t* month, int32_t* day)
{
    z += 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365; otherwise days late in an era would fall
    // into the following year.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// Does no range check, so the caller decides which seconds are acceptable.
void FieldsFromSecondsUTC(int64_t s, DateFields* f)
{
    int64_t days = FloorDiv(s, 86400);
    int64_t rest = s - days * 86400;
    int64_t year = 0;
    CivilFromDays(days, &year, &f->month, &f->day);
    f->year = static_cast<int32_t>(year);
    f->hour = static_cast<int32_t>(rest / 3600);
    f->minute = static_cast<int32_t>((rest % 3600) / 60);
    f->second = static_cast<int32_t>(rest % 60);
    // Day 0 was a Thursday, hence the 4. The remainder is negative for days before -4, so it is
    // lifted by 7 to keep 0 to 6.
    int64_t weekday = (days + 4) % 7;
    f->weekday = static_cast<int32_t>(weekday < 0 ? weekday + 7 : weekday);
    f->yearDay = static_cast<int32_t>(days - DaysFromCivil(year, 1, 1));
}

bool FieldsFromSecondsLocal(int64_t s, DateFields* f)
{
    if (s < 0 || s > DATE_LAST_SECOND) return false;
    std::time_t t = static_cast<std::time_t>(s);
    // localtime returns storage that a later call may overwrite, so the fields are copied out at
    // once.
    const std::tm* tm = std::localtime(&t);
    if (tm == nullptr) return false;
    f->year = tm->tm_year + 1900;
    f->month = tm->tm_mon + 1;
    f->day = tm->tm_mday;
    f->hour = tm->tm_hour;
    f->minute = tm->tm_min;
    f->second = tm->tm_sec;
    f->weekday = tm->tm_wday;
    f->yearDay = tm->tm_yday;
    return true;
}

bool FieldsFromSeconds(int64_t s, bool local, DateFields* f)
{
    if (local) return FieldsFromSecondsLocal(s, f);
    if (s < DATE_UTC_EARLIEST_SECOND || s > DATE_LAST_SECOND) return false;
    FieldsFromSecondsUTC(s, f);
    return true;
}

} // namespace

int64_t Date_ToSeconds(double date)
{
    double s = (date - DATE_UNIX_EPOCH) * 86400.0;
    // Casting a double outside the int64 range is undefined, and the negated test catches NaN as
    // well. INT64_MIN lies below both lower limits, so the field conversions then refuse the date.
    if (!(s >= -9223372036854775808.0 && s < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(s);
}

// The half second absorbs rounding in the day fraction. Second 1 is stored as 1.5 seconds, and
// truncation in Date_ToSeconds brings back 1 even if the double is slightly low.
double Date_FromSeconds(int64_t seconds)
{
    return (static_cast<double>(seconds) + 0.5) / 86400.0 + DATE_UNIX_EPOCH;
}

void Date_SetTimeZoneLocal(bool local)
{
    g_timeZoneLocal = local;
}

bool Date_IsTimeZoneLocal()
{
    return g_timeZoneLocal;
}

bool Date_GetFields(double date, DateFields* fields)
{
    return FieldsFromSeconds(Date_ToSeconds(date), g_timeZoneLocal, fields);
}

bool Date_GetFieldsUTC(double date, DateFields* fields)
{
    return FieldsFromSeconds(Date_ToSeconds(date), false, fields);
}

DateFields Date_CurrentFields()
{
    DateFields f{};
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // If the clock is outside the accepted range or the local conversion fails, UTC fields are
    // used without a range check, so the result is always filled.
    if (!FieldsFromSeconds(now, g_timeZoneLocal, &f)) FieldsFromSecondsUTC(now, &f);
    return f;
}

std::tm Date_CurrentTm()
{
    DateFields f = Date_CurrentFields();
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_wday = f.weekday;
    tm.tm_yday = f.yearDay;
    tm.tm_isdst = -1;
    return tm;
}

int64_t Date_MakeTimeUTC(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    // Counting in months from year 0 carries month overflow either way: 2023 month 14 is 24289
    // months, which is year 2024, month 2.
    int64_t months = year * 12 + (month - 1);
    int64_t y = FloorDiv(months, 12);
    int64_t m = months - y * 12 + 1;
    // The day is added to the first of the month, so day 0 is the last day of the month before.
    int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t Date_MakeTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    int64_t s;
    if (g_timeZoneLocal) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        s = static_cast<int64_t>(std::mktime(&tm));
    } else {
        s = Date_MakeTimeUTC(year, month, day, hour, minute, second);
    }
    // mktime reports failure as -1, which this test refuses along with real instants before 1970.
    return (s < 0 || s > DATE_LAST_SECOND) ? -1 : s;
}

bool Date_IsLeapYear(int32_t year)
{
    return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
}

int32_t Date_DaysInMonth(int32_t year, int32_t month)
{
    // Protects the table index below; a month outside 1 to 12 has 0 days.
    if (month < 1 || month > 12) return 0;
    return (month == 2 && Date_IsLeapYear(year)) ? 29 : kDaysInMonth[month - 1];
}

// For 15 March 2024 the loop adds 31 + 29, and day - 1 adds 14, giving 74 full days. Fields are
// not validated, which lets callers pass a shifted day.
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int64_t days = 0;
    for (int32_t m = 1; m < month && m <= 12; ++m)
        days += Date_DaysInMonth(year, m);
    return (days + day - 1) * 86400 + static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
}

bool Date_Valid(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    // The month is checked before its length is looked up, since Date_DaysInMonth gives 0 for a
    // bad month.
    if (year < 1970 || month < 1 || month > 12) return false;
    if (day < 1 || day > Date_DaysInMonth(year, month)) return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, double* date)
{
    // Years below 1900 are raised to 1900, which is still refused unless the other fields carry
    // the time past 1970.
    int64_t s = Date_MakeTime(year < 1900 ? 1900 : year, month, day, hour, minute, second);
    if (s < 0) return false;
    *date = Date_FromSeconds(s);
    return true;
}

double Date_Increment(double date, DateUnit unit, int32_t n)
{
    DateFields f{};
    if (!Date_GetFieldsUTC(date, &f)) return -1.0;
    // Widened to 64 bits so that adding a large n cannot overflow.
    int64_t y = f.year, mo = f.month, d = f.day, h = f.hour, mi = f.minute, s = f.second;
    switch (unit) {
    case DATE_UNIT_YEAR:
        y += n;
        break;
    case DATE_UNIT_MONTH:
        mo += n;
        break;
    case DATE_UNIT_WEEK:
        d += 7 * static_cast<int64_t>(n);
        break;
    case DATE_UNIT_DAY:
        d += n;
        break;
    case DATE_UNIT_HOUR:
        h += n;
        break;
    case DATE_UNIT_MINUTE:
        mi += n;
        break;
    case DATE_UNIT_SECOND:
        s += n;
        break;
    }
    int64_t seconds = Date_MakeTimeUTC(y, mo, d, h, mi, s);
    // Stricter than the reading above, which accepts half a day before 1970: a result below 0
    // seconds is refused.
    if (seconds < 0 || seconds > DATE_LAST_SECOND) return -1.0;
    return Date_FromSeconds(seconds);
}

// NaN equals nothing and is not greater than anything, so a comparison with it gives -1.
int32_t Date_Compare(double a, double b)
{
    if (a == b) return 0;
    return a > b ? 1 : -1;
}

std::string Date_Text(double date, DateTextKind kind)
{
    DateFields f{};
    if (!Date_GetFields(date, &f)) return "invalid time";
    char buffer[64];
    switch (kind) {
    case DATE_TEXT_DATE:
        // The year is cut to two digits, so 2005 prints as 05.
        std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", f.month, f.day, f.year % 100);
        break;
    case DATE_TEXT_TIME:
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.hour, f.minute, f.second);
        break;
    case DATE_TEXT_DATETIME:
        std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %d", kWeekdayNames[f.weekday % 7],
                      kMonthNames[(f.month - 1) % 12], f.day, f.hour, f.minute, f.second, f.year);
        break;
    }
    return buffer;
}
