#include "io/IniBuiltins.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "io/IniFile.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinFunctions.h"
#include "script/RunTimeError.h"

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
#define UNUSED_ARGS (void)result, (void)argc, (void)args

std::unique_ptr<IniFile> g_current;
std::string g_closedText;

IniFile* Current(const char* message)
{
    if (!g_current) VM_ThrowError("%s", message);
    return g_current.get();
}

constexpr const char* kRead = "Trying to read from undefined INI file";
constexpr const char* kWrite = "Trying to write to undefined INI file";
constexpr const char* kChange = "Trying to change undefined INI file";

BUILTIN(F_IniOpen)
{
    UNUSED_ARGS;
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr || *name == 0) return;
    IniBuiltins_CloseCurrent();
    g_current = std::make_unique<IniFile>(name, true);
}

BUILTIN(F_IniOpenFromString)
{
    UNUSED_ARGS;
    const char* text = Arg_GetString(args, 0);
    IniBuiltins_CloseCurrent();
    g_current = std::make_unique<IniFile>();
    g_current->ParseText(text, std::char_traits<char>::length(text));
}

BUILTIN(F_IniClose)
{
    UNUSED_ARGS;
    RValue_SetString(&result, IniBuiltins_CloseCurrent());
}

BUILTIN(F_IniReadString)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    const char* fallback = Arg_GetString(args, 2);
    IniFile* ini = Current(kRead);
    if (ini == nullptr) return;
    RValue_SetString(&result, ini->ReadString(section, key, fallback));
}

BUILTIN(F_IniReadReal)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    double fallback = Arg_GetReal(args, 2);
    Builtin_SetReal(result, fallback);
    IniFile* ini = Current(kRead);
    if (ini == nullptr) return;
    const IniFile::Key* k = ini->Find(section, key);
    if (k != nullptr) Builtin_SetReal(result, std::atof(k->value.c_str()));
}

BUILTIN(F_IniWriteString)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    const char* value = Arg_GetString(args, 2);
    if (IniFile* ini = Current(kWrite)) ini->WriteString(section, key, value);
}

BUILTIN(F_IniWriteReal)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    char text[512];
    std::snprintf(text, sizeof text, "%f", Arg_GetReal(args, 2));
    if (IniFile* ini = Current(kWrite)) ini->WriteString(section, key, text);
}

BUILTIN(F_IniKeyExists)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    Builtin_SetReal(result, 0);
    if (IniFile* ini = Current(kRead)) Builtin_SetReal(result, ini->Find(section, key) != nullptr ? 1 : 0);
}

BUILTIN(F_IniSectionExists)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    Builtin_SetReal(result, 0);
    if (IniFile* ini = Current(kRead)) Builtin_SetReal(result, ini->FindSection(section) != nullptr ? 1 : 0);
}

BUILTIN(F_IniKeyDelete)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    if (IniFile* ini = Current(kChange)) ini->DeleteKey(section, key);
}

BUILTIN(F_IniSectionDelete)
{
    UNUSED_ARGS;
    const char* section = Arg_GetString(args, 0);
    if (IniFile* ini = Current(kChange)) ini->DeleteSection(section);
}

} // namespace

const char* IniBuiltins_CloseCurrent()
{
    g_closedText.clear();
    if (g_current) {
        g_closedText = g_current->Save();
        g_current.reset();
    }
    return g_closedText.c_str();
}

const BuiltinTableEntry* Io_IniBuiltinTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"ini_open", F_IniOpen, 1},
        {"ini_open_from_string", F_IniOpenFromString, 1},
        {"ini_close", F_IniClose, 0},
        {"ini_read_string", F_IniReadString, 3},
        {"ini_read_real", F_IniReadReal, 3},
        {"ini_write_string", F_IniWriteString, 3},
        {"ini_write_real", F_IniWriteReal, 3},
        {"ini_key_exists", F_IniKeyExists, 2},
        {"ini_section_exists", F_IniSectionExists, 1},
        {"ini_key_delete", F_IniKeyDelete, 2},
        {"ini_section_delete", F_IniSectionDelete, 1},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitIniFunctions()
{
    g_current.reset();
    size_t count = 0;
    const BuiltinTableEntry* table = Io_IniBuiltinTable(&count);
    for (size_t i = 0; i < count; ++i)
        Code_Function_Add(table[i].name, table[i].routine, table[i].argumentCount, 1);
}
