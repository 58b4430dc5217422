// The Date constructor with now, UTC and parse, and Date.prototype, of whose members only toISOString is
// implemented (the others raise ReferenceError "unimplemented function"). Time values are milliseconds since
// 1970-01-01T00:00:00 UTC as reals, NaN for an invalid date; every calendar field is a UTC field.
//
// Deliberate differences from ECMAScript: the clock gives whole seconds; parse reads a colon before the
// milliseconds and adds an offset of +02:00 (rather than subtracting it); toISOString writes the fields of a
// time before 1970 as the remainders of the division (negative).
#pragma once

#include <cstdint>

class ZBObjectBase;

extern ZBObjectBase* g_JSDatePrototype;

// Date.prototype and the constructor; "Date" on the global object (when given).
void JS_InitDateObjects(ZBObjectBase* globalObject);

// The calendar arithmetic on time values.
double JS_DateDay(double t);
double JS_DateDayFromYear(double y);
double JS_DateYearFromTime(double t);
int JS_DateMonthFromTime(double t); // 0 to 11
int JS_DateDateFromTime(double t);  // 1 to 31
double JS_DateMakeTime(double hours, double minutes, double seconds, double ms);
double JS_DateMakeDay(double year, double month, double date);
double JS_DateMakeDate(double day, double time);
double JS_DateTimeClip(double t);
// Date.parse of a text.
double JS_DateParse(const char* text);
// The text toISOString writes for a time value.
void JS_DateISOText(double t, char* buffer, int size);
