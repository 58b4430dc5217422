// The code table of a data file whose code is bytecode: read from the CODE records (already converted and
// patched by the chunk walk), joined with the debug-information file's texts and line tables, and verified entry
// by entry before the script area gets it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/GeneralInfo.h"
#include "runner/GameData.h"
#include "script/BytecodeEntries.h"
#include "script/CodeVerifier.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"
#include "script/SourceLines.h"

namespace {

// A debug entry: {u32 offset of the source text in the debug file, u32 word count w, w words of line table}.
void TakeDebugInformation(int32_t codeIndex, BytecodeEntry* e)
{
    const uint8_t* entry = Code_GetFileEntry(codeIndex);
    if (entry == nullptr) return;
    const std::vector<uint8_t>& d = g_LoadedGame.debugImage;
    const uint8_t* begin = d.data();
    const uint64_t at = static_cast<uint64_t>(entry - begin);
    if (at + 8 > d.size()) return;
    const uint32_t textOffset = GameData_U32(entry);
    const uint32_t words = GameData_U32(entry + 4);
    if (textOffset != 0 && textOffset < d.size()) {
        const void* end = std::memchr(begin + textOffset, 0, d.size() - textOffset);
        if (end != nullptr) e->source = reinterpret_cast<const char*>(begin + textOffset);
    }
    // Whole {offset, position} pairs inside the file only.
    if (words % 2 == 0 && words > 0 && uint64_t{words} * 4 <= d.size() - at - 8) {
        e->lineTable = entry + 8;
        e->lineTableSize = static_cast<int32_t>(words * 4);
    }
}

BytecodeRefusal g_refusal;

// The line of an entry's source text (from the debug file) that holds the instruction at `offset`: its number and
// its text, numbered as the debugger numbers them (script/SourceLines.h: a "#line " directive renumbers, which
// datapack writes so that the lines are those of code.asm); 0 without debug information for it.
int32_t SourceLineOf(const BytecodeEntry& e, int32_t offset, std::string* text)
{
    if (e.source == nullptr || e.lineTable == nullptr) return 0;
    // The table lies in the debug file at any alignment: its records are copied out, not read in place.
    DebugLineEntry record{0, -1};
    for (int32_t k = 0; k + 8 <= e.lineTableSize; k += 8) {
        DebugLineEntry pair;
        std::memcpy(&pair, e.lineTable + k, sizeof pair);
        if (pair.offset > offset) break;
        record = pair;
    }
    if (record.position < 0) return 0;
    const int32_t line = Debug_GetSourceLine(&record, e.source, nullptr);
    if (line < 0) return 0;
    const std::string whole = Debug_GetSourceLineText(&record, e.source);
    const size_t first = whole.find_first_not_of(" \t");
    *text = first == std::string::npos ? std::string() : whole.substr(first);
    return line;
}

} // namespace

const BytecodeRefusal& GameData_LastBytecodeRefusal()
{
    return g_refusal;
}

bool GameData_PrepareBytecode()
{
    g_refusal = BytecodeRefusal{};
    Code_ClearBytecodeEntries();
    if (g_LoadedGame.codeEntries == nullptr) return true;
    const bool newer = GeneralInfo_Get().newLayouts;
    const uint8_t* image = GameData_Image();
    std::vector<BytecodeEntry> entries(g_LoadedGame.codeCount);
    for (uint32_t i = 0; i < g_LoadedGame.codeCount; ++i) {
        // Checked again here: what the verifier reads must lie in the file whatever the chunks patched before.
        CodeRecord r;
        if (!CODE_Record(i, &r)) return false;
        BytecodeEntry& e = entries[i];
        e.name = r.name;
        e.length = static_cast<int32_t>(r.length);
        e.code = image + r.codeAt;
        if (newer) {
            e.locals = static_cast<uint16_t>(r.countsWord & 0xFFFFu);
            const uint32_t argumentWord = r.countsWord >> 16;
            e.arguments = static_cast<uint16_t>(argumentWord & 0x1FFFu);
            e.flags = (argumentWord >> 13) & 7u;
            e.parentOffset = r.parentOffset;
        }
        TakeDebugInformation(static_cast<int32_t>(i), &e);
        if (e.length == 0) continue;
        std::string why;
        VMVerifyFacts facts;
        if (!VM_VerifyCode(e.code, e.length, 0, &why, VM_GameCodeVerifyOptions(), &facts)) {
            g_refusal.codeIndex = static_cast<int32_t>(i);
            g_refusal.offset = VM_LastVerifyOffset();
            std::string line;
            g_refusal.sourceLine = SourceLineOf(e, g_refusal.offset, &line);
            const char* name = e.name != nullptr ? e.name : "<unnamed>";
            if (g_refusal.sourceLine > 0)
                GameData_SetLoadError("the code of %s (code entry %u, line %d of its source: %s) is refused: %s", name,
                                      i, g_refusal.sourceLine, line.c_str(), why.c_str());
            else
                GameData_SetLoadError("the code of %s (code entry %u) is refused: %s", name, i, why.c_str());
            return false;
        }
        e.resultOnTop = facts.resultOnTop;
    }
    Code_SetBytecodeEntries(std::move(entries));
    CodeEntry_TakeBytecodeAll();
    return true;
}

bool GameData_CodeIsCompiledIn()
{
    if (!GameData_ImageCodeIsCompiledIn(GameData_Image(), GameData_ImageSize())) return false;
    GameData_SetLoadError("the code of %s is not bytecode: it belongs to a program that has the game's code "
                          "compiled in",
                          GeneralInfo_GameFilePath().empty() ? "the game data file"
                                                             : GeneralInfo_GameFilePath().c_str());
    return true;
}

bool GameData_ImageCodeIsCompiledIn(const uint8_t* image, uint64_t length)
{
    if (image == nullptr || length < 8 || std::memcmp(image, "FORM", 4) != 0 ||
        uint64_t{GameData_U32(image + 4)} + 8 != length)
        return false;
    for (uint64_t at = 8; at + 8 <= length;) {
        const uint32_t n = GameData_U32(image + at + 4);
        if (n > length - at - 8) return false;
        if (std::memcmp(image + at, "CODE", 4) == 0) {
            const uint8_t* payload = image + at + 8;
            if (n < 4) return false;
            const uint32_t count = GameData_U32(payload);
            if (count == 0 || count > (n - 4) / 4) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t record = GameData_U32(payload + 4 + 4 * uint64_t{i});
                if (uint64_t{record} + 8 > length || GameData_U32(image + record + 4) != 0) return false;
            }
            return true;
        }
        at += 8 + uint64_t{n};
    }
    return false;
}
