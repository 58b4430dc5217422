/*
 * Keeps a growing array of owned code entries that are addressed by position, and runs an entry in
 * whichever form it has. Code_AddEntry appends, Code_GetEntry looks up, and Code_ResetTable
 * deletes the entries with the array, which ends the life of every pointer handed out before.
 * Code_Execute prefers a script routine, then an event routine, then bytecode through the
 * installed interpreter, while a constant entry only copies its value into the result. The
 * execution switch and the last error are shared by all runs.
 */
#include "script/CodeTable.h"

#include "platform/SeamRegistry.h"

#include <string>

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "script/Scripts.h"
#include "script/VMBuffer.h"

namespace {

CCode** g_entries = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
int32_t g_gameEntryCount = 0;
bool g_executionEnabled = true;
bool g_errorPending = false;
std::string* g_lastError = nullptr;

std::string& LastError()
{
    // Created on first use and never deleted, so the text stays readable while static objects are
    // being destroyed at exit.
    if (g_lastError == nullptr) g_lastError = new std::string();
    return *g_lastError;
}

} // namespace

CCode::CCode(int32_t codeIndex, uint8_t kind) : m_codeIndex(codeIndex), m_kind(kind), m_constant(RValue_MakeUndefined())
{
    CodeEntry_Attach(this);
}

// Leaves the list of all entries before anything is freed. The line table is deleted only when
// this entry owns it; the bytecode and source text are merely pointed to.
CCode::~CCode()
{
    CodeEntry_Detach(this);
    RValue_Free(&m_constant);
    delete m_vmCode;
    if (m_ownsLineTable) delete m_lineTable;
}

ZBObjectBase* CCode::GetStaticObject()
{
    if (m_staticObject == nullptr) m_staticObject = ZBObjectBase_NewPrototype();
    return m_staticObject;
}

int32_t Code_AddEntry(int32_t codeIndex, uint8_t kind)
{
    if (g_count + 1 > g_capacity) {
        // Grows by about half: 10 becomes 15. From 0 the formula gives 0, so the game's entry
        // count is used, and the last test guarantees room for at least one more.
        int32_t capacity = (3 * g_capacity + 1) / 2;
        if (capacity == 0) capacity = g_gameEntryCount;
        if (capacity < g_count + 1) capacity = g_count + 1;
        CCode** grown = static_cast<CCode**>(MM_REALLOC(g_entries, sizeof(CCode*) * static_cast<size_t>(capacity)));
        // Position 0 is a valid position, so failure has its own value.
        if (grown == nullptr) return -1;
        g_entries = grown;
        g_capacity = capacity;
    }
    // Index -1 stores a null entry but still uses up a position, so later positions keep their
    // numbers.
    g_entries[g_count] = codeIndex != -1 ? new CCode(codeIndex, kind) : nullptr;
    return g_count++;
}

CCode* Code_GetEntry(int32_t position)
{
    return (position >= 0 && position < g_count) ? g_entries[position] : nullptr;
}

int32_t Code_EntryCount()
{
    return g_count;
}

void Code_SetGameEntryCount(int32_t count)
{
    g_gameEntryCount = count;
}

void Code_ResetTable()
{
    for (int32_t i = 0; i < g_count; ++i)
        delete g_entries[i];
    MM_FREE(g_entries);
    g_entries = nullptr;
    g_count = g_capacity = 0;
}

void Code_SetExecutionEnabled(bool enabled)
{
    g_executionEnabled = enabled;
}

bool Code_IsExecutionEnabled()
{
    return g_executionEnabled;
}

void Code_SetLastError(const char* text)
{
    LastError() = text != nullptr ? text : "";
    g_errorPending = true;
}

const char* Code_GetLastError()
{
    return LastError().c_str();
}

bool Code_IsErrorPending()
{
    return g_errorPending;
}

namespace {

CodeInterpreterRoutine g_interpreter = nullptr;
SEAM_REGISTER(g_interpreter);

} // namespace

void Code_SetInterpreter(CodeInterpreterRoutine routine)
{
    g_interpreter = routine;
}

bool Code_Execute(ZBObjectBase* self, ZBObjectBase* other, CCode* code, RValue* result, int32_t argc)
{
    // Here and for a null entry the call succeeds without touching the result, so callers must
    // initialise it beforehand.
    if (!g_executionEnabled) return true;
    g_errorPending = false;
    if (code == nullptr) return true;
    if (code->m_kind == CODE_KIND_CODE || code->m_kind == CODE_KIND_SCRIPT) {
        if (code->m_scriptRoutine != nullptr) {
            // Script routines are called with no arguments here; argc reaches only the
            // interpreter.
            code->m_scriptRoutine(AsInstanceArg(self), AsInstanceArg(other), result, 0, nullptr);
        } else if (code->m_eventRoutine != nullptr) {
            code->m_eventRoutine(AsInstanceArg(self), AsInstanceArg(other));
        } else if (code->m_bytecode != nullptr && code->m_bytecodeLength > 0 && g_interpreter != nullptr) {
            g_interpreter(code, self, other, result, argc);
        }
    } else if (code->m_kind == CODE_KIND_CONSTANT) {
        GCOwnerScope local(nullptr);
        // Releases the old value before the copy, so the result must hold a valid RValue.
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        RValue_Copy(result, &code->m_constant);
    }
    return true;
}

bool Code_ExecuteChecked(ZBObjectBase* self, ZBObjectBase* other, CCode* code, RValue* result, int32_t argc)
{
    bool ok = Code_Execute(self, other, code, result, argc);
    if (!ok) {
        g_errorPending = false;
        VM_ThrowError("%s", Code_GetLastError());
    }
    return ok;
}

bool Code_ExecuteForValue(ZBObjectBase* self, ZBObjectBase* other, CCode* code, RValue* result, int32_t argc)
{
    bool ok = Code_Execute(self, other, code, result, argc);
    if (!ok) RValue_SetString(result, "ERROR");
    return ok;
}

void Code_Shutdown() {}

void Code_MethodToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ZBObjectBase* object = AsObjectArg(self);
    std::string text = "function";
    // The kind is tested before the cast because only a script reference has the name field. Other
    // objects, and unnamed references, give plain "function".
    if (object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF) {
        const char* name = static_cast<CScriptRef*>(object)->m_name;
        if (name != nullptr && name[0] != '\0') {
            text += ' ';
            text += name;
        }
    }
    RValue_SetString(&result, text.c_str());
}

void* Code_Alloc(size_t size)
{
    return MemoryManager_Alloc(size, "Files/Code/Code_Main", 1713, false);
}

void* Code_Realloc(void* block, size_t size)
{
    return MemoryManager_Realloc(block, size, "Files/Code/Code_Main", 1718);
}

void Code_Free(void* block)
{
    MemoryManager_Free(block);
}
