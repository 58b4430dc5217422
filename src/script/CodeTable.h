// The table of code entries that rooms and other resources refer to by number, and running one entry
// (a compiled routine, bytecode or a constant) for a self and other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;
class VMBuffer;
struct CompiledCodeEntry;

// A code entry (the full record belongs to the code and script tables).
enum CodeKind : uint8_t { CODE_KIND_NONE = 0, CODE_KIND_CODE = 1, CODE_KIND_SCRIPT = 2, CODE_KIND_CONSTANT = 3 };
class CCode {
public:
    CCode(int32_t codeIndex, uint8_t kind);
    ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    ZBObjectBase* GetStaticObject();

    int32_t m_codeIndex;
    uint8_t m_kind;
    const char* m_name = nullptr;
    CompiledScriptRoutine m_scriptRoutine = nullptr;  // script form
    CompiledEventRoutine m_eventRoutine = nullptr;    // event form
    const uint8_t* m_bytecode = nullptr;
    int32_t m_bytecodeLength = 0;
    // Bytecode entries: the interpreter's buffer over the code (made on first run, owned), the line table
    // and source text of the debug information, and the counts and flags of the code record.
    VMBuffer* m_vmCode = nullptr;
    const VMBuffer* m_lineTable = nullptr;
    bool m_ownsLineTable = false;
    // The value on top at the end of a run is its result (false: code the load found could leave a with-block's
    // record there instead).
    bool m_resultOnTop = true;
    const char* m_source = "";
    uint16_t m_localsCount = 0;
    uint16_t m_argumentCount = 0;
    RValue m_constant;
    ZBObjectBase* m_staticObject = nullptr;
    // Set by the code-entry list (script/Scripts.h) when the entry is constructed.
    const CompiledCodeEntry* m_compiledEntry = nullptr;
    int32_t m_bodyKind = 0;    // 1: script form
    uint32_t m_codeFlags = 0;  // bit 31: constructor; bytecode: CODE_FLAG_* (script/Interpreter.h)
    CCode* m_next = nullptr;   // the list of all code entries
};

// Appends an entry; returns its position, or -1 when the table could not be grown (0 is a valid position).
int32_t Code_AddEntry(int32_t codeIndex, uint8_t kind);
CCode* Code_GetEntry(int32_t position);
int32_t Code_EntryCount();
void Code_SetGameEntryCount(int32_t count);  // the first capacity of the table
void Code_ResetTable();

bool Code_Execute(ZBObjectBase* self, ZBObjectBase* other, CCode* code, RValue* result, int32_t argc);
bool Code_ExecuteChecked(ZBObjectBase* self, ZBObjectBase* other, CCode* code, RValue* result, int32_t argc);
bool Code_ExecuteForValue(ZBObjectBase* self, ZBObjectBase* other, CCode* code, RValue* result, int32_t argc);
void Code_Shutdown();

// Runs bytecode of an entry (installed by the interpreter); without it bytecode entries run nothing.
using CodeInterpreterRoutine = void (*)(CCode* code, ZBObjectBase* self, ZBObjectBase* other, RValue* result,
                                        int32_t argc);
void Code_SetInterpreter(CodeInterpreterRoutine routine);

void Code_SetExecutionEnabled(bool enabled);
bool Code_IsExecutionEnabled();
void Code_SetLastError(const char* text);  // sets the error-pending flag too
const char* Code_GetLastError();
// Only the tests read the flag (a run of code clears it, a switched-off execution leaves it); the runner itself
// reads the text.
bool Code_IsErrorPending();

void Code_MethodToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

void* Code_Alloc(size_t size);
void* Code_Realloc(void* block, size_t size);
void Code_Free(void* block);
