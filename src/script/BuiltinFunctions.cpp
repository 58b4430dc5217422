#include "script/BuiltinFunctions.h"

#include "platform/SeamRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "script/Scripts.h"

namespace {

BuiltinFunctionDef* g_table = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
ExtensionFunctionFinder g_extensionFinder = nullptr;
SEAM_REGISTER(g_extensionFinder);
// The table's index by name: the first entry of each name (the one a search from the start would meet), under the
// name as the entry stores it (cut to BUILTIN_NAME_CAPACITY - 1 bytes). Binding a game looks up every script and
// built-in name it calls, thousands of times over a table of thousands.
std::unordered_map<std::string, int32_t>& IndexByName()
{
    static std::unordered_map<std::string, int32_t> index;
    return index;
}

std::string StoredBuiltinName(const char* name)
{
    return std::string(name, strnlen(name, BUILTIN_NAME_CAPACITY - 1));
}

// Makes the entry current for the call and restores the previous one on every exit. The current built-in is its
// name, the first field of the entry, so one global names both the built-in and the text the fetchers report.
class CurrentBuiltinScope
{
public:
    explicit CurrentBuiltinScope(const BuiltinFunctionDef* entry) : m_previousName(g_CurrentBuiltinName)
    {
        g_CurrentBuiltinName = entry->name;
    }
    ~CurrentBuiltinScope() { g_CurrentBuiltinName = m_previousName; }
    CurrentBuiltinScope(const CurrentBuiltinScope&) = delete;
    CurrentBuiltinScope& operator=(const CurrentBuiltinScope&) = delete;

private:
    const char* m_previousName;
};

// Which entries report too few arguments with a text of their own (by table index).
std::vector<uint8_t>& OwnCountTexts()
{
    static std::vector<uint8_t> marks;
    return marks;
}

// Checks the index and the argument count; null when the call cannot go straight to the routine (CallRefused
// then deals with it).
inline const BuiltinFunctionDef* CheckedEntry(int32_t index, int32_t argc)
{
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(g_count)) {
        const BuiltinFunctionDef* entry = &g_table[index];
        if (argc >= entry->argumentCount && argc >= 0) return entry;
    }
    return nullptr;
}

inline void ResetResult(RValue* result)
{
    RValue_Free(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = KIND_UNDEFINED;
}

} // namespace

void Code_Function_Add(const char* name, BuiltinRoutine routine, int32_t argumentCount, int32_t)
{
    if (g_count >= g_capacity) {
        int32_t capacity = g_capacity + BUILTIN_FUNCTION_GROWTH;
        auto* grown = static_cast<BuiltinFunctionDef*>(
            MM_REALLOC(g_table, sizeof(BuiltinFunctionDef) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return;
        g_table = grown;
        g_capacity = capacity;
    }
    BuiltinFunctionDef& entry = g_table[g_count];
    std::memset(entry.name, 0, sizeof(entry.name));
    if (name != nullptr) std::strncpy(entry.name, name, sizeof(entry.name) - 1);
    entry.routine = routine;
    entry.argumentCount = argumentCount;
    entry.reserved = -1;
    IndexByName().emplace(entry.name, g_count);
    OwnCountTexts().resize(static_cast<size_t>(g_count) + 1, 0);
    OwnCountTexts()[static_cast<size_t>(g_count)] = 0;
    ++g_count;
}

void Code_Function_AddTable(const BuiltinTableEntry* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const int32_t before = g_count;
        Code_Function_Add(table[i].name, table[i].routine, table[i].argumentCount, table[i].flag);
        if (table[i].ownCountText && g_count > before) Code_Function_SetOwnCountText(before);
    }
}

void Code_Function_SetOwnCountText(int32_t index, bool own)
{
    if (index >= 0 && index < g_count) OwnCountTexts()[static_cast<size_t>(index)] = own ? 1 : 0;
}

void Code_Function_ReplaceRow(const BuiltinTableEntry& row)
{
    if (row.name == nullptr) return;
    auto it = IndexByName().find(StoredBuiltinName(row.name));
    if (it == IndexByName().end()) return;
    g_table[it->second].routine = row.routine;
    Code_Function_SetOwnCountText(it->second, row.ownCountText);
}

bool Code_Function_HasOwnCountText(int32_t index)
{
    return index >= 0 && index < g_count && OwnCountTexts()[static_cast<size_t>(index)] != 0;
}

void Code_Function_Replace(const char* name, BuiltinRoutine routine)
{
    if (name == nullptr) return;
    auto it = IndexByName().find(StoredBuiltinName(name));
    if (it != IndexByName().end()) g_table[it->second].routine = routine;
}

bool Code_Function_Find(const char* name, int32_t* id)
{
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    int32_t script = Script_FindByName(name);
    if (script >= 0) {
        *id = FUNCTION_ID_SCRIPT_BASE + script;
        return true;
    }
    if (g_extensionFinder != nullptr) {
        int32_t extension = g_extensionFinder(name);
        if (extension >= 0) {
            *id = FUNCTION_ID_EXTENSION_BASE + extension;
            return true;
        }
    }
    // A name too long for the field was stored cut to its first 63 bytes; it is found by those.
    auto it = IndexByName().find(StoredBuiltinName(name));
    if (it == IndexByName().end()) return false;
    *id = it->second;
    return true;
}

void Code_Function_Get(int32_t index, const char** name, BuiltinRoutine* routine, int32_t* argumentCount)
{
    if (index < 0 || index >= g_count) return;
    if (name != nullptr) *name = g_table[index].name;
    if (routine != nullptr) *routine = g_table[index].routine;
    if (argumentCount != nullptr) *argumentCount = g_table[index].argumentCount;
}

const BuiltinFunctionDef* Code_Function_Current()
{
    // The name set by a call through the table lies inside an entry; a name set elsewhere (a test's, or none)
    // names no entry.
    const auto name = reinterpret_cast<uintptr_t>(g_CurrentBuiltinName);
    const auto first = reinterpret_cast<uintptr_t>(g_table);
    if (g_table == nullptr || name < first) return nullptr;
    const uintptr_t offset = name - first;
    if (offset % sizeof(BuiltinFunctionDef) != offsetof(BuiltinFunctionDef, name)) return nullptr;
    const uintptr_t index = offset / sizeof(BuiltinFunctionDef);
    return index < static_cast<uintptr_t>(g_count) ? &g_table[index] : nullptr;
}

const BuiltinFunctionDef* Code_Function_Entry(int32_t index)
{
    return (index >= 0 && index < g_count) ? &g_table[index] : nullptr;
}

int32_t Code_Function_Count()
{
    return g_count;
}

int32_t Code_Function_Capacity()
{
    return g_capacity;
}

void Code_Function_Free()
{
    MM_FREE(g_table);
    g_table = nullptr;
    g_count = 0;
    g_capacity = 0;
    IndexByName().clear();
    OwnCountTexts().clear();
}

void Code_Function_SetExtensionFinder(ExtensionFunctionFinder finder)
{
    g_extensionFinder = finder;
}

namespace {

// Word by word: arguments are usually written just before the call one word at a time, and a whole-value load of
// them would wait for those stores to land. Bitwise copies: the routine must not free them, the caller keeps
// ownership.
inline void CopyBuiltinArgument(RValue* copy, const RValue* arg)
{
    copy->v64 = arg->v64;
    copy->flags = arg->flags;
    copy->kind = arg->kind;
}
inline void CopyBuiltinArguments(RValue* copies, int32_t argc, RValue* const* args)
{
    for (int32_t i = 0; i < argc; ++i)
        CopyBuiltinArgument(&copies[i], args[i]);
}
// The same for the stack copies: most built-ins take a handful of arguments, copied straight, without a loop.
inline void CopyFewBuiltinArguments(RValue* copies, int32_t argc, RValue* const* args)
{
    switch (argc) {
    default: CopyBuiltinArguments(copies + 8, argc - 8, args + 8); [[fallthrough]];
    case 8: CopyBuiltinArgument(&copies[7], args[7]); [[fallthrough]];
    case 7: CopyBuiltinArgument(&copies[6], args[6]); [[fallthrough]];
    case 6: CopyBuiltinArgument(&copies[5], args[5]); [[fallthrough]];
    case 5: CopyBuiltinArgument(&copies[4], args[4]); [[fallthrough]];
    case 4: CopyBuiltinArgument(&copies[3], args[3]); [[fallthrough]];
    case 3: CopyBuiltinArgument(&copies[2], args[2]); [[fallthrough]];
    case 2: CopyBuiltinArgument(&copies[1], args[1]); [[fallthrough]];
    case 1: CopyBuiltinArgument(&copies[0], args[0]); [[fallthrough]];
    case 0: break;
    }
}

// A built-in whose allocation failed (a block the memory manager could not give, or a container asked for more
// than it can hold) raises a run-time error naming it, which a script may catch; the game goes on.
[[gnu::noinline, gnu::cold]] void RaiseAllocationFailed(const BuiltinFunctionDef* entry)
{
    VM_ThrowError("%s :: Memory allocation failed", entry->name);
}

// The routine, with an allocation failure turned into the run-time error above. The handler costs nothing on
// the way through.
inline void RunRoutine(const BuiltinFunctionDef* entry, RValue* result, CInstance* self, CInstance* other,
                       int32_t argc, RValue* args)
{
    try {
        entry->routine(*result, self, other, argc, args);
    } catch (const std::bad_alloc&) {
        RaiseAllocationFailed(entry);
    } catch (const std::length_error&) {
        RaiseAllocationFailed(entry);
    }
}

// A call with more arguments than the stack copies hold: the copies go in a memory-manager block.
[[gnu::noinline]] RValue* CallBuiltinWithHeapCopies(const BuiltinFunctionDef* entry, CInstance* self,
                                                   CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    struct HeapCopies
    {
        RValue* block;
        ~HeapCopies() { MM_FREE(block); }
    } copies{static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<size_t>(argc), false))};
    CopyBuiltinArguments(copies.block, argc, args);
    ResetResult(result);
    CurrentBuiltinScope current(entry);
    RunRoutine(entry, result, self, other, argc, copies.block);
    return result;
}

constexpr int32_t kBuiltinArgumentsOnStack = 32;

// A call CheckedEntry did not let through, its arguments in `pointers` or in `array`. An unknown index and a
// negative count raise their errors, and so do too few arguments, as "<name>() - wrong number of arguments",
// unless the built-in reports that with its own text: it then runs with the caller's count, over a copy of the
// arguments that is filled up to the registered count with undefined values, so that it reads nothing that was
// not passed.
[[gnu::noinline, gnu::cold]] RValue* CallRefused(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                                int32_t index, RValue* const* pointers, const RValue* array)
{
    if (index < 0 || index >= g_count) {
        VM_ThrowError("unknown function (index %d)", index);
        return result;
    }
    const BuiltinFunctionDef* entry = &g_table[index];
    if (argc < 0 || OwnCountTexts()[static_cast<size_t>(index)] == 0) {
        VM_ThrowError("%s() - wrong number of arguments", entry->name);
        return result;
    }
    const size_t slots = static_cast<size_t>(entry->argumentCount);
    struct Filled
    {
        RValue* block;
        ~Filled() { MM_FREE(block); }
    } filled{static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * slots, false))};
    if (filled.block == nullptr) {
        RaiseAllocationFailed(entry);
        return result;
    }
    if (pointers != nullptr) CopyBuiltinArguments(filled.block, argc, pointers);
    for (int32_t i = 0; i < argc && pointers == nullptr; ++i)
        CopyBuiltinArgument(&filled.block[i], &array[i]); // bitwise: the caller keeps ownership
    for (size_t i = static_cast<size_t>(argc); i < slots; ++i) {
        filled.block[i].v64 = 0;
        filled.block[i].flags = 0;
        filled.block[i].kind = KIND_UNDEFINED;
    }
    ResetResult(result);
    CurrentBuiltinScope current(entry);
    RunRoutine(entry, result, self, other, argc, filled.block);
    return result;
}

} // namespace

namespace {

// Every call the usual path below does not take: an unknown index, too few arguments, more arguments than the stack
// copies hold, or a result that holds something to give back first.
[[gnu::noinline]] RValue* CallBuiltinChecked(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                             int32_t index, RValue** args)
{
    const BuiltinFunctionDef* entry = CheckedEntry(index, argc);
    if (entry == nullptr) return CallRefused(self, other, result, argc, index, args, nullptr);
    if (argc > kBuiltinArgumentsOnStack) return CallBuiltinWithHeapCopies(entry, self, other, result, argc, args);
    RValue copies[kBuiltinArgumentsOnStack];
    CopyBuiltinArguments(copies, argc, args);
    ResetResult(result);
    CurrentBuiltinScope current(entry);
    RunRoutine(entry, result, self, other, argc, copies);
    return result;
}

} // namespace

RValue* VM_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index, RValue** args)
{
    // The usual call: a known built-in given at least the arguments it takes and no more than the stack copies
    // hold, into a result that holds nothing to give back. Nothing here calls out before the routine, so the
    // caller's values stay in their registers.
    const uint32_t resultKind = result->kind & RVALUE_KIND_MASK;
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(g_count) &&
        static_cast<uint32_t>(argc) <= static_cast<uint32_t>(kBuiltinArgumentsOnStack) &&
        resultKind - KIND_STRING > KIND_PTR - KIND_STRING) [[likely]] {
        const BuiltinFunctionDef* entry = &g_table[index];
        if (argc >= entry->argumentCount) [[likely]] {
            RValue copies[kBuiltinArgumentsOnStack];
            CopyFewBuiltinArguments(copies, argc, args);
            result->v64 = 0;
            result->flags = 0;
            result->kind = KIND_UNDEFINED;
            CurrentBuiltinScope current(entry);
            RunRoutine(entry, result, self, other, argc, copies);
            return result;
        }
    }
    return CallBuiltinChecked(self, other, result, argc, index, args);
}

RValue* VM_CallBuiltinArray(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                            RValue* args)
{
    const BuiltinFunctionDef* entry = CheckedEntry(index, argc);
    if (entry == nullptr) return CallRefused(self, other, result, argc, index, nullptr, args);
    ResetResult(result);
    CurrentBuiltinScope current(entry);
    RunRoutine(entry, result, self, other, argc, args);
    return result;
}
