// Dates as script values: a real number of days since 30 December 1899 00:00 UTC (25569 is 1 January 1970),
// read into calendar fields in the local time zone or in UTC according to one switch. The UTC conversions are
// this file's own calendar arithmetic; the local ones go through the C library. Conversions refuse instants
// before 1970 (UTC fields accept half a day earlier) and after the end of the year 3000.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

constexpr double DATE_UNIX_EPOCH = 25569.0;
constexpr int64_t DATE_LAST_SECOND = 32535215999LL; // 31 December 3000 23:59:59 UTC
constexpr int64_t DATE_UTC_EARLIEST_SECOND = -43200;

struct DateFields
{
    int32_t year;  // full year
    int32_t month; // 1-12
    int32_t day;   // 1-31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t weekday; // 0 = Sunday
    int32_t yearDay; // 0-365
};

// Seconds since 1970 of a date (truncated towards zero) and back.
int64_t Date_ToSeconds(double date);
double Date_FromSeconds(int64_t seconds);

void Date_SetTimeZoneLocal(bool local);
bool Date_IsTimeZoneLocal();

// Calendar fields of the date in the current time zone; false when the conversion is refused.
bool Date_GetFields(double date, DateFields* fields);
// Calendar fields in UTC whatever the setting.
bool Date_GetFieldsUTC(double date, DateFields* fields);
// Fields of the current time in the current time zone.
DateFields Date_CurrentFields();
// The same as a C calendar record (a copy; the daylight-saving flag is -1), for the built-in variables of the
// current date and time.
std::tm Date_CurrentTm();

// Seconds since 1970 of (possibly out-of-range) fields in UTC: months, days, hours, minutes and seconds beyond
// their ranges carry over. year is the full year.
int64_t Date_MakeTimeUTC(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
// The same in the current time zone (the C library's normalisation for local time); -1 when refused.
int64_t Date_MakeTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

bool Date_IsLeapYear(int32_t year);
int32_t Date_DaysInMonth(int32_t year, int32_t month);
// ((days of the months before month) + day - 1) * 86400 + hour * 3600 + minute * 60 + second; 0 for a
// negative year.
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
bool Date_Valid(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// date_create_datetime: the date of the fields (year at least 1900); false when the conversion fails.
bool Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, double* date);

enum DateUnit
{
    DATE_UNIT_YEAR,
    DATE_UNIT_MONTH,
    DATE_UNIT_WEEK,
    DATE_UNIT_DAY,
    DATE_UNIT_HOUR,
    DATE_UNIT_MINUTE,
    DATE_UNIT_SECOND
};
// The date with n units added to its UTC fields, normalised; -1 when refused.
double Date_Increment(double date, DateUnit unit, int32_t n);

// 0 when equal, 1 when a > b, else -1.
int32_t Date_Compare(double a, double b);

enum DateTextKind
{
    DATE_TEXT_DATE,
    DATE_TEXT_TIME,
    DATE_TEXT_DATETIME
};
// "MM/DD/YY", "HH:MM:SS" or "Www Mmm dd HH:MM:SS YYYY", independent of the process locale; "invalid time" when
// the date cannot be converted.
std::string Date_Text(double date, DateTextKind kind);
