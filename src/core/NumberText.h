// The number a text stands for when a script value converts to a number (the object model's ToNumber, the
// built-ins' argument fetch of digit texts), and the system's NaN. Core's argument fetch and the object
// model's conversions both read texts this way, so the reader lives here, below both.
#pragma once

#include <cstdint>

// The system's NaN: the real whose bits are 0x7FFFFFFFFFFFFFFF.
double JS_NaN();

// The number of `length` bytes of UTF-8 text: white space around it (the ASCII controls 9 to 13, space,
// no-break space, the Unicode separators and format characters, the byte-order mark) is skipped; an empty or
// blank text, or a null one, is 0. "0x" or "0X" and hexadecimal digits give an integer (NaN past 64 bits);
// "Infinity" with an optional sign the infinities; otherwise what strtod reads. Anything left over but white
// space gives NaN. Sets *isInt64 with *asInt for a hexadecimal text above 0x7FFFFFFF, or any hexadecimal text
// when keepInteger is set.
double NumberText_Read(const char* text, int32_t length, bool keepInteger, bool* isInt64, int64_t* asInt);
