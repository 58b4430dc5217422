// Source lines and instruction listing for the debugger link: an instruction offset of interpreted code turns
// into a source line, a file name and the text of the line through the code's line table (from the
// debug-information file) and a map of the source text's newlines, which honours "#line " directives; and
// interpreter instructions print as readable text.
#pragma once

#include <cstdint>
#include <string>

class tagIConsole;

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
// The source line of the interpreter's current instruction through its code's line table: the line and its
// text (kept until the next call); false when nothing is interpreted or the code has no line information.
bool Debug_InterpreterLine(int32_t* line, const char** sourceLine);
// Forgets the cached line maps (their texts are going away).
void Debug_FreeSourceLineMaps();

// What an instruction listing needs beyond the code: the strings of a debugger code buffer (type-7 pushes).
struct DebugCodeContext
{
    const char* const* strings = nullptr;
    int32_t stringCount = 0;
};

// Operand bytes after an instruction word of that first type.
int32_t VM_GetOperandSize(uint32_t type);
// One instruction at the offset as a line of text; returns the offset of the next instruction (the code size
// when the instruction does not fit).
int32_t Debug_DisassembleLine(const DebugCodeContext& context, const uint8_t* code, int32_t size, int32_t offset,
                              std::string* line);
int32_t Debug_Disassemble(const DebugCodeContext& context, const uint8_t* code, int32_t size, int32_t offset,
                          tagIConsole* console);
void Debug_DisassembleAll(const DebugCodeContext& context, const uint8_t* code, int32_t size, tagIConsole* console);
