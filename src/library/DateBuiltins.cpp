// The date, alarm and game-speed built-ins.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"
#include "library/DateFunctions.h"
#include "library/LibraryBuiltins.h"
#include "library/LibraryServices.h"
#include "library/LibrarySupport.h"

namespace {

// The callers' integer and true/false outcomes widen to double here, so a script sees a year, a -1
// or a 1 as a real.
inline void SetReal(RValue& result, double d)
{
    Library_SetResult(result, RValue_MakeReal(d));
}

// Reads the date argument and its fields in the current zone; false when the conversion is refused.
bool Fields(RValue* args, DateFields* f)
{
    // On refusal the fields stay as the caller zeroed them, so callers must test the return value
    // before using any field.
    return Date_GetFields(Arg_GetReal(args, 0), f);
}

// Both arguments are read before the calculation. Date_Increment works on UTC fields whatever zone
// is set, and its refusal value of -1 goes to the script as the result, without an error.
void Increment(RValue& result, RValue* args, DateUnit unit)
{
    double date = Arg_GetReal(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    SetReal(result, Date_Increment(date, unit, n));
}

// The difference is in days, so factor is the number of target units in one day. The order of the
// dates does not matter and nothing is rounded: 1.5 days apart with factor 24 gives 36.
void Span(RValue& result, RValue* args, double factor)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, std::fabs(a - b) * factor);
}

// dayShift selects the counting base. With 1, midnight on 1 January gives 86400 seconds, which
// divides to day 1; with 0 it gives 0, as the hour, minute and second counts need.
int64_t SecondsIntoYearOf(const DateFields& f, int32_t dayShift)
{
    return Date_SecondsIntoYear(f.year, f.month, f.day + dayShift, f.hour, f.minute, f.second);
}

} // namespace

void F_DateCurrentDateTime(BUILTIN_ARGS)
{
    SetReal(result, Date_FromSeconds(static_cast<int64_t>(std::time(nullptr))));
}

// The six values are taken as a time in the current zone. When the conversion is refused an error
// is raised and result is not written.
void F_DateCreateDateTime(BUILTIN_ARGS)
{
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetInt32(args, i);
    double date = 0.0;
    if (!Date_Create(v[0], v[1], v[2], v[3], v[4], v[5], &date)) {
        VM_ThrowError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetReal(result, date);
}

// Checks calendar ranges alone, without converting, so the zone setting plays no part. A date past
// the year 3000 counts as valid here although F_DateCreateDateTime refuses it.
void F_DateValidDateTime(BUILTIN_ARGS)
{
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetInt32(args, i);
    SetReal(result, Date_Valid(v[0], v[1], v[2], v[3], v[4], v[5]) ? 1.0 : 0.0);
}

// Whole days are the integer part, so 45000.75 gives 45000. The cut falls at midnight UTC even
// when fields are read in local time.
void F_DateDateOf(BUILTIN_ARGS)
{
    SetReal(result, std::trunc(Arg_GetReal(args, 0)));
}
void F_DateTimeOf(BUILTIN_ARGS)
{
    double d = Arg_GetReal(args, 0);
    SetReal(result, d - std::trunc(d));
}

void F_DateGetYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.year : -1);
}
void F_DateGetMonth(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.month : -1);
}
void F_DateGetDay(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.day : -1);
}
// Sunday is 0, so -1 for a refused date cannot be mistaken for a weekday.
void F_DateGetWeekday(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.weekday : -1);
}
void F_DateGetHour(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.hour : -1);
}
void F_DateGetMinute(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.minute : -1);
}
void F_DateGetSecond(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.second : -1);
}
// Counts from 1: 1 February has 31 days before it, and the shift makes that (31 + 2 - 1) = 32.
// That leaves 0 free to mean a refused date.
void F_DateGetDayOfYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 1) / 86400) : 0);
}
// Counts from 0, so 2 January 03:00 gives 27. A refused date also gives 0, the same as the first
// hour of the year.
void F_DateGetHourOfYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 0) / 3600) : 0);
}
void F_DateGetMinuteOfYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 0) / 60) : 0);
}
void F_DateGetSecondOfYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 0)) : 0);
}
// Divides the day of the year, counted from 1, by 7 and drops the remainder: 6 January gives 0, 7
// January gives 1, and 31 December of a 365-day year gives 52.
void F_DateGetWeek(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 1) / 86400 / 7) : -1);
}
void F_DateDaysInMonth(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? Date_DaysInMonth(f.year, f.month) : 0);
}
// A refused date takes the same branch as a common year and gives 365.
void F_DateDaysInYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) && Date_IsLeapYear(f.year) ? 366 : 365);
}
void F_DateLeapYear(BUILTIN_ARGS)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) && Date_IsLeapYear(f.year) ? 1 : 0);
}
// Both sides are read in the current zone, so the day changes at local midnight or UTC midnight
// according to the setting.
void F_DateIsToday(BUILTIN_ARGS)
{
    DateFields f{};
    if (!Fields(args, &f)) {
        SetReal(result, 0);
        return;
    }
    DateFields now = Date_CurrentFields();
    SetReal(result, f.year == now.year && f.month == now.month && f.yearDay == now.yearDay ? 1 : 0);
}

// 29 February plus one year lands on 1 March, since the day is carried over and not clamped.
void F_DateIncYear(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_YEAR);
}
// A day the target month lacks runs into the next one: 31 January 2023 plus one month is 1
// February plus 30 days, which is 3 March.
void F_DateIncMonth(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_MONTH);
}
void F_DateIncWeek(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_WEEK);
}
void F_DateIncDay(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_DAY);
}
void F_DateIncHour(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_HOUR);
}
void F_DateIncMinute(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_MINUTE);
}
void F_DateIncSecond(BUILTIN_ARGS)
{
    Increment(result, args, DATE_UNIT_SECOND);
}

// Compares the raw doubles without a tolerance, so dates within the same second can still differ.
void F_DateCompareDateTime(BUILTIN_ARGS)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Date_Compare(a, b));
}
void F_DateCompareDate(BUILTIN_ARGS)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Date_Compare(Real_ToInt32(a), Real_ToInt32(b)));
}
// Removes the whole days from both dates first, so 10.25 and 99.25 compare as equal.
void F_DateCompareTime(BUILTIN_ARGS)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Date_Compare(a - std::trunc(a), b - std::trunc(b)));
}

void F_DateSecondSpan(BUILTIN_ARGS)
{
    Span(result, args, 86400.0);
}
void F_DateMinuteSpan(BUILTIN_ARGS)
{
    Span(result, args, 1440.0);
}
void F_DateHourSpan(BUILTIN_ARGS)
{
    Span(result, args, 24.0);
}
void F_DateDaySpan(BUILTIN_ARGS)
{
    Span(result, args, 1.0);
}
void F_DateWeekSpan(BUILTIN_ARGS)
{
    Span(result, args, 0.14285714285714285);
}
// The factor is 1 / 30.4375, a twelfth of 365.25 days, so the answer is in average months and
// ignores the calendar: 31 days give about 1.018.
void F_DateMonthSpan(BUILTIN_ARGS)
{
    Span(result, args, 0.03285420944558522);
}
// The factor is 1 / 365.25, so a span of 365 days gives about 0.9993, not 1.
void F_DateYearSpan(BUILTIN_ARGS)
{
    Span(result, args, 0.0027378507871321013);
}

// The string from Date_Text lives until the end of this statement, so its pointer must not be kept
// beyond the call.
void F_DateDateString(BUILTIN_ARGS)
{
    RValue_SetString(&result, Date_Text(Arg_GetReal(args, 0), DATE_TEXT_DATE).c_str());
}
void F_DateTimeString(BUILTIN_ARGS)
{
    RValue_SetString(&result, Date_Text(Arg_GetReal(args, 0), DATE_TEXT_TIME).c_str());
}
void F_DateDateTimeString(BUILTIN_ARGS)
{
    RValue_SetString(&result, Date_Text(Arg_GetReal(args, 0), DATE_TEXT_DATETIME).c_str());
}

void F_DateGetTimezone(BUILTIN_ARGS)
{
    SetReal(result, Date_IsTimeZoneLocal() ? 0 : 1);
}
// Zero selects local time and any other number UTC. Existing date values do not change; the
// setting affects how fields are read and how new dates are built.
void F_DateSetTimezone(BUILTIN_ARGS)
{
    Date_SetTimeZoneLocal(Arg_GetInt32(args, 0) == 0);
    SetReal(result, 0);
}

// The service is checked before the index, so without it even a bad index ends in
// Library_NotAvailable. Valid indices are 0 to 11; others, or a call without an instance, give -1.
void F_AlarmGet(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    const LibraryServices& s = Library_Services();
    if (s.GetAlarm == nullptr) {
        Library_NotAvailable();
        return;
    }
    SetReal(result, (index < 0 || index > 11 || self == nullptr) ? -1 : s.GetAlarm(self, index));
}

void F_AlarmSet(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    int32_t value = Arg_GetInt32(args, 1);
    const LibraryServices& s = Library_Services();
    if (s.SetAlarm == nullptr) {
        Library_NotAvailable();
        return;
    }
    // A bad index or a missing instance is ignored without an error, and result is not written.
    if (index < 0 || index > 11 || self == nullptr) return;
    s.SetAlarm(self, index, value);
}

void F_GameGetSpeed(BUILTIN_ARGS)
{
    int32_t type = Arg_GetInt32(args, 0);
    const LibraryServices& s = Library_Services();
    if (s.FrameTimer_GetFPS == nullptr) {
        Library_NotAvailable();
        return;
    }
    double fps = s.FrameTimer_GetFPS();
    // Written as a negated test so that NaN also gives 0, and so that the division below never
    // sees zero.
    if (!(fps > 0.0)) {
        SetReal(result, 0);
        return;
    }
    // Type 0 is frames per second; any other type gives microseconds per frame, so 60 becomes
    // about 16666.67.
    SetReal(result, type == 0 ? fps : 1000000.0 / fps);
}

void F_GameSetSpeed(BUILTIN_ARGS)
{
    double value = Arg_GetReal(args, 0);
    int32_t type = Arg_GetInt32(args, 1);
    if (value < 0.0) {
        VM_ThrowError("game_set_speed() - game time can't run backwards");
        return;
    }
    const LibraryServices& s = Library_Services();
    if (s.FrameTimer_SetFPS == nullptr) {
        Library_NotAvailable();
        return;
    }
    // Zero is handled before the type is looked at, because type 1 would divide by it. Types other
    // than 0 and 1 then change nothing.
    if (value == 0.0)
        s.FrameTimer_SetFPS(0.0);
    else if (type == 0)
        s.FrameTimer_SetFPS(value);
    else if (type == 1)
        s.FrameTimer_SetFPS(1000000.0 / value);
}
