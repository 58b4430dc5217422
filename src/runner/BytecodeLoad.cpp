// The code table of a data file whose code is bytecode: read from the CODE records (already converted and
// patched by the chunk walk), joined with the debug-information file's texts and line tables, and verified entry
// by entry before the script area gets it.
#include <cstring>
#include <string>
#include <vector>

#include "datafile/GeneralInfo.h"
#include "runner/GameData.h"
#include "script/BytecodeEntries.h"
#include "script/CodeVerifier.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"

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

} // namespace

bool GameData_PrepareBytecode()
{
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
            GameData_SetLoadError("the code of %s (code entry %u) is refused: %s", e.name != nullptr ? e.name : "<unnamed>",
                                  i, why.c_str());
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
    if (g_LoadedGame.codeEntries == nullptr || g_LoadedGame.codeCount == 0) return false;
    for (uint32_t i = 0; i < g_LoadedGame.codeCount; ++i) {
        const uint32_t record = GameData_U32(g_LoadedGame.codeEntries + 4 * i);
        if (!GameData_RangeValid(record, 8) || GameData_U32(GameData_Image() + record + 4) != 0) return false;
    }
    GameData_SetLoadError("the code of %s is not bytecode: it belongs to a program that has the game's code "
                          "compiled in",
                          GeneralInfo_GameFilePath().empty() ? "the game data file" : GeneralInfo_GameFilePath().c_str());
    return true;
}
