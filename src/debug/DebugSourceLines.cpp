/*
 * Renders interpreter instructions as text and finds the source line the interpreter is at. An
 * instruction is decoded from its first word: the opcode picks the name, and the type fields pick
 * the suffixes and the size of the operand that may follow. Debug_DisassembleLine does this for
 * one instruction and returns where the next one starts, so the console forms only print its line
 * and loop on that result. The current source line is found separately, through the line table of
 * the running context.
 */
#include "debug/DebugSourceLines.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Console.h"
#include "core/VariableNames.h"
#include "script/BuiltinFunctions.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"

namespace {

// A growable text of printf-style pieces.
class LineText
{
public:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // A piece is cut at 4095 characters, so a long string operand is shortened instead of
        // running past the buffer.
        char piece[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        m_text += piece;
    }
    void PadTo(size_t column)
    {
        // Text that has already reached the column is left as it is.
        while (m_text.size() < column)
            m_text += ' ';
    }
    std::string& Text() { return m_text; }

private:
    std::string m_text;
};

const char* OpcodeName(uint32_t opcode, uint32_t word)
{
    switch (opcode) {
    case 5: return "popv";
    case 7: return "conv";
    case 8: return "mul";
    case 9: return "div";
    case 10: return "rem";
    case 11: return "mod";
    case 12: return "add";
    case 13: return "sub";
    case 14: return "and";
    case 15: return "or";
    case 16: return "xor";
    case 17: return "neg";
    case 18: return "not";
    case 19: return "shl";
    case 20: return "shr";
    case 21: return "set";
    case 69: return "pop";
    case 128: return "pushv";
    case 132: return "push.i";
    case 134: return "dup";
    case 153:
    case 217: return "call";
    case 156: return "ret";
    case 157: return "exit";
    case 158: return "popz";
    case 182: return "b";
    case 183: return "bt";
    case 184: return "bf";
    case 186: return "pushenv";
    case 187: return "popenv";
    case 192: return "push";
    case 193: return "push.l";
    case 194: return "push.g";
    case 195: return "push.b";
    // Opcode 255 covers a family of instructions: the signed short field of the word picks one,
    // and values outside -9 to -1 print as break.
    case 255:
        switch (VM_ShortField(word)) {
        case -9: return "restorearef";
        case -8: return "savearef";
        case -7: return "setstatic";
        case -6: return "isstaticok";
        case -5: return "setowner";
        case -4: return "pushac";
        case -3: return "popaf";
        case -2: return "pushaf";
        case -1: return "chkindex";
        default: return "break";
        }
    default: return "unknown";
    }
}

const char* TypeSuffix(uint32_t type)
{
    switch (type) {
    case 0: return ".d";
    case 1: return ".f";
    case 2: return ".i";
    case 3: return ".l";
    case 4: return ".b";
    case 5: return ".v";
    case 6: return ".s";
    case 7: return ".ds";
    case 8: return ".~";
    case 9: return ".u";
    case 15: return ".e";
    default: return "";
    }
}

// Copies the bytes because an operand follows a four-byte word, so an eight-byte value need not be
// aligned for a direct read. The caller must have checked that the operand lies inside the code.
template <typename T> T Operand(const uint8_t* code, int32_t at)
{
    T v;
    std::memcpy(&v, code + at, sizeof v);
    return v;
}

} // namespace


int32_t VM_GetOperandSize(uint32_t type)
{
    // The mask keeps the table index within 0 to 15 whatever the caller passes.
    return VM_OPERAND_SIZE[type & 0xFu];
}

int32_t Debug_DisassembleLine(const DebugCodeContext& context, const uint8_t* code, int32_t size, int32_t offset,
                              std::string* line)
{
    line->clear();
    // Returning the size ends a caller's loop, and the line left empty keeps Debug_Disassemble
    // from printing anything.
    if (code == nullptr || offset < 0 || offset + 4 > size) return size;
    const uint32_t word = Operand<uint32_t>(code, offset);
    const uint32_t opcode = VM_Opcode(word);
    const uint32_t type = VM_Type1(word);
    const bool hasOperand = (word & VM_OPERAND_FLAG) != 0;
    const int32_t end = offset + 4 + (hasOperand ? VM_GetOperandSize(type) : 0);
    if (end > size) return size; // a cut instruction is not listed
    LineText text;
    // Only the low 32 bits of the address are shown. This prefix takes 22 columns, so the 8 digits
    // of a bare instruction word end at column 30 and are padded to 36.
    text.Add("[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + offset)),
             static_cast<uint32_t>(offset));
    for (int32_t i = offset; i < end; ++i)
        text.Add("%02x", code[i]);
    text.PadTo(36);
    text.Add("%s", OpcodeName(opcode, word));
    // Opcode bits 0x80 and 0x20 decide how many types are shown: one with 0x80 alone, as for push
    // (192), two with neither, as for conv (7), and none once 0x20 is set, as for b (182).
    if ((opcode & 0xA0u) == 0x80u)
        text.Add("%s", TypeSuffix(type));
    else if ((opcode & 0xA0u) == 0)
        text.Add("%s%s", TypeSuffix(type), TypeSuffix(VM_Type2(word)));
    text.PadTo(46);
    const int32_t at = offset + 4;
    // This push carries its value in the short field of the word itself, so it is tested before
    // the operand flag.
    if (opcode == 132) {
        text.Add("%d", VM_ShortField(word));
    } else if (hasOperand) {
        switch (type) {
        case 0: text.Add("%f", Operand<double>(code, at)); break;
        case 1: text.Add("%f", static_cast<double>(Operand<float>(code, at))); break;
        case 2: {
            const int32_t v = Operand<int32_t>(code, at);
            // Only a call (217) with a number from 0 to 99999 is looked up as a built-in function;
            // other integers, and numbers without an entry, print as plain numbers.
            const BuiltinFunctionDef* builtin = opcode == 217 && v >= 0 && v < 100000 ? Code_Function_Entry(v) : nullptr;
            if (builtin != nullptr)
                text.Add("%s", builtin->name);
            else
                text.Add("%d", v);
            break;
        }
        case 3: text.Add("%lld", static_cast<long long>(Operand<int64_t>(code, at))); break;
        case 4: text.Add("%s", Operand<int32_t>(code, at) == 1 ? "true" : "false"); break;
        case 5: {
            const uint32_t v = Operand<uint32_t>(code, at);
            // Bit 29 marks a reference that can be named. The id is the low 27 bits, plus 100000
            // when bit 30 is set: 0x60000005 gives 5 + 100000 = 100005.
            if ((v & (1u << 29)) != 0) {
                const int32_t id = static_cast<int32_t>(v & 0x07FFFFFFu) + ((v & (1u << 30)) != 0 ? 100000 : 0);
                text.Add("$%s$", Code_Variable_GetName(nullptr, VM_ShortField(word), id));
            } else {
                text.Add("$unknown$");
            }
            break;
        }
        case 6: {
            const char* s = VM_GameString(Operand<int32_t>(code, at));
            text.Add("\"%s\"", s != nullptr ? s : "");
            break;
        }
        case 7: {
            const int32_t i = Operand<int32_t>(code, at);
            // An index outside the context's table, or a context without strings, prints as an
            // empty text.
            const char* s = context.strings != nullptr && i >= 0 && i < context.stringCount ? context.strings[i] : "";
            text.Add("\"%s\"", s != nullptr ? s : "");
            break;
        }
        case 15: text.Add("%d", VM_ShortField(word)); break;
        default: break;
        }
    } else if ((opcode & 0x20u) != 0) {
        // The branch distance counts four-byte words from the branch itself: at offset 32 a
        // distance of -3 gives 32 - 12 = 20, printed as 0x00000014.
        text.Add("0x%08x", static_cast<uint32_t>(offset + 4 * VM_BranchOffset(word)));
    }
    text.Add("\n");
    line->swap(text.Text());
    return end;
}

int32_t Debug_Disassemble(const DebugCodeContext& context, const uint8_t* code, int32_t size, int32_t offset,
                          tagIConsole* console)
{
    std::string line;
    const int32_t next = Debug_DisassembleLine(context, code, size, offset, &line);
    // The line is passed through %s because string operands may contain percent signs.
    if (console != nullptr && !line.empty()) console->Output("%s", line.c_str());
    return next;
}

void Debug_DisassembleAll(const DebugCodeContext& context, const uint8_t* code, int32_t size, tagIConsole* console)
{
    // A listed instruction moves the offset on by at least its four-byte word and one that does
    // not fit returns size, so the loop ends.
    for (int32_t offset = 0; offset < size;)
        offset = Debug_Disassemble(context, code, size, offset, console);
}

bool Debug_InterpreterLine(int32_t* line, const char** sourceLine)
{
    // The pointer handed out refers to this string, which the next successful call overwrites.
    static std::string text;
    const VMExec* exec = VM_CurrentExec();
    if (exec == nullptr || exec->lineTable == nullptr) return false;
    const DebugLineEntry* entry =
        Debug_FindLineEntry(exec->lineTable->m_code, exec->lineTable->m_codeSize, exec->instructionStart);
    const int32_t found = Debug_GetSourceLine(entry, exec->source, nullptr);
    // Both outputs are written only past this point, so a false result leaves the caller's values
    // untouched.
    if (found < 0) return false;
    *line = found;
    text = Debug_GetSourceLineText(entry, exec->source);
    *sourceLine = text.c_str();
    return true;
}
