// The script table (read from the "SCPT" chunk), the code entries that stand for compiled functions, their
// preparation after loading and the running of scripts by index or id (100000 + index).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"

class CCode;
class ZBObjectBase;
struct CompiledCodeEntry;

constexpr uint32_t SCRIPT_CONSTRUCTOR_BIT = 0x80000000u;
constexpr const char* SCRIPT_NAME_PREFIX = "qil_Script_";
constexpr size_t SCRIPT_NAME_PREFIX_LENGTH = 11;

class CScript
{
public:
    explicit CScript(const char* name);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Binds the script to its code: the compiled table entry at its code index (compiled mode), else a
    // bytecode entry. False with the reason in Code_GetLastError when the code index names no entry.
    bool Prepare();
    CCode* GetCode() const { return m_code; }
    bool IsConstructor() const { return (static_cast<uint32_t>(m_codeIndex) & SCRIPT_CONSTRUCTOR_BIT) != 0; }
    int32_t CodeIndex() const
    {
        return static_cast<int32_t>(static_cast<uint32_t>(m_codeIndex) & ~SCRIPT_CONSTRUCTOR_BIT);
    }
    // The script's static struct, created on first use (class name "[[Method]]").
    ZBObjectBase* GetStaticObject();

    CCode* m_code = nullptr;                            // bytecode mode only
    const CompiledCodeEntry* m_compiledEntry = nullptr; // compiled mode only
    ZBObjectBase* m_staticObject = nullptr;
    int32_t m_codeIndex = 0;      // bit 31: constructor
    const char* m_name = nullptr; // points into the game data
};

// Reads "SCPT": u32 count, count u32 record offsets (0: no script), each record {u32 name offset, u32 code
// index}. Offsets are checked against the file and the records against the chunk; a damaged chunk fails with
// a message (Script_LastLoadError) and leaves the table empty.
bool Script_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, size_t imageSize);
const char* Script_LastLoadError();
void Script_Init();
void Script_Free();
// Prepares every script, then runs the global-init code (each piece with the global object as self and other).
bool Script_PrepareAll();
// The code indices of the global-init pieces ("GLOB"), run by Script_PrepareAll.
void Script_SetGlobalInitCodes(const int32_t* codeIndices, int32_t count);
int32_t Script_GlobalInitCount();
// Asked before each global-init piece: true stops the rest (the game is ending). Without one nothing stops.
void Script_SetGameEndingQuery(bool (*query)());

// Runs a script by index or id; false for an unknown one. args may be null when argc is 0.
bool Script_Execute(int32_t indexOrId, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);

// The argument count and array of the script call in progress (the argument built-in variables read them).
int32_t Script_CurrentArgumentCount();
RValue* Script_CurrentArguments();
// Sets both (the interpreter switches them at each call level).
void Script_SetCurrentArguments(int32_t argc, RValue* args);
// Sets both for the lifetime of the scope (compiled scripts that expose their arguments use it too).
class ScriptArgumentsScope
{
public:
    ScriptArgumentsScope(int32_t argc, RValue* args);
    ~ScriptArgumentsScope();
    ScriptArgumentsScope(const ScriptArgumentsScope&) = delete;
    ScriptArgumentsScope& operator=(const ScriptArgumentsScope&) = delete;

private:
    int32_t m_count;
    RValue* m_args;
};

CScript* Script_Get(int32_t index);
bool Script_Exists(int32_t indexOrId);
int32_t Script_Count();
int32_t Script_FindByName(const char* fullName);    // index, last first; -1
int32_t Script_FindByShortName(const char* text);   // 100000 + index; -1
const char* Script_GetName(int32_t index);          // "<undefined>" when none
const char* Script_GetShortName(int32_t indexOrId); // without "qil_Script_"; "<undefined>" when none
CScript* Script_FindByFunction(CompiledScriptRoutine routine);
int32_t Script_IndexOf(const CScript* script); // -1 when not in the table
CScript* Script_FindByCodeIndex(int32_t codeIndex);

// The shared "[[Method]]" prototype of function and method objects (made by Script_PrepareAll).
ZBObjectBase* Script_GetMethodPrototype();

// Code entries: every constructed CCode is bound to its compiled function (compiled mode) and kept in one list,
// through which static objects are found by code index.
void CodeEntry_Attach(CCode* code);
void CodeEntry_Detach(CCode* code);
// After the bytecode table was installed: every code entry made before it (object events, room creation code,
// read with their chunks) takes its index's bytecode.
void CodeEntry_TakeBytecodeAll();
CCode* CodeEntry_FindByCodeIndex(int32_t codeIndex);
int32_t CodeEntry_Count();
