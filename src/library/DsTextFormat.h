// The text form of the data structures: a little-endian byte stream (version word, a header per container kind,
// then the values) written as upper-case hexadecimal text. Writers always use the current layout; readers accept
// the two older layouts, the legacy layout chosen by the caller, and for maps an older colon-separated text.
//
// The texts come from save files that users can edit, so the readers trust nothing in them: counts are checked
// against the bytes that are really there, a text that ends early, has an odd number of digits or holds
// something that is not a hex digit is refused as a whole, stored kinds that cannot be rebuilt (pointers,
// objects) read as undefined, and a refused text leaves the container as it was.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CStream;

enum DsValueLayout : int32_t
{
    DS_LAYOUT_LEGACY = 0, // kind word, double, string for every value
    DS_LAYOUT_X01 = 1,
    DS_LAYOUT_X02 = 2,
    DS_LAYOUT_CURRENT = 3,
};

// Version words: the writer's are 103, 203, 303, 403, 503 and 603; each kind also accepts its x01 and x02.
constexpr int32_t DS_TEXT_STACK = 100;
constexpr int32_t DS_TEXT_QUEUE = 200;
constexpr int32_t DS_TEXT_LIST = 300;
constexpr int32_t DS_TEXT_MAP = 400;
constexpr int32_t DS_TEXT_PRIORITY = 500;
constexpr int32_t DS_TEXT_GRID = 600;

// Deepest array nesting written or read; deeper arrays are written as undefined and refused when read.
constexpr int32_t DS_TEXT_MAX_DEPTH = 128;

// Writes the value in the current layout (kind word without the nested flags, then the payload).
void DS_WriteValue(CStream* stream, const RValue* value);
// Reads one value of the layout into destination (released first). False when the stream ends inside the value
// or its counts do not fit the bytes left; destination is then undefined.
bool DS_ReadValue(RValue* destination, CStream* stream, int32_t layout);
// Decodes the hex pairs from cursor up to the next ',' or ':' or the end into a new memory-manager text;
// the cursor is left after the decoded pairs. Null when the field holds a character that is not a hex digit.
char* DS_HexToText(const char** cursor);

// Decodes a whole text into the stream: false (stream untouched) unless the text is an even number of hex
// digits, optionally followed by white space.
bool DS_DecodeHexText(const char* text, CStream* stream);
