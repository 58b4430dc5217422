/*
 * Keeps one IniFile as shared state and runs the script calls on it. An open call first closes and
 * saves the file before it, then loads or parses the new one; the read, write, exists and delete
 * calls work on that object in memory. Changes reach the save area when the file is closed, or
 * earlier through the flush command in IniFile::WriteString. A call made with no file open raises
 * an error and leaves its result at the preset value, if it set one.
 */
#include "io/IniBuiltins.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "io/IniFile.h"
#include "io/LoadSave.h"
#include "platform/fs/FileSystem.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

std::unique_ptr<IniFile> g_current;
// Owns the text behind the pointer IniBuiltins_CloseCurrent returns; the IniFile itself is gone by
// then. The next close, including the one inside an open call, overwrites it.
std::string g_closedText;

// Callers test the result for null even though the error was raised here, so nothing is
// dereferenced if VM_ThrowError returns.
IniFile* Current(const char* message)
{
    if (!g_current) VM_ThrowError("%s", message);
    return g_current.get();
}

constexpr const char* kRead = "Trying to read from undefined INI file";
constexpr const char* kWrite = "Trying to write to undefined INI file";
constexpr const char* kChange = "Trying to change undefined INI file";

void F_IniOpen(BUILTIN_ARGS)
{
    const char* name = Arg_GetString(args, 0);
    // An empty name returns before the close, so the file that is open stays current.
    if (name == nullptr || *name == 0) return;
    // The previous file is saved before the new name is looked up, so reopening the same name
    // finds its changes in the save area.
    IniBuiltins_CloseCurrent();
    // An INI file past its limit is refused before it is read (and is never written back empty).
    std::string path;
    if (LoadSave_ExistsInSaveArea(name))
        LoadSave_TranslateSavePath(path, name);
    else
        LoadSave_TranslateBundlePath(path, name);
    if (!path.empty() && platform::FileSize(path) > LOADSAVE_MAX_INI_BYTES) {
        // The shift turns bytes into whole megabytes: 3145728 >> 20 is 3. No file is current after
        // this error, since the old one is already closed.
        VM_ThrowError("ini_open :: %s is larger than the %lld MB an INI file may hold", name,
                      static_cast<long long>(LOADSAVE_MAX_INI_BYTES >> 20));
        return;
    }
    g_current = std::make_unique<IniFile>(name, true);
}

void F_IniOpenFromString(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    IniBuiltins_CloseCurrent();
    // This object has no name, so closing it returns the text without writing a file.
    g_current = std::make_unique<IniFile>();
    g_current->ParseText(text, std::char_traits<char>::length(text));
}

void F_IniClose(BUILTIN_ARGS)
{
    RValue_SetString(&result, IniBuiltins_CloseCurrent());
}

void F_IniReadString(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    const char* fallback = Arg_GetString(args, 2);
    IniFile* ini = Current(kRead);
    if (ini == nullptr) return;
    RValue_SetString(&result, ini->ReadString(section, key, fallback));
}

void F_IniReadReal(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    double fallback = Arg_GetReal(args, 2);
    // The fallback is set before the lookup, so it stands both when no file is open and when the
    // key is missing.
    Builtin_SetReal(result, fallback);
    IniFile* ini = Current(kRead);
    if (ini == nullptr) return;
    const IniFile::Key* k = ini->Find(section, key);
    // A key that exists never gives the fallback: atof reads "12px" as 12 and "abc" as 0.
    if (k != nullptr) Builtin_SetReal(result, std::atof(k->value.c_str()));
}

void F_IniWriteString(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    const char* value = Arg_GetString(args, 2);
    if (IniFile* ini = Current(kWrite)) ini->WriteString(section, key, value);
}

void F_IniWriteReal(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    char text[512];
    // %f keeps six decimals, so 0.1234567 is stored as "0.123457". The largest double needs 309
    // digits before the point, which fits the buffer with room to spare.
    std::snprintf(text, sizeof text, "%f", Arg_GetReal(args, 2));
    if (IniFile* ini = Current(kWrite)) ini->WriteString(section, key, text);
}

void F_IniKeyExists(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    Builtin_SetReal(result, 0);
    if (IniFile* ini = Current(kRead)) Builtin_SetReal(result, ini->Find(section, key) != nullptr ? 1 : 0);
}

void F_IniSectionExists(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    Builtin_SetReal(result, 0);
    if (IniFile* ini = Current(kRead)) Builtin_SetReal(result, ini->FindSection(section) != nullptr ? 1 : 0);
}

void F_IniKeyDelete(BUILTIN_ARGS)
{
    const char* section = Arg_GetString(args, 0);
    const char* key = Arg_GetString(args, 1);
    if (IniFile* ini = Current(kChange)) ini->DeleteKey(section, key);
}

void F_IniSectionDelete(BUILTIN_ARGS)
{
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

const BuiltinTableEntry* Ini_BuiltinTable(size_t* count)
{
    // Static, because the caller keeps using the pointer after the return. The number in each row
    // matches the arguments its function reads.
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
    const BuiltinTableEntry* table = Ini_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
