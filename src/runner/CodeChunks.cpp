// The readers of the code-related chunks: CODE (table and the opcode conversion of older code), FUNC and VARI
// (resolving names and patching the reference chains in the code) and TXTR (texture pages).
#include <cstring>

#include "core/Console.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "graphics/TextureGroups.h"
#include "render/TexturePageEntry.h"
#include "runner/GameData.h"
#include "script/BuiltinFunctions.h"

namespace {

std::vector<CodeLocals> g_locals;

// Operand bytes after an instruction word whose operand flag is set, by the type code in bits 16 to 19.
uint32_t OperandSize(uint32_t word)
{
    static const uint32_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[(word >> 16) & 0xF];
}

int32_t SignExtend(uint32_t value, int bits)
{
    uint32_t m = 1u << (bits - 1);
    value &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<int32_t>((value ^ m) - m);
}

// Follows a reference chain of `count` occurrences starting at `offset`; `wordAt` is the distance from the
// occurrence offset to the patched word. `patch` returns the new word and the link read from the old one.
template <typename Patch>
bool PatchChain(const char* tag, const char* name, uint32_t offset, uint32_t count, uint32_t wordAt, Patch&& patch)
{
    uint8_t* image = const_cast<uint8_t*>(GameData_Image());
    // Every occurrence is a distinct code word, so a chain cannot be longer than the file has words.
    if (count > GameData_ImageSize() / 4) {
        GameData_SetLoadError("%s: %s claims %u references, more than the file can hold", tag, name, count);
        return false;
    }
    int64_t at = offset;
    for (uint32_t i = 0; i < count; ++i) {
        if (at < 0 || at > 0xFFFFFFFFll || !GameData_RangeValid(static_cast<uint32_t>(at), uint64_t{wordAt} + 4)) {
            GameData_SetLoadError("%s: reference %u of %s points outside the file", tag, i, name);
            return false;
        }
        uint8_t* word = image + at + wordAt;
        uint32_t old = GameData_U32(word);
        int64_t link = 0;
        GameData_PutU32(word, patch(old, &link));
        at += link;
    }
    return true;
}

bool ReadName(const char* tag, uint32_t offset, const char** name)
{
    if (!GameData_ReadString(offset, name) || *name == nullptr) {
        GameData_SetLoadError("%s: a name points outside the file", tag);
        return false;
    }
    return true;
}

} // namespace

const std::vector<CodeLocals>& FUNC_Locals()
{
    return g_locals;
}

void FUNC_ClearLocals()
{
    g_locals.clear();
}

uint32_t CODE_ConvertOldWord(uint32_t word)
{
    uint32_t oldOp = (word >> 24) & 0xFF;
    uint32_t low = oldOp & 0x1F;
    uint32_t newOp;
    if (low == 0)
        newOp = 0;
    else if (low <= 16)
        newOp = low + 4;
    else if (low <= 22)
        newOp = 21;
    else if (low <= 30)
        newOp = low - 1;
    else
        newOp = 31;
    uint32_t out = (word & 0xE0FFFFFFu) | (newOp << 24);
    if (newOp == 21) out = (out & 0xFFFF00FFu) | (((oldOp - 0x10) & 0xFF) << 8);
    return out;
}

bool CODE_ReadTable(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("CODE", length, payload, 4, &count)) return false;
    const bool newer = GeneralInfo_Get().newLayouts;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = GameData_U32(payload + 4 + 4 * i);
        if (!GameData_RangeValid(entry, newer ? 20 : 8)) {
            GameData_SetLoadError("CODE: entry %u points outside the file", i);
            return false;
        }
        const uint8_t* e = GameData_Image() + entry;
        const char* name = nullptr;
        if (!GameData_ReadString(GameData_U32(e), &name)) {
            GameData_SetLoadError("CODE: the name of entry %u points outside the file", i);
            return false;
        }
        uint32_t codeLength = GameData_U32(e + 4);
        int64_t codeStart = newer ? int64_t{entry} + 12 + SignExtend(GameData_U32(e + 12), 32) : int64_t{entry} + 8;
        if (codeStart < 0 || codeStart > 0xFFFFFFFFll ||
            !GameData_RangeValid(static_cast<uint32_t>(codeStart), codeLength)) {
            GameData_SetLoadError("CODE: the code of entry %u (%u bytes) lies outside the file", i, codeLength);
            return false;
        }
    }
    g_LoadedGame.codeCount = count;
    g_LoadedGame.codeEntries = payload + 4;
    return true;
}

bool CODE_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    if (!CODE_ReadTable(payload, length, image)) return false;
    if (GeneralInfo_Get().newLayouts) return true;
    uint8_t* img = const_cast<uint8_t*>(GameData_Image());
    for (uint32_t i = 0; i < g_LoadedGame.codeCount; ++i) {
        uint32_t entry = GameData_U32(payload + 4 + 4 * i);
        uint32_t codeLength = GameData_U32(img + entry + 4);
        uint8_t* code = img + entry + 8;
        uint32_t at = 0;
        while (at + 4 <= codeLength) {
            uint32_t word = GameData_U32(code + at);
            GameData_PutU32(code + at, CODE_ConvertOldWord(word));
            at += 4;
            if ((word >> 24) & 0x40) at += OperandSize(word);
        }
    }
    return true;
}

bool FUNC_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    const bool newer = GeneralInfo_Get().newLayouts;
    uint32_t count = 0;
    uint32_t first = 0;
    if (newer) {
        if (!GameData_CheckCountedTable("FUNC", length, payload, 12, &count)) return false;
        first = 4;
    } else {
        count = length / 12;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = payload + first + 12 * i;
        const char* name = nullptr;
        if (!ReadName("FUNC", GameData_U32(e), &name)) return false;
        int32_t id = -1;
        if (!Code_Function_Find(name, &id)) {
            GameData_SetLoadError("Error on load\nUnable to find function %s\n", name);
            return false;
        }
        uint32_t occurrences = GameData_U32(e + 4);
        bool ok = PatchChain("FUNC", name, GameData_U32(e + 8), occurrences, newer ? 0 : 4,
                             [id](uint32_t old, int64_t* link) {
                                 *link = SignExtend(old, 32);
                                 return static_cast<uint32_t>(id);
                             });
        if (!ok) return false;
    }
    std::vector<CodeLocals>& locals = g_locals;
    locals.clear();
    if (!newer) return true;
    uint32_t at = first + 12 * count;
    if (length - at < 4) return true; // no locals table
    uint32_t tables = GameData_U32(payload + at);
    at += 4;
    for (uint32_t t = 0; t < tables; ++t) {
        if (length - at < 8) {
            GameData_SetLoadError("FUNC: the locals table ends early");
            return false;
        }
        uint32_t k = GameData_U32(payload + at);
        CodeLocals entry;
        if (!ReadName("FUNC", GameData_U32(payload + at + 4), &entry.codeName)) return false;
        at += 8;
        if (k > (length - at) / 8) {
            GameData_SetLoadError("FUNC: %u locals of %s do not fit in the chunk", k, entry.codeName);
            return false;
        }
        for (uint32_t j = 0; j < k; ++j) {
            const char* local = nullptr;
            if (!ReadName("FUNC", GameData_U32(payload + at + 4), &local)) return false;
            entry.names.push_back(local);
            at += 8;
        }
        locals.push_back(std::move(entry));
    }
    return true;
}

bool VARI_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    if (length < 32) {
        // Too small to hold a variable: the tables start empty.
        Code_Variable_Init(0, 0, 0);
        return true;
    }
    const bool scriptObjects = (GeneralInfo_Get().infoFlags & INFO_SCRIPT_OBJECTS) != 0;
    if (!GeneralInfo_Get().newLayouts) {
        for (uint32_t at = 0; at + 12 <= length; at += 12) {
            const uint8_t* e = payload + at;
            const char* name = nullptr;
            if (!ReadName("VARI", GameData_U32(e), &name)) return false;
            int32_t id = Code_Variable_ResolveName(name);
            bool ok = PatchChain("VARI", name, GameData_U32(e + 8), GameData_U32(e + 4), 4,
                                 [id](uint32_t old, int64_t* link) {
                                     *link = SignExtend(old & 0x1FFFFFFF, 29);
                                     return (old & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu);
                                 });
            if (!ok) return false;
        }
        return true;
    }
    int32_t globals = static_cast<int32_t>(GameData_U32(payload));
    int32_t instances = static_cast<int32_t>(GameData_U32(payload + 4));
    if (instances == 0) instances = 2;
    int32_t maxLocals = static_cast<int32_t>(GameData_U32(payload + 8));
    (void)maxLocals; // the interpreter sizes its locals from the code entries
    Code_Variable_Init(globals, instances, static_cast<int32_t>((length + 7) / 20));
    if (scriptObjects) Code_Variable_ResolveVariEntry("arguments", -1);
    for (uint32_t at = 12; at + 20 <= length; at += 20) {
        const uint8_t* e = payload + at;
        if (GameData_U32(e) == 0) break;
        const char* name = nullptr;
        if (!ReadName("VARI", GameData_U32(e), &name)) return false;
        int32_t kind = static_cast<int32_t>(GameData_U32(e + 4));
        int32_t id = static_cast<int32_t>(GameData_U32(e + 8));
        if (scriptObjects && std::strcmp(name, "arguments") == 0) {
            kind = -1;
            id = 10000000;
        } else if (id == -6) {
            kind = -6;
        }
        const int32_t resolved = Code_Variable_ResolveVariEntry(name, kind);
        // A file that does not know the runner's ids (id -1) takes the id the name has here: a built-in
        // variable's, or the user variable's.
        if (id == -1) id = resolved;
        bool ok =
            PatchChain("VARI", name, GameData_U32(e + 16), GameData_U32(e + 12), 4, [id](uint32_t old, int64_t* link) {
                *link = SignExtend(old & 0x0FFFFFFF, 28);
                return (old & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu);
            });
        if (!ok) return false;
    }
    return true;
}

bool TXTR_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("TXTR", length, payload, 4, &count)) return false;
    const bool threeWords = GeneralInfo_Get().majorToolVersion > 1;
    const uint32_t entrySize = threeWords ? 12 : 8;
    std::vector<LoadedGame::TextureEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off = GameData_U32(payload + 4 + 4 * i);
        if (!GameData_RangeValid(off, entrySize)) {
            GameData_SetLoadError("TXTR: entry %u points outside the file", i);
            return false;
        }
        const uint8_t* e = GameData_Image() + off;
        entries[i].flags = GameData_U32(e);
        entries[i].scaled = threeWords ? GameData_U32(e + 4) : 0;
        entries[i].dataOffset = GameData_U32(e + entrySize - 4);
        if (entries[i].dataOffset != 0 && !GameData_RangeValid(entries[i].dataOffset, 1)) {
            GameData_SetLoadError("TXTR: the image data of entry %u lies outside the file", i);
            return false;
        }
    }
    std::vector<int32_t> remap(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto& e = entries[i];
        if (TextureCreateRoutine create = GameData_TextureCreator(); create != nullptr && e.dataOffset != 0)
            remap[i] =
                create(GameData_Image() + e.dataOffset, GameData_ImageSize() - e.dataOffset, e.flags & 1, e.scaled);
        else
            remap[i] = static_cast<int32_t>(i);
    }
    g_LoadedGame.textures = std::move(entries);
    g_LoadedGame.pageTextures = remap;

    // Every texture-page record of TPAG names its page; it is rewritten to that page's texture index.
    const uint8_t* tpag = g_LoadedGame.tpag;
    if (tpag != nullptr) {
        uint32_t records = GameData_U32(tpag);
        uint8_t* img = const_cast<uint8_t*>(GameData_Image());
        for (uint32_t i = 0; i < records; ++i) {
            uint32_t off = GameData_U32(tpag + 4 + 4 * i); // checked by the TPAG reader
            uint8_t* field = img + off + 20;
            int16_t page = static_cast<int16_t>(field[0] | (field[1] << 8));
            if (page < 0 || static_cast<uint32_t>(page) >= count) {
                DiagnosticConsole.Output("what!!!!\n");
                continue;
            }
            uint16_t texture = static_cast<uint16_t>(remap[static_cast<uint32_t>(page)]);
            field[0] = static_cast<uint8_t>(texture);
            field[1] = static_cast<uint8_t>(texture >> 8);
        }
        // Scripts may hand these entries back as texture values; only registered ones are ever followed.
        TexturePageEntry_RegisterTable(tpag, GameData_Image(), GameData_ImageSize());
    }
    TextureGroup_RemapTextures(remap);
    return true;
}
