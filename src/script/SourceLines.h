// Source lines of interpreted code: an instruction offset turns into a source line, a file name and the text of
// the line through the code's line table (from the debug-information file) and a map of the source text's
// newlines, which honours "#line " directives. The runner's load refusals, the error report and the debugger
// link all number lines through it.
#pragma once

#include <cstdint>
#include <string>

// A record of a code entry's line table: an instruction offset and a character position in the source text.
struct DebugLineEntry
{
    int32_t offset;
    int32_t position;
};

// The last record whose offset is not above the given one; null without a table or when the first is above it.
const DebugLineEntry* Debug_FindLineEntry(const uint8_t* table, int32_t tableSize, int32_t offset);
// The line of a record's position (a "#line " directive renumbers what follows), -1 when there is none; the
// file a directive named goes to *file when asked (null when none).
int32_t Debug_GetSourceLine(const DebugLineEntry* entry, const char* source, std::string* file);
// The text of the line that holds the record's position, at most 255 bytes; "<unknown source line>" without a
// record or text.
std::string Debug_GetSourceLineText(const DebugLineEntry* entry, const char* source);
// Forgets the cached line maps (their texts are going away; the code table's clearing calls it).
void Debug_FreeSourceLineMaps();
