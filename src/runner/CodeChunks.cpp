// The readers of the code-related chunks: CODE (table and the opcode conversion of older code), FUNC and VARI
// (resolving names and patching the reference chains in the code) and TXTR (texture pages).
#include <algorithm>
#include <cstring>

#include "core/Console.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "graphics/TextureGroups.h"
#include "render/TexturePageEntry.h"
#include "runner/GameData.h"
#include "script/BuiltinFunctions.h"
#include "script/Interpreter.h"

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

// The words the reference chains of VARI and FUNC may patch: the operand of each instruction that names a
// variable (push.v, pushloc, pushglb, pushbltn, pop) or a function (call, push.i), in the code of every CODE
// entry as an instruction walk from the entry's first word reads it, by file offset. A chain that reaches any
// other word (a record, the CODE table, another chunk, an instruction word) would change bytes that are read
// later as something else, so it is refused; each operand is patched once, which also bounds every chain.
enum : uint8_t
{
    kNamesVariable = 1,
    kNamesFunction = 2,
    kPatched = 4,
};
struct ReferenceOperand
{
    uint32_t at;
    uint8_t flags;
};
std::vector<ReferenceOperand> g_operands; // sorted by offset
uint32_t g_variableOperands = 0;
uint32_t g_functionOperands = 0;

// What the operand of an instruction word (in the newer opcodes) names, if anything.
uint8_t OperandNames(uint32_t word)
{
    if (VM_InstructionSize(word) != 8) return 0;
    switch (VM_Opcode(word)) {
    case VM_OP_PUSH:
        if (VM_Type1(word) == VM_TYPE_VARIABLE) return kNamesVariable;
        return VM_Type1(word) == VM_TYPE_INT ? kNamesFunction : 0;
    case VM_OP_PUSH_LOCAL:
    case VM_OP_PUSH_GLOBAL:
    case VM_OP_PUSH_BUILTIN: return kNamesVariable;
    case VM_OP_POP: return VM_Type1(word) == VM_TYPE_IMMEDIATE ? 0 : kNamesVariable;
    case VM_OP_CALL: return VM_Type1(word) == VM_TYPE_INT ? kNamesFunction : 0;
    default: return 0;
    }
}

ReferenceOperand* FindOperand(int64_t at)
{
    if (at < 0 || at > 0xFFFFFFFFll) return nullptr;
    auto found = std::lower_bound(g_operands.begin(), g_operands.end(), static_cast<uint32_t>(at),
                                  [](const ReferenceOperand& r, uint32_t v) { return r.at < v; });
    if (found == g_operands.end() || found->at != at) return nullptr;
    return &*found;
}

// Follows a reference chain of `count` occurrences starting at `offset`; `wordAt` is the distance from the
// occurrence offset to the patched word, which must be an unpatched operand that names what `names` says.
// `patch` returns the new word and the link read from the old one.
template <typename Patch>
bool PatchChain(const char* tag, const char* name, uint32_t offset, uint32_t count, uint32_t wordAt, uint8_t names,
                Patch&& patch)
{
    const char* what = names == kNamesVariable ? "a variable" : "a function";
    if (count > (names == kNamesVariable ? g_variableOperands : g_functionOperands)) {
        GameData_SetLoadError("%s: %s claims %u references, more than the code has instructions that name %s", tag,
                              name, count, what);
        return false;
    }
    uint8_t* image = const_cast<uint8_t*>(GameData_Image());
    int64_t at = offset;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t wordOffset = at + wordAt;
        ReferenceOperand* operand = FindOperand(wordOffset);
        if (operand == nullptr || (operand->flags & names) == 0) {
            if (wordOffset < 0 || wordOffset > 0xFFFFFFFFll ||
                !GameData_RangeValid(static_cast<uint32_t>(wordOffset), 4))
                GameData_SetLoadError("%s: reference %u of %s points outside the file", tag, i, name);
            else
                GameData_SetLoadError("%s: reference %u of %s (file offset %lld) is not the operand of an "
                                      "instruction that names %s in the code",
                                      tag, i, name, static_cast<long long>(wordOffset), what);
            return false;
        }
        if ((operand->flags & kPatched) != 0) {
            GameData_SetLoadError("%s: reference %u of %s (file offset %lld) reaches an operand that is patched "
                                  "already",
                                  tag, i, name, static_cast<long long>(wordOffset));
            return false;
        }
        operand->flags |= kPatched;
        uint8_t* word = image + wordOffset;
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

bool CODE_Record(uint32_t index, CodeRecord* out)
{
    if (g_LoadedGame.codeEntries == nullptr || index >= g_LoadedGame.codeCount) {
        GameData_SetLoadError("CODE: there is no entry %u", index);
        return false;
    }
    const bool newer = GeneralInfo_Get().newLayouts;
    const uint32_t entry = GameData_U32(g_LoadedGame.codeEntries + 4 * index);
    if (!GameData_RangeValid(entry, newer ? 20 : 8)) {
        GameData_SetLoadError("CODE: entry %u points outside the file", index);
        return false;
    }
    const uint8_t* e = GameData_Image() + entry;
    const char* name = nullptr;
    if (!GameData_ReadString(GameData_U32(e), &name)) {
        GameData_SetLoadError("CODE: the name of entry %u points outside the file", index);
        return false;
    }
    const uint32_t codeLength = GameData_U32(e + 4);
    const int64_t codeStart = newer ? int64_t{entry} + 12 + SignExtend(GameData_U32(e + 12), 32) : int64_t{entry} + 8;
    if (codeStart < 0 || codeStart > 0xFFFFFFFFll ||
        !GameData_RangeValid(static_cast<uint32_t>(codeStart), codeLength)) {
        GameData_SetLoadError("CODE: the code of entry %u (%u bytes) lies outside the file", index, codeLength);
        return false;
    }
    out->name = name;
    out->recordAt = entry;
    out->codeAt = static_cast<uint32_t>(codeStart);
    out->length = codeLength;
    out->countsWord = newer ? GameData_U32(e + 8) : 0;
    out->parentOffset = newer ? static_cast<int32_t>(GameData_U32(e + 16)) : 0;
    return true;
}

bool CODE_ReadTable(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    g_LoadedGame.codeCount = 0;
    g_LoadedGame.codeEntries = nullptr;
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("CODE", length, payload, 4, &count)) return false;
    const uint8_t* image = GameData_Image();
    if (image == nullptr || payload < image || payload + length > image + GameData_ImageSize()) {
        GameData_SetLoadError("CODE: the chunk lies outside the file");
        return false;
    }
    // The records and their code lie in this chunk, after its offset table, and no entry's code covers a record:
    // the reference chains patch words of the code, which must not be the table, a record or another chunk.
    const uint64_t begin = static_cast<uint64_t>(payload - image) + 4 + uint64_t{4} * count;
    const uint64_t end = static_cast<uint64_t>(payload - image) + length;
    const uint32_t recordSize = GeneralInfo_Get().newLayouts ? 20 : 8;
    g_LoadedGame.codeCount = count;
    g_LoadedGame.codeEntries = payload + 4;
    std::vector<CodeRecord> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!CODE_Record(i, &records[i])) return false;
        const CodeRecord& r = records[i];
        if (r.recordAt < begin || r.recordAt + uint64_t{recordSize} > end) {
            GameData_SetLoadError("CODE: entry %u lies outside the CODE chunk's records", i);
            return false;
        }
        if (r.length != 0 && (r.codeAt < begin || r.codeAt + uint64_t{r.length} > end)) {
            GameData_SetLoadError("CODE: the code of entry %u (%u bytes) lies outside the CODE chunk", i, r.length);
            return false;
        }
    }
    std::vector<uint32_t> starts;
    starts.reserve(count);
    for (const CodeRecord& r : records)
        starts.push_back(r.recordAt);
    std::sort(starts.begin(), starts.end());
    for (uint32_t i = 0; i < count; ++i) {
        const CodeRecord& r = records[i];
        if (r.length == 0) continue;
        // The first record that ends after the code starts must start at or after the code's end.
        const uint32_t from = r.codeAt < recordSize ? 0 : r.codeAt - recordSize + 1;
        auto first = std::lower_bound(starts.begin(), starts.end(), from);
        if (first != starts.end() && *first < uint64_t{r.codeAt} + r.length) {
            GameData_SetLoadError("CODE: the code of entry %u covers the record at file offset %u", i, *first);
            return false;
        }
    }
    return true;
}

void CODE_MapReferenceOperands()
{
    g_operands.clear();
    g_variableOperands = 0;
    g_functionOperands = 0;
    if (g_LoadedGame.codeEntries == nullptr) return;
    const bool newer = GeneralInfo_Get().newLayouts;
    const uint8_t* image = GameData_Image();
    for (uint32_t i = 0; i < g_LoadedGame.codeCount; ++i) {
        CodeRecord r;
        if (!CODE_Record(i, &r)) return; // checked by CODE_ReadTable
        const uint8_t* code = image + r.codeAt;
        for (uint32_t at = 0; at + 4 <= r.length;) {
            const uint32_t raw = GameData_U32(code + at);
            const uint32_t word = newer ? raw : CODE_ConvertOldWord(raw);
            const uint32_t size = static_cast<uint32_t>(VM_InstructionSize(word));
            if (size > r.length - at) break;
            if (const uint8_t names = OperandNames(word); names != 0) g_operands.push_back({r.codeAt + at + 4, names});
            at += size;
        }
    }
    // Entries that share code (a parent's and its children's) name the same operands.
    std::sort(g_operands.begin(), g_operands.end(),
              [](const ReferenceOperand& a, const ReferenceOperand& b) { return a.at < b.at; });
    size_t kept = 0;
    for (size_t k = 0; k < g_operands.size(); ++k) {
        if (kept > 0 && g_operands[kept - 1].at == g_operands[k].at)
            g_operands[kept - 1].flags |= g_operands[k].flags;
        else
            g_operands[kept++] = g_operands[k];
    }
    g_operands.resize(kept);
    for (const ReferenceOperand& r : g_operands) {
        g_variableOperands += (r.flags & kNamesVariable) != 0;
        g_functionOperands += (r.flags & kNamesFunction) != 0;
    }
}

bool CODE_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    if (!CODE_ReadTable(payload, length, image)) return false;
    if (GeneralInfo_Get().newLayouts) return true;
    uint8_t* img = const_cast<uint8_t*>(GameData_Image());
    for (uint32_t i = 0; i < g_LoadedGame.codeCount; ++i) {
        CodeRecord r;
        if (!CODE_Record(i, &r)) return false;
        uint8_t* code = img + r.codeAt;
        uint32_t at = 0;
        while (at + 4 <= r.length) {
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
        bool ok = PatchChain("FUNC", name, GameData_U32(e + 8), occurrences, newer ? 0 : 4, kNamesFunction,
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
            bool ok = PatchChain("VARI", name, GameData_U32(e + 8), GameData_U32(e + 4), 4, kNamesVariable,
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
        bool ok = PatchChain("VARI", name, GameData_U32(e + 16), GameData_U32(e + 12), 4, kNamesVariable,
                             [id](uint32_t old, int64_t* link) {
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
