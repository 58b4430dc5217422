// The date, alarm and game-speed built-ins.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/ArgumentFetch.h"
#include "library/DateFunctions.h"
#include "library/LibraryBuiltins.h"
#include "library/LibraryServices.h"
#include "library/LibrarySupport.h"
#include "script/RunTimeError.h"

namespace {

inline void SetReal(RValue& result, double d)
{
    Library_SetResult(result, RValue_MakeReal(d));
}

// Reads the date argument and its fields in the current zone; false when the conversion is refused.
bool Fields(RValue* args, DateFields* f)
{
    return Date_GetFields(Arg_GetReal(args, 0), f);
}

void Increment(RValue& result, RValue* args, DateUnit unit)
{
    double date = Arg_GetReal(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    SetReal(result, Date_Increment(date, unit, n));
}

void Span(RValue& result, RValue* args, double factor)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, std::fabs(a - b) * factor);
}

int64_t SecondsIntoYearOf(const DateFields& f, int32_t dayShift)
{
    return Date_SecondsIntoYear(f.year, f.month, f.day + dayShift, f.hour, f.minute, f.second);
}

} // namespace

LIBRARY_BUILTIN(F_DateCurrentDateTime)
{
    SetReal(result, Date_FromSeconds(static_cast<int64_t>(std::time(nullptr))));
}

LIBRARY_BUILTIN(F_DateCreateDateTime)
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

LIBRARY_BUILTIN(F_DateValidDateTime)
{
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetInt32(args, i);
    SetReal(result, Date_Valid(v[0], v[1], v[2], v[3], v[4], v[5]) ? 1.0 : 0.0);
}

LIBRARY_BUILTIN(F_DateDateOf)
{
    SetReal(result, std::trunc(Arg_GetReal(args, 0)));
}
LIBRARY_BUILTIN(F_DateTimeOf)
{
    double d = Arg_GetReal(args, 0);
    SetReal(result, d - std::trunc(d));
}

LIBRARY_BUILTIN(F_DateGetYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.year : -1);
}
LIBRARY_BUILTIN(F_DateGetMonth)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.month : -1);
}
LIBRARY_BUILTIN(F_DateGetDay)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.day : -1);
}
LIBRARY_BUILTIN(F_DateGetWeekday)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.weekday : -1);
}
LIBRARY_BUILTIN(F_DateGetHour)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.hour : -1);
}
LIBRARY_BUILTIN(F_DateGetMinute)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.minute : -1);
}
LIBRARY_BUILTIN(F_DateGetSecond)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? f.second : -1);
}
LIBRARY_BUILTIN(F_DateGetDayOfYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 1) / 86400) : 0);
}
LIBRARY_BUILTIN(F_DateGetHourOfYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 0) / 3600) : 0);
}
LIBRARY_BUILTIN(F_DateGetMinuteOfYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 0) / 60) : 0);
}
LIBRARY_BUILTIN(F_DateGetSecondOfYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 0)) : 0);
}
LIBRARY_BUILTIN(F_DateGetWeek)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? static_cast<double>(SecondsIntoYearOf(f, 1) / 86400 / 7) : -1);
}
LIBRARY_BUILTIN(F_DateDaysInMonth)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) ? Date_DaysInMonth(f.year, f.month) : 0);
}
LIBRARY_BUILTIN(F_DateDaysInYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) && Date_IsLeapYear(f.year) ? 366 : 365);
}
LIBRARY_BUILTIN(F_DateLeapYear)
{
    DateFields f{};
    SetReal(result, Fields(args, &f) && Date_IsLeapYear(f.year) ? 1 : 0);
}
LIBRARY_BUILTIN(F_DateIsToday)
{
    DateFields f{};
    if (!Fields(args, &f)) {
        SetReal(result, 0);
        return;
    }
    DateFields now = Date_CurrentFields();
    SetReal(result, f.year == now.year && f.month == now.month && f.yearDay == now.yearDay ? 1 : 0);
}

LIBRARY_BUILTIN(F_DateIncYear)
{
    Increment(result, args, DATE_UNIT_YEAR);
}
LIBRARY_BUILTIN(F_DateIncMonth)
{
    Increment(result, args, DATE_UNIT_MONTH);
}
LIBRARY_BUILTIN(F_DateIncWeek)
{
    Increment(result, args, DATE_UNIT_WEEK);
}
LIBRARY_BUILTIN(F_DateIncDay)
{
    Increment(result, args, DATE_UNIT_DAY);
}
LIBRARY_BUILTIN(F_DateIncHour)
{
    Increment(result, args, DATE_UNIT_HOUR);
}
LIBRARY_BUILTIN(F_DateIncMinute)
{
    Increment(result, args, DATE_UNIT_MINUTE);
}
LIBRARY_BUILTIN(F_DateIncSecond)
{
    Increment(result, args, DATE_UNIT_SECOND);
}

LIBRARY_BUILTIN(F_DateCompareDateTime)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Date_Compare(a, b));
}
LIBRARY_BUILTIN(F_DateCompareDate)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Date_Compare(Real_ToInt32(a), Real_ToInt32(b)));
}
LIBRARY_BUILTIN(F_DateCompareTime)
{
    double a = Arg_GetReal(args, 0);
    double b = Arg_GetReal(args, 1);
    SetReal(result, Date_Compare(a - std::trunc(a), b - std::trunc(b)));
}

LIBRARY_BUILTIN(F_DateSecondSpan)
{
    Span(result, args, 86400.0);
}
LIBRARY_BUILTIN(F_DateMinuteSpan)
{
    Span(result, args, 1440.0);
}
LIBRARY_BUILTIN(F_DateHourSpan)
{
    Span(result, args, 24.0);
}
LIBRARY_BUILTIN(F_DateDaySpan)
{
    Span(result, args, 1.0);
}
LIBRARY_BUILTIN(F_DateWeekSpan)
{
    Span(result, args, 0.14285714285714285);
}
LIBRARY_BUILTIN(F_DateMonthSpan)
{
    Span(result, args, 0.03285420944558522);
}
LIBRARY_BUILTIN(F_DateYearSpan)
{
    Span(result, args, 0.0027378507871321013);
}

LIBRARY_BUILTIN(F_DateDateString)
{
    RValue_SetString(&result, Date_Text(Arg_GetReal(args, 0), DATE_TEXT_DATE).c_str());
}
LIBRARY_BUILTIN(F_DateTimeString)
{
    RValue_SetString(&result, Date_Text(Arg_GetReal(args, 0), DATE_TEXT_TIME).c_str());
}
LIBRARY_BUILTIN(F_DateDateTimeString)
{
    RValue_SetString(&result, Date_Text(Arg_GetReal(args, 0), DATE_TEXT_DATETIME).c_str());
}

LIBRARY_BUILTIN(F_DateGetTimezone)
{
    SetReal(result, Date_IsTimeZoneLocal() ? 0 : 1);
}
LIBRARY_BUILTIN(F_DateSetTimezone)
{
    Date_SetTimeZoneLocal(Arg_GetInt32(args, 0) == 0);
    SetReal(result, 0);
}

LIBRARY_BUILTIN(F_AlarmGet)
{
    int32_t index = Arg_GetInt32(args, 0);
    const LibraryServices& s = Library_Services();
    if (s.GetAlarm == nullptr) {
        Library_NotAvailable();
        return;
    }
    SetReal(result, (index < 0 || index > 11 || self == nullptr) ? -1 : s.GetAlarm(self, index));
}

LIBRARY_BUILTIN(F_AlarmSet)
{
    int32_t index = Arg_GetInt32(args, 0);
    int32_t value = Arg_GetInt32(args, 1);
    const LibraryServices& s = Library_Services();
    if (s.SetAlarm == nullptr) {
        Library_NotAvailable();
        return;
    }
    if (index < 0 || index > 11 || self == nullptr) return;
    s.SetAlarm(self, index, value);
}

LIBRARY_BUILTIN(F_GameGetSpeed)
{
    int32_t type = Arg_GetInt32(args, 0);
    const LibraryServices& s = Library_Services();
    if (s.FrameTimer_GetFPS == nullptr) {
        Library_NotAvailable();
        return;
    }
    double fps = s.FrameTimer_GetFPS();
    if (!(fps > 0.0)) {
        SetReal(result, 0);
        return;
    }
    SetReal(result, type == 0 ? fps : 1000000.0 / fps);
}

LIBRARY_BUILTIN(F_GameSetSpeed)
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
    if (value == 0.0)
        s.FrameTimer_SetFPS(0.0);
    else if (type == 0)
        s.FrameTimer_SetFPS(value);
    else if (type == 1)
        s.FrameTimer_SetFPS(1000000.0 / value);
}
