/*
 * Translates between variable names and ids in both directions. User names sit in a map for the
 * forward lookup and in a list, indexed by id minus 100000, for the reverse one, while built-in
 * names are answered through two installed function pointers. Ids arrive either fixed, through
 * Code_Variable_AddName, or on demand from Code_Variable_GetId, and both fill the same tables.
 */
#include "script/VariableNames.h"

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
    BuiltInVariableNames builtIns;
};

NameTables& Tables()
{
    static NameTables* tables = new NameTables();
    return *tables;
}

}  // namespace

void Code_Variable_Init(int32_t, int32_t, int32_t)
{
    NameTables& t = Tables();
    // The installed built-in lookups survive this reset; only user names are dropped.
    t.globals.clear();
    t.list.clear();
    t.map = std::unordered_map<std::string, int32_t>(128);
}

void Code_Variable_SetBuiltInNames(const BuiltInVariableNames& names)
{
    Tables().builtIns = names;
}

int32_t Code_Variable_GetId(const char* name)
{
    NameTables& t = Tables();
    auto it = t.map.find(name);
    if (it != t.map.end()) return it->second;
    // The map is asked first, so a user name entered there hides a built-in of the same name.
    if (t.builtIns.find != nullptr) {
        int32_t index = t.builtIns.find(name);
        if (index >= 0) return index;
    }
    // New ids follow the highest listed position: after AddName with id 100005 the list holds six
    // entries, so the next new name gets 100006.
    int32_t position = static_cast<int32_t>(t.list.size());
    t.list.emplace_back(name);
    int32_t id = VARIABLE_ID_USER_BASE + position;
    t.map.emplace(name, id);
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
    auto it = t.map.find(name);
    return it == t.map.end() ? -1 : it->second;
}

int32_t Code_Variable_Find(const char*, const char* name)
{
    return Code_Variable_LookUp(name);
}

void Code_Variable_AddName(const char* name, int32_t id)
{
    NameTables& t = Tables();
    t.map[name] = id;
    if (id >= VARIABLE_ID_USER_BASE) {
        size_t position = static_cast<size_t>(id - VARIABLE_ID_USER_BASE);
        if (position >= t.list.size()) t.list.resize(position + 1);
        // The first name listed for an id stays its reverse name. Positions skipped by the resize
        // stay empty and read as unknown.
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
    if (position < t.list.size() && !t.list[position].empty()) return t.list[position].c_str();
    return "<unknown variable>";
}

void Code_Variable_Free()
{
}
