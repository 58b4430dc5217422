/*
 * Keeps the built-in variables in a fixed array whose slot number is the variable's id, with a map
 * from name to id beside it. Registration appends entries, lookups by name go through the map, and
 * an entry's routines are reached by id. An entry registered without a getter receives one that
 * raises an error until Variable_BuiltIn_Provide installs another. Variable_BuiltIn_Reset has to
 * come before registration, because it starts an empty map and does not enter existing entries in
 * it again.
 */
#include "core/BuiltinVariables.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/VariableNames.h"
#include "core/WindowMessages.h"

namespace {

BuiltinVariableDef g_table[BUILTIN_VARIABLE_CAPACITY];
int32_t g_count = 0;
int32_t g_instanceCount = 0;
// Keys view the table's own copies of the names, so lookups compare the text, not only a hash.
std::unordered_map<std::string_view, int32_t>* g_names = nullptr;
void ShowMessage(const char* text)
{
    if (!WindowMessages_ShowBox(text)) DiagnosticConsole.Output("%s\n", text);
}

int32_t FindForNames(const char* name)
{
    return Variable_BuiltIn_Find(name);
}

// Answers null for an id outside the table, so a caller can tell a missing id from a name;
// Variable_BuiltIn_Name gives a placeholder text instead.
const char* NameForNames(int32_t index)
{
    return (index >= 0 && index < g_count) ? g_table[index].name : nullptr;
}

} // namespace

int32_t g_CurrentBuiltinVariable = -1;

void Variable_BuiltIn_Reset()
{
    delete g_names;
    g_names = new std::unordered_map<std::string_view, int32_t>(128);
    for (int32_t i = 0; i < BUILTIN_VARIABLE_CAPACITY; ++i) {
        if (i >= g_count) {
            MM_FREE(g_table[i].name);
            g_table[i] = BuiltinVariableDef{};
        }
    }
    // Entries below the count keep their names until a release: a second Init without Variable_FreeBuiltIns
    // would register past them, as the table count is only reset by the release.
    Code_Variable_SetBuiltInNames(BuiltInVariableNames{FindForNames, NameForNames});
}

// A repeated name still takes a new slot, and the map then leads to the later id.
void Variable_BuiltIn_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int32_t)
{
    if (g_count >= BUILTIN_VARIABLE_CAPACITY) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (g_names == nullptr) g_names = new std::unordered_map<std::string_view, int32_t>(128);
    BuiltinVariableDef& entry = g_table[g_count];
    if (entry.name != nullptr) {
        MM_FREE(entry.name);
        entry.name = nullptr;
    }
    size_t length = std::strlen(name);
    // The copy includes the terminating zero. The map key views this memory, so it has to stay
    // allocated while the key is in use.
    entry.name = static_cast<char*>(MM_ALLOC(length + 1, false));
    std::memcpy(entry.name, name, length + 1);
    // Replacing a null getter lets callers invoke a registered entry's getter without a test; a
    // null setter is kept and means read-only.
    entry.getter = getter != nullptr ? getter : Variable_BuiltIn_Unavailable;
    entry.setter = setter;
    entry.settable = setter != nullptr;
    (*g_names)[std::string_view(entry.name, length)] = g_count;
    ++g_count;
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    if (g_names == nullptr || name == nullptr) return -1;
    auto it = g_names->find(std::string_view(name));
    return it == g_names->end() ? -1 : it->second;
}

const char* Variable_BuiltIn_Name(int32_t index)
{
    return (index >= 0 && index < g_count) ? g_table[index].name : "<unknown built-in variable>";
}

const BuiltinVariableDef* Variable_BuiltIn_Entry(int32_t index)
{
    return (index >= 0 && index < g_count) ? &g_table[index] : nullptr;
}

int32_t Variable_BuiltIn_Count()
{
    return g_count;
}

int32_t Variable_BuiltIn_InstanceCount()
{
    return g_instanceCount;
}

void Variable_BuiltIn_SetInstanceCount(int32_t count)
{
    g_instanceCount = count;
}

void Variable_FreeBuiltIns()
{
    for (BuiltinVariableDef& entry : g_table) {
        MM_FREE(entry.name);
        entry = BuiltinVariableDef{};
    }
    g_count = 0;
    g_instanceCount = 0;
    if (g_names != nullptr) g_names->clear();
}

// A null getter is refused, while a null setter is accepted and makes the variable read-only even
// if it was settable before.
bool Variable_BuiltIn_Provide(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter)
{
    int32_t index = Variable_BuiltIn_Find(name);
    if (index < 0 || getter == nullptr) return false;
    g_table[index].getter = getter;
    g_table[index].setter = setter;
    g_table[index].settable = setter != nullptr;
    return true;
}

// The name comes from g_CurrentBuiltinVariable, which must be set before the call; at -1 the
// message shows the placeholder name.
bool Variable_BuiltIn_Unavailable(CInstance*, int32_t, RValue*)
{
    VM_ThrowError("built-in variable %s is not available", Variable_BuiltIn_Name(g_CurrentBuiltinVariable));
    return false;
}

bool Variable_BuiltIn_UnavailableSet(CInstance*, int32_t, const RValue*)
{
    VM_ThrowError("built-in variable %s is not available", Variable_BuiltIn_Name(g_CurrentBuiltinVariable));
    return false;
}
