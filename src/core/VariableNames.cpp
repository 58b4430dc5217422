#include "core/VariableNames.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <deque>

namespace {

struct NameTables {
    std::unordered_map<std::string, int32_t> map;  // user-variable name -> id
    // Deques keep every name in place as they grow, so texts handed out by GetName stay valid.
    std::deque<std::string> list;  // id - 100000 -> name
    std::deque<std::string> globals;
    std::deque<std::string> compiled;  // id - 100000 -> name, for the compiled game's symbols
    BuiltInVariableNames builtIns;
    bool newerFormat = true;
};

// Recent look-ups by the address of the name asked for (native code mostly passes the same literals again and
// again), each checked against its own copy of the text and the map's version: a hit skips building a string key
// and hashing it, and a name whose text or id may have changed is looked up again.
struct RecentName {
    const char* key = nullptr;
    uint32_t version = 0;
    int32_t id = -1;
    char text[28] = {};
};
constexpr size_t kRecentNames = 256;
// One table for Code_Variable_GetId, one for Code_Variable_LookUp (which creates nothing and may answer -1).
RecentName g_recentIds[kRecentNames];
RecentName g_recentLookUps[kRecentNames];

RecentName& RecentSlot(RecentName* table, const char* name)
{
    const auto address = reinterpret_cast<uintptr_t>(name);
    return table[((address >> 3) ^ (address >> 11)) & (kRecentNames - 1)];
}

NameTables& Tables()
{
    static NameTables* tables = new NameTables();
    return *tables;
}

}  // namespace

// Raised whenever the user-variable name map (or the built-in names) change.
uint32_t g_codeVariableNamesVersion = 0;

void Code_Variable_Init(int32_t, int32_t, int32_t)
{
    NameTables& t = Tables();
    t.globals.clear();
    t.list.clear();
    t.compiled.clear();
    t.map = std::unordered_map<std::string, int32_t>(128);
    ++g_codeVariableNamesVersion;
}

void Code_Variable_SetBuiltInNames(const BuiltInVariableNames& names)
{
    Tables().builtIns = names;
    ++g_codeVariableNamesVersion;
}

namespace {

bool Recalled(RecentName* table, const char* name, int32_t* id)
{
    const RecentName& recent = RecentSlot(table, name);
    if (recent.key != name || recent.version != g_codeVariableNamesVersion || std::strcmp(recent.text, name) != 0)
        return false;
    *id = recent.id;
    return true;
}

int32_t Remembered(RecentName* table, const char* name, int32_t id)
{
    const size_t length = std::strlen(name);
    if (length < sizeof(RecentName::text)) {
        RecentName& slot = RecentSlot(table, name);
        slot.key = name;
        slot.version = g_codeVariableNamesVersion;
        slot.id = id;
        std::memcpy(slot.text, name, length + 1);
    }
    return id;
}

} // namespace

int32_t Code_Variable_GetId(const char* name)
{
    NameTables& t = Tables();
    int32_t known = -1;
    if (Recalled(g_recentIds, name, &known)) return known;
    auto it = t.map.find(name);
    if (it != t.map.end()) return Remembered(g_recentIds, name, it->second);
    if (t.builtIns.find != nullptr) {
        int32_t index = t.builtIns.find(name);
        if (index >= 0) return Remembered(g_recentIds, name, index);
    }
    // One past the highest id either list uses: ids handed out at binding and at run time never meet.
    int32_t position = static_cast<int32_t>(t.list.size() > t.compiled.size() ? t.list.size() : t.compiled.size());
    t.list.resize(static_cast<size_t>(position));
    t.list.emplace_back(name);
    int32_t id = VARIABLE_ID_USER_BASE + position;
    t.map.emplace(name, id);
    ++g_codeVariableNamesVersion;
    return id;
}

int32_t Code_Variable_FindBuiltIn(const char* name)
{
    const BuiltInVariableNames& b = Tables().builtIns;
    return b.find != nullptr ? b.find(name) : -1;
}

int32_t Code_Variable_LookUp(const char* name)
{
    NameTables& t = Tables();
    int32_t known = -1;
    if (Recalled(g_recentLookUps, name, &known)) return known;
    auto it = t.map.find(name);
    return Remembered(g_recentLookUps, name, it == t.map.end() ? -1 : it->second);
}

int32_t Code_Variable_Find(const char*, const char* name)
{
    return Code_Variable_LookUp(name);
}

void Code_Variable_AddName(const char* name, int32_t id)
{
    NameTables& t = Tables();
    t.map[name] = id;
    ++g_codeVariableNamesVersion;
    if (id >= VARIABLE_ID_USER_BASE) {
        size_t position = static_cast<size_t>(id - VARIABLE_ID_USER_BASE);
        if (position >= t.list.size()) t.list.resize(position + 1);
        if (t.list[position].empty()) t.list[position] = name;
    }
}

const char* Code_Variable_GetName(const char*, int32_t, int32_t id)
{
    NameTables& t = Tables();
    if (id < VARIABLE_ID_USER_BASE) {
        const char* name = (id >= 0 && t.builtIns.nameOf != nullptr) ? t.builtIns.nameOf(id) : nullptr;
        return name != nullptr ? name : "<unknown variable>";
    }
    size_t position = static_cast<size_t>(id - VARIABLE_ID_USER_BASE);
    const std::deque<std::string>& first = t.newerFormat ? t.list : t.compiled;
    const std::deque<std::string>& second = t.newerFormat ? t.compiled : t.list;
    if (position < first.size() && !first[position].empty()) return first[position].c_str();
    if (position < second.size() && !second[position].empty()) return second[position].c_str();
    return "<unknown variable>";
}

void Code_Variable_Free()
{
}

uint32_t Code_Variable_NamesVersion()
{
    return g_codeVariableNamesVersion;
}

int32_t Code_Variable_GetIdCachedMiss(VariableIdCache& cache, const char* name)
{
    const int32_t id = Code_Variable_GetId(name);
    // A name seen for the first time changes the version: the cache takes the one that holds the name.
    cache.version = g_codeVariableNamesVersion;
    cache.id = id;
    cache.filled = true;
    return id;
}

int32_t Code_Variable_FindCached(VariableIdCache& cache, const char* name)
{
    const uint32_t version = g_codeVariableNamesVersion;
    if (cache.filled && cache.version == version) return cache.id;
    cache.id = Code_Variable_LookUp(name);
    cache.version = version;
    cache.filled = true;
    return cache.id;
}

void Code_Variable_AddGlobalName(const char* name)
{
    NameTables& t = Tables();
    size_t position = 0;
    while (position < t.globals.size() && !t.globals[position].empty()) ++position;
    if (position == t.globals.size()) t.globals.emplace_back();
    t.globals[position] = name;
    // A global's id is 100000 + its position: the user list and the map hold it there too, so no other name is
    // ever given that id.
    Code_Variable_AddName(name, VARIABLE_ID_USER_BASE + static_cast<int32_t>(position));
}

int32_t Code_Variable_UserIdEnd()
{
    const NameTables& t = Tables();
    const size_t used = std::max({t.list.size(), t.compiled.size(), t.globals.size()});
    return VARIABLE_ID_USER_BASE + static_cast<int32_t>(used);
}

int32_t Code_Variable_GlobalNameCount()
{
    return static_cast<int32_t>(Tables().globals.size());
}

void Code_Variable_InitCompiledList(int32_t count)
{
    NameTables& t = Tables();
    t.compiled.clear();
    t.compiled.resize(static_cast<size_t>(count > 0 ? count : 0));
}

int32_t Code_Variable_CompiledCount()
{
    return static_cast<int32_t>(Tables().compiled.size());
}

void Code_Variable_SetFixed(const char* name, int32_t id)
{
    if (name == nullptr || id < VARIABLE_ID_USER_BASE) return;
    NameTables& t = Tables();
    size_t position = static_cast<size_t>(id - VARIABLE_ID_USER_BASE);
    if (position >= t.compiled.size()) t.compiled.resize(position + 1);
    t.compiled[position] = name;
    Code_Variable_AddName(name, id);
    if (t.list[position].empty()) t.list[position] = name;
}

int32_t Code_Variable_ResolveName(const char* name)
{
    NameTables& t = Tables();
    int32_t builtIn = Code_Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    for (size_t i = 0; i < t.compiled.size(); ++i)
        if (t.compiled[i] == name) return VARIABLE_ID_USER_BASE + static_cast<int32_t>(i);
    auto it = t.map.find(name);
    if (it != t.map.end()) return it->second;
    int32_t id = Code_Variable_GetId(name);
    size_t position = static_cast<size_t>(id - VARIABLE_ID_USER_BASE);
    if (position >= t.compiled.size()) t.compiled.resize(position + 1);
    t.compiled[position] = name;
    return id;
}

int32_t Code_Variable_ResolveVariEntry(const char* name, int32_t)
{
    NameTables& t = Tables();
    for (size_t i = 0; i < t.globals.size(); ++i)
        if (t.globals[i] == name) return VARIABLE_ID_USER_BASE + static_cast<int32_t>(i);
    auto it = t.map.find(name);
    if (it != t.map.end() && it->second >= 0) return it->second;
    int32_t builtIn = Code_Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    return Code_Variable_GetId(name);
}

int32_t Code_Variable_FindForKind(const char* name, int32_t kind)
{
    int32_t builtIn = Code_Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return Code_Variable_LookUp(name);
    return -1;
}

void Code_Variable_SetNewerFormat(bool newer)
{
    Tables().newerFormat = newer;
}
