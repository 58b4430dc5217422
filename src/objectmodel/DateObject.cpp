// The calendar operations follow the ECMA-262 (5.1) rules on millisecond time values, with floor wherever
// that standard converts to an integer; the date built-ins' calendar (whole days from 1899, clamped to 1970 to
// 3000) works on another scale and range, so it is not shared.
#include "objectmodel/DateObject.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "core/ArgumentFetch.h"
#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/GlobalFunctions.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"
#include "objectmodel/Utf16String.h"

ZBObjectBase* g_JSDatePrototype = nullptr;

namespace {

constexpr double kMsPerDay = 86400000.0;
// Days before each month in a common year; the code that uses the table corrects for the leap day
// from March on.
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool DoInLeapYear(double y)
{
    // The remainders are only tested for zero, so negative years work as well. 1900 leaves 300
    // when divided by 400 and is no leap year; 2000 leaves 0 and is one.
    double r4 = std::fmod(y, 4), r100 = std::fmod(y, 100), r400 = std::fmod(y, 400);
    return (r4 == 0 && r100 != 0) || r400 == 0;
}

double DoDayWithinYear(double t)
{
    // Counted from 0: 1 January is 0 and 31 December is 364, or 365 in a leap year.
    return JS_DateDay(t) - JS_DateDayFromYear(JS_DateYearFromTime(t));
}

// The clock's whole seconds since 1970, in milliseconds (-1 s when the system time is out of range).
double DoNow()
{
    std::time_t now = std::time(nullptr);
    return static_cast<double>(now == static_cast<std::time_t>(-1) ? -1 : now) * 1000.0;
}

double DoArg(int32_t argc, RValue* args, int32_t i, double fallback)
{
    return i < argc ? Arg_GetReal(args, i) : fallback;
}

double DoFromFields(int32_t argc, RValue* args, double yearFallback)
{
    double year = DoArg(argc, args, 0, yearFallback);
    double month = DoArg(argc, args, 1, 0);
    double date = DoArg(argc, args, 2, 1);
    double hours = DoArg(argc, args, 3, 0), minutes = DoArg(argc, args, 4, 0);
    double seconds = DoArg(argc, args, 5, 0), ms = DoArg(argc, args, 6, 0);
    // Years 0 to 99 mean the 1900s: 99 becomes 1999, 100 stays. A missing year arrives as the
    // fallback 0 and so becomes 1900.
    if (!std::isnan(year) && year >= 0 && year <= 99) year += 1900;
    return JS_DateMakeDate(JS_DateMakeDay(year, month, date), JS_DateMakeTime(hours, minutes, seconds, ms));
}

ZBObjectBase* DoNewDate(double t)
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = g_JSDatePrototype;
    GC_WriteBarrier(o, g_JSDatePrototype);
    o->m_className = "Date";
    o->AddReal("[[PrimitiveValue]]", t, 0);
    return o;
}

void DoConstruct(BUILTIN_ARGS)
{
    double t;
    if (argc == 0) {
        t = DoNow();
    } else if (argc == 1) {
        // A string goes through the parser; any other single argument is read as a real and is the
        // time value itself.
        t = RValue_Kind(&args[0]) == KIND_STRING ? JS_DateParse(Arg_GetString(args, 0)) : Arg_GetReal(args, 0);
    } else {
        double made = DoFromFields(argc, args, 0);
        // Converting a field may raise an exception; the new object then holds time 0 rather than
        // a value made from incomplete fields.
        t = g_PendingException.exceptionPending ? 0 : JS_DateTimeClip(made);
    }
    JS_ResultObject(result, DoNewDate(t));
}

void DoCall(BUILTIN_ARGS)
{
    RValue date = RValue_MakeUndefined();
    DoConstruct(date, self, other, argc, args);
    F_JS_ToString(&result, &date);
}

void DoNowRoutine(BUILTIN_ARGS)
{
    JS_ResultReal(result, DoNow());
}

void DoUTC(BUILTIN_ARGS)
{
    JS_ResultReal(result, JS_DateTimeClip(DoFromFields(argc, args, 0)));
}

void DoParse(BUILTIN_ARGS)
{
    // With no argument the word undefined is parsed: it starts with no digit, so the defaults in
    // JS_DateParse remain and the result is 0.
    JS_ResultReal(result, JS_DateParse(argc > 0 ? Arg_GetString(args, 0) : "undefined"));
}

void DoToISOString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    double t = 0;
    if (s != nullptr) {
        const RValue* cell = s->FindOrAllocVarIfNameKnown("[[PrimitiveValue]]");
        if (cell != nullptr) t = cell->real;
    }
    char text[1024];
    JS_DateISOText(t, text, sizeof text);
    JS_ResultString(result, text);
}

// Reads n ASCII digits at p (one character at a time); false when one is missing.
bool DoDigits(const unsigned char*& p, int n, int* value)
{
    int v = 0;
    // Reading goes through q, so a failed field leaves both p and the default in value untouched.
    const unsigned char* q = p;
    for (int i = 0; i < n; ++i) {
        uint32_t cp = 0;
        int len = UTF8_DecodeLenient(q, &cp);
        if (len == 0 || cp < '0' || cp > '9') return false;
        v = v * 10 + static_cast<int>(cp - '0');
        q += len;
    }
    p = q;
    *value = v;
    return true;
}

bool DoChar(const unsigned char*& p, uint32_t wanted)
{
    uint32_t cp = 0;
    int len = UTF8_DecodeLenient(p, &cp);
    if (len == 0 || cp != wanted) return false;
    p += len;
    return true;
}

} // namespace

double JS_DateDay(double t)
{
    // Floor, not truncation, puts times before 1970 in the right day: t = -1 gives day -1.
    return std::floor(t / kMsPerDay);
}

double JS_DateDayFromYear(double y)
{
    // 365 days a year plus the leap days passed since 1970. For 1973 that is 1095 + 1 - 0 + 0 =
    // 1096, as 1972 had a leap day.
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double JS_DateYearFromTime(double t)
{
    if (!std::isfinite(t)) return JS_NaN();
    // An estimate, then corrected: the largest y with TimeFromYear(y) <= t.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    // From 2^53 on a step of one year is lost in the rounding (y - 1 == y): the estimate is all there is.
    if (std::fabs(y) >= 9007199254740992.0) return y;
    while (kMsPerDay * JS_DateDayFromYear(y) > t)
        y -= 1;
    // The estimate can be a year short: day 365 divided by 365.2425 floors to 0, giving 1970, and
    // this loop moves it to 1971.
    while (kMsPerDay * JS_DateDayFromYear(y + 1) <= t)
        y += 1;
    return y;
}

int JS_DateMonthFromTime(double t)
{
    double d = DoDayWithinYear(t);
    int leap = DoInLeapYear(JS_DateYearFromTime(t)) ? 1 : 0;
    // Exclusive ends of the months, in days from 1 January. Day 59 is below 60 in a leap year, so
    // it falls in February; in a common year it is 1 March.
    const double ends[12] = {31, 59.0 + leap, 90.0 + leap, 120.0 + leap, 151.0 + leap, 181.0 + leap,
                             212.0 + leap, 243.0 + leap, 273.0 + leap, 304.0 + leap, 334.0 + leap, 365.0 + leap};
    for (int m = 0; m < 12; ++m)
        if (d < ends[m]) return m;
    return 11;
}

int JS_DateDateFromTime(double t)
{
    // t must be finite: the casts to int below have no defined result for NaN.
    double d = DoDayWithinYear(t);
    int leap = DoInLeapYear(JS_DateYearFromTime(t)) ? 1 : 0;
    int m = JS_DateMonthFromTime(t);
    if (m == 0) return static_cast<int>(d) + 1;
    if (m == 1) return static_cast<int>(d) - 30;
    // d counts from 0 and the table ignores leap years. For 1 March 2000, d is 60, and 60 - 59 + 1
    // - 1 = 1.
    return static_cast<int>(d) - kDaysBeforeMonth[m] + 1 - leap;
}

double JS_DateMakeTime(double hours, double minutes, double seconds, double ms)
{
    if (!std::isfinite(hours) || !std::isfinite(minutes) || !std::isfinite(seconds) || !std::isfinite(ms))
        return JS_NaN();
    // Fields are not limited to their usual ranges: 90 minutes simply add 5400000 ms and so carry
    // into the hours.
    return std::floor(hours) * 3600000.0 + std::floor(minutes) * 60000.0 + std::floor(seconds) * 1000.0 +
           std::floor(ms);
}

double JS_DateMakeDay(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return JS_NaN();
    double mo = std::floor(month);
    // Whole years in the month number carry over: month 14 of 2023 is month 2, March, of 2024, and
    // month -1 is December of the year before.
    double ym = std::floor(year) + std::floor(mo / 12);
    // The month within the year from the exact remainder: for a huge month the quotient times 12 is rounded
    // and would give no month of 0 to 11 (and an index outside the table).
    double mn = std::fmod(mo, 12);
    // fmod keeps the sign of mo, so -1 becomes 11 and the index stays between 0 and 11.
    if (mn < 0) mn += 12;
    auto m = static_cast<int>(mn);
    double days = kDaysBeforeMonth[m] + (m >= 2 && DoInLeapYear(ym) ? 1 : 0);
    // date starts at 1, hence the final - 1; date 0 is the last day of the month before.
    return JS_DateDayFromYear(ym) + days + std::floor(date) - 1;
}

double JS_DateMakeDate(double day, double time)
{
    if (!std::isfinite(day) || !std::isfinite(time)) return JS_NaN();
    return day * kMsPerDay + time;
}

double JS_DateTimeClip(double t)
{
    // The limit is 100,000,000 days on either side of 1970.
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return JS_NaN();
    return std::floor(t);
}

double JS_DateParse(const char* text)
{
    int year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    int sign = 1, offsetHours = 0, offsetMinutes = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    // A return inside the lambda ends only the reading: fields read so far are still used and the
    // rest keep their defaults, so "2024-05" gives 1 May 2024 at midnight.
    [&] {
        if (!DoDigits(p, 4, &year)) return;
        if (!DoChar(p, '-') || !DoDigits(p, 2, &month)) return;
        if (!DoChar(p, '-') || !DoDigits(p, 2, &day)) return;
        if (!DoChar(p, 'T') || !DoDigits(p, 2, &hours)) return;
        if (!DoChar(p, ':') || !DoDigits(p, 2, &minutes)) return;
        if (!DoChar(p, ':') || !DoDigits(p, 2, &seconds)) return;
        if (!DoChar(p, ':') || !DoDigits(p, 3, &ms)) return;
        uint32_t cp = 0;
        int len = UTF8_DecodeLenient(p, &cp);
        if (len == 0 || (cp != '+' && cp != '-')) return;
        p += len;
        int oh = 0;
        if (!DoDigits(p, 2, &oh)) return;
        // Set only once the hours of the offset are read, so a sign without digits changes
        // nothing.
        sign = cp == '-' ? -1 : 1;
        offsetHours = oh;
        int om = 0;
        if (DoChar(p, ':') && DoDigits(p, 2, &om)) offsetMinutes = om;
    }();
    // Fields out of range carry instead of failing: month 13 is passed on as 12 and becomes
    // January of the next year.
    double t = JS_DateMakeDate(JS_DateMakeDay(year, month - 1, day), JS_DateMakeTime(hours, minutes, seconds, ms));
    return t + sign * JS_DateMakeTime(offsetHours, offsetMinutes, 0, 0);
}

void JS_DateISOText(double t, char* buffer, int size)
{
    // The fields of a time value that is no number are not defined, nor those of one whose year the text's
    // integer cannot hold (beyond about 6.8e19 ms either way): both are written as time value 0.
    if (!std::isfinite(t)) t = 0;
    double y = JS_DateYearFromTime(t);
    if (y < -2147483648.0 || y > 2147483647.0) {
        t = 0;
        y = 1970;
    }
    auto ms = static_cast<int>(std::fmod(t, 1000));
    // Each field is the whole count of its unit, reduced by the next larger one. For t = 90061001,
    // hours, minutes, seconds and ms are all 1 and the date is 2 January 1970.
    auto seconds = static_cast<int>(std::fmod(std::floor(t / 1000), 60));
    auto minutes = static_cast<int>(std::fmod(std::floor(t / 60000), 60));
    auto hours = static_cast<int>(std::fmod(std::floor(t / 3600000), 24));
    auto year = static_cast<int>(y);
    int month = JS_DateMonthFromTime(t) + 1;
    int date = JS_DateDateFromTime(t);
    std::snprintf(buffer, static_cast<size_t>(size), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, date, hours,
                  minutes, seconds, ms);
}

void JS_InitDateObjects(ZBObjectBase* globalObject)
{
    ZBObjectBase* prototype = JS_NewStandardPrototype("Date");
    g_JSDatePrototype = prototype;
    const char* const members[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString", "toISOString", "toJSON",
    };
    // Each name is added, so the members exist on the prototype even where calling them raises an
    // error.
    for (const char* name : members)
        JS_AddMethod(prototype, name, std::string_view(name) == "toISOString" ? DoToISOString : JS_Unimplemented, 0, 6);
    CScriptRef* ctor = JS_NewConstructor(DoCall, DoConstruct, 7, prototype, 6);
    JS_AddMethod(ctor, "now", DoNowRoutine, 0, 0);
    JS_AddMethod(ctor, "UTC", DoUTC, 7, 0);
    JS_AddMethod(ctor, "parse", DoParse, 0, 0);
    prototype->AddObject("constructor", ctor, 0);
    if (globalObject != nullptr) globalObject->AddObject("Date", ctor, 0);
}
