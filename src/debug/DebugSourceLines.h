// Source lines and instruction listing for the debugger link: the source line of the interpreter's current
// instruction (through the code's line table, script/SourceLines.h), and interpreter instructions printed as
// readable text.
#pragma once

#include <cstdint>
#include <string>

#include "script/SourceLines.h"

class tagIConsole;

// The source line of the interpreter's current instruction through its code's line table: the line and its
// text (kept until the next call); false when nothing is interpreted or the code has no line information.
bool Debug_InterpreterLine(int32_t* line, const char** sourceLine);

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
