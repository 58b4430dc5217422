// Extension packages: groups of native library files whose functions scripts call by name. The EXTN chunk gives
// the packages; the set-up drops the package named "ZuboGames", binds every function to its library export,
// hands each library that exports the initialisation function the runner interface table, and the game start
// and end run the files' initialisation and finalisation functions. An extension function has the callable id
// 500000 + its function id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RValue.h"

class CInstance;

struct CExtensionFunction
{
    std::string name;
    std::string externalName;
    int32_t callKind = 0;
    int32_t id = 0;
    int32_t argumentCount = -1;
    int32_t kinds[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}; // 0-15 arguments, 16 the result
    void SetArgumentKind(int32_t index, int32_t kind)
    {
        if (index >= 0 && index <= 15) kinds[index] = kind;
    }
    int32_t ArgumentKind(int32_t index) const { return index >= 0 && index <= 15 ? kinds[index] : 2; }
};

struct CExtensionConstant
{
    std::string name;
    std::string value;
};

struct CExtensionFile
{
    bool hasName = false; // a file record was given (a zero offset leaves the file without names)
    std::string fileName;
    int32_t kind = 0;
    bool hasInit = false, hasFinal = false;
    std::string initFunction;
    std::string finalFunction;
    std::vector<CExtensionFunction> functions;
    std::vector<CExtensionConstant> constants; // the chunk carries none
};

struct CExtensionPackage
{
    std::string name;
    std::string secondText;
    std::string thirdText;
    std::vector<CExtensionFile> files;
};

// The chunk reader: replaces the package table. False (with a load error) for a chunk whose tables or records
// lie outside the file.
bool Extension_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// The set-up; always true.
bool Extension_Prepare();
// Runs every file's initialisation (finalisation) function; false after a run-time error. The initialisation
// calls run with a temporary self of the given object type (the game passes its internal object type); the
// finalisation calls with one of object type 0.
bool Extension_CallInitFunctions(int32_t selfObjectIndex);
bool Extension_CallFinalFunctions();
// The id of the first function of that exact name (packages in order), or -1.
int32_t Extension_FindFunction(const char* name);
// Calls extension function `id`; false (result untouched) when no function has this id.
bool Extension_CallById(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// Empties the package table and the per-id bindings.
void Extension_Free();

// The package table (null for empty or dropped slots), for tests and the set-up.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages();
// The native index bound to a function id, or -1.
int32_t Extension_NativeIndex(int32_t id);

// Installs the extension routines where the areas below reach them: the function registry's and the
// interpreter's extension calls, the OS constants of the built-in constant table, the native calls' callbacks
// and the library's DLL and extension-option routines.
void Extension_InstallServices();
