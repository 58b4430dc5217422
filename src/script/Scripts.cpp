/*
 * Keeps the table of scripts and the list of code entries, prepares both for running, and executes
 * scripts by index or id. Script_Load builds the table from the game file,
 * Script_SetGlobalInitCodes names the start-up code, and Script_PrepareAll then binds scripts to
 * compiled routines or bytecode before running that start-up code. Script_Execute makes its
 * arguments current through ScriptArgumentsScope and takes the compiled or the interpreted path.
 * The state is held in file-level globals without locking, and lookups hand out pointers that last
 * until the table is cleared.
 */
#include "script/Scripts.h"

#include "platform/SeamRegistry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "script/BytecodeEntries.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"

namespace {

// The first three vectors run in parallel and are indexed by script index, so they have to be
// resized and cleared together.
struct ScriptTable
{
    // Owned here and deleted by ClearTable. A slot is null when the file has no record for that
    // index, so walks over the table must test for it.
    std::vector<CScript*> scripts;
    std::vector<std::string> fullNames;
    // Tells a script without a name from one whose name is empty, since fullNames holds an empty
    // string for both.
    std::vector<bool> hasName;
    // Owned code objects, made by Script_PrepareAll in the order they run and kept until
    // ClearGlobalInit.
    std::vector<CCode*> globalInit;
    // Held apart from the code made from it: ClearTable and ClearGlobalInit leave it alone, so it
    // can be set before the scripts are prepared.
    std::vector<int32_t> globalInitIndices;
    std::string loadError;
    // Compiled routine -> the first script in table order that runs it; rebuilt on the next lookup after the
    // table or a script's compiled entry changed (method values and constructors look their script up per call).
    std::unordered_map<CompiledScriptRoutine, CScript*> byRoutine;
    // While false, byRoutine may hold pointers to deleted scripts and must not be read.
    bool byRoutineValid = false;
};

// Created on first use and never deleted, so it does not depend on the order in which static
// objects are built or destroyed.
ScriptTable& Table()
{
    static ScriptTable* table = new ScriptTable();
    return *table;
}

// Head of a list linked through m_next. The list does not own its entries, so an entry must be
// detached before it is deleted.
CCode* g_codeList = nullptr;
int32_t g_codeCount = 0;
// Optional: while it is null, start-up code runs without asking whether the game is ending.
bool (*g_gameEndingQuery)() = nullptr;
SEAM_REGISTER(g_gameEndingQuery);
ZBObjectBase* g_methodPrototype = nullptr;
// The arguments of the script now running. They are borrowed from the caller, and
// ScriptArgumentsScope puts the outer pair back when a call ends.
int32_t g_argumentCount = 0;
RValue* g_arguments = nullptr;

uint32_t ReadU32(const uint8_t* at)
{
    uint32_t v;
    // A byte copy works at any alignment, which matters because record offsets come from the file.
    // The value is read in the machine's own byte order.
    std::memcpy(&v, at, 4);
    return v;
}

// Just drops the flag; Script_FindByFunction rebuilds the map when it is next asked. Needed
// whenever a script is added or deleted, or its compiled entry changes.
void InvalidateRoutineIndex()
{
    Table().byRoutineValid = false;
}

void ClearTable()
{
    ScriptTable& t = Table();
    // Comes before the deletes, because the map holds raw pointers to these scripts.
    InvalidateRoutineIndex();
    for (CScript* s : t.scripts)
        delete s;
    t.scripts.clear();
    t.fullNames.clear();
    t.hasName.clear();
}

// Deletes the code objects but keeps their indices, from which Script_PrepareAll makes new ones.
void ClearGlobalInit()
{
    ScriptTable& t = Table();
    for (CCode* c : t.globalInit)
        delete c;
    t.globalInit.clear();
}

// n must be the length of prefix. A null text is simply no match.
bool StartsWith(const char* text, const char* prefix, size_t n)
{
    return text != nullptr && std::strncmp(text, prefix, n) == 0;
}

// Bytecode: name, code, counts and flags of the index's "CODE" record, source and line table of the debug
// information (nothing when the table has no such index).
void TakeBytecode(CCode* code)
{
    const BytecodeEntry* b = Code_BytecodeEntry(code->m_codeIndex);
    if (b == nullptr) return;
    code->m_name = b->name;
    code->m_bytecode = b->code;
    code->m_bytecodeLength = b->length;
    code->m_localsCount = b->locals;
    code->m_argumentCount = b->arguments;
    // Added with OR, so that the constructor bit CodeEntry_Attach put there survives.
    code->m_codeFlags |= b->flags;
    // 0 here marks top-level code, the test Script_PrepareAll uses to choose which scripts run
    // once at start-up.
    code->m_bodyKind = b->parentOffset;
    code->m_resultOnTop = b->resultOnTop;
    if (b->source != nullptr) code->m_source = b->source;
    if (b->code != nullptr && b->length > 0) code->m_vmCode = new VMBuffer(b->code, b->length, false);
    if (b->lineTable != nullptr && b->lineTableSize > 0) {
        code->m_lineTable = new VMBuffer(b->lineTable, b->lineTableSize, false);
        // The line table buffer was allocated just above, and this flag records that the code
        // object owns it.
        code->m_ownsLineTable = true;
    }
}

// While a script file's body (global-init code) runs, the error context says so instead of naming whatever
// event ran last; the context before it comes back on every exit.
class GlobalInitContextScope
{
public:
    // The old context is saved in the initialiser list, before the body overwrites it. Scopes can
    // therefore nest, each returning to the one around it.
    explicit GlobalInitContextScope(const char* codeName) : m_saved(g_ErrorContext)
    {
        g_ErrorContext.eventType = ERROR_EVENT_GLOBAL_INIT;
        g_ErrorContext.eventNumber = -1;
        g_ErrorContext.eventObject = -1;
        g_ErrorContext.eventAction = 0;
        g_ErrorContext.globalInitName = codeName;
    }
    ~GlobalInitContextScope() { g_ErrorContext = m_saved; }
    // A copy would restore the saved context a second time, at the wrong moment.
    GlobalInitContextScope(const GlobalInitContextScope&) = delete;
    GlobalInitContextScope& operator=(const GlobalInitContextScope&) = delete;

private:
    ErrorContext m_saved;
};

} // namespace

// ---- code entries -------------------------------------------------------------------------------------------

void CodeEntry_Attach(CCode* code)
{
    // The constructor bit arrives packed into the code index. It has to be moved to the flags
    // before the next line masks it off, or it would be lost; every lookup after that uses the
    // bare index.
    code->m_codeFlags = static_cast<uint32_t>(code->m_codeIndex) & SCRIPT_CONSTRUCTOR_BIT;
    code->m_codeIndex = static_cast<int32_t>(static_cast<uint32_t>(code->m_codeIndex) & ~SCRIPT_CONSTRUCTOR_BIT);
    // Entries are pushed at the front, so walks meet the newest one first.
    code->m_next = g_codeList;
    g_codeList = code;
    ++g_codeCount;
    // Constants are listed and counted but have neither bytecode nor a compiled routine to attach.
    if (code->m_kind == CODE_KIND_CONSTANT) return;
    if (!CompiledGame_IsCompiledMode()) {
        TakeBytecode(code);
        return;
    }
    const CompiledCodeEntry* entry = CompiledGame_Entry(code->m_codeIndex);
    // A missing entry is no error here and leaves the code without a routine. CScript::Prepare and
    // Script_PrepareAll check the index themselves and report it.
    if (entry == nullptr) return;
    code->m_compiledEntry = entry;
    code->m_name = entry->frameName;
    code->m_bodyKind = CompiledGame_BodyKindOf(entry->frameName);
    // The name decides the kind of body, and the kind decides which of the two routine pointers is
    // filled.
    if (code->m_bodyKind == CODE_BODY_SCRIPT)
        code->m_scriptRoutine = entry->scriptRoutine;
    else
        code->m_eventRoutine = entry->eventRoutine;
}

// Fills in entries that found no bytecode when they were attached. Those that already have a
// buffer or code are skipped, so calling it again does not replace buffers in use.
void CodeEntry_TakeBytecodeAll()
{
    for (CCode* c = g_codeList; c != nullptr; c = c->m_next) {
        if (c->m_kind == CODE_KIND_CONSTANT || c->m_vmCode != nullptr || c->m_bytecode != nullptr) continue;
        TakeBytecode(c);
    }
}

void CodeEntry_Detach(CCode* code)
{
    // Walks the links rather than the entries, so removing the head needs no special case. An
    // entry that is not on the list changes nothing, the count included.
    for (CCode** link = &g_codeList; *link != nullptr; link = &(*link)->m_next) {
        if (*link == code) {
            *link = code->m_next;
            --g_codeCount;
            return;
        }
    }
}

// If several entries share an index, the most recently attached one is returned.
CCode* CodeEntry_FindByCodeIndex(int32_t codeIndex)
{
    for (CCode* c = g_codeList; c != nullptr; c = c->m_next)
        if (c->m_codeIndex == codeIndex) return c;
    return nullptr;
}

int32_t CodeEntry_Count()
{
    return g_codeCount;
}

// ---- scripts ------------------------------------------------------------------------------------------------

CScript::CScript(const char* name) : m_name(name) {}

// The code is owned, whereas the name points into memory owned elsewhere and is left alone.
CScript::~CScript()
{
    delete m_code;
}

// Binds the script to what it will run: the compiled entry in compiled mode, otherwise a new CCode
// for the interpreter. On failure it returns false and leaves the reason as the last code error,
// which Script_PrepareAll puts into its message.
bool CScript::Prepare()
{
    // The compiled entry may change below, and the routine map is built from it.
    InvalidateRoutineIndex();
    if (CompiledGame_IsCompiledMode()) {
        const CompiledCodeEntry* entry = CompiledGame_Entry(CodeIndex());
        if (entry == nullptr) {
            char text[160];
            std::snprintf(text, sizeof(text), "code index %d is outside the code table (%d entries)", CodeIndex(),
                          CompiledGame_CodeEntryCount());
            Code_SetLastError(text);
            return false;
        }
        m_compiledEntry = entry;
        return true;
    }
    // Bytecode: the entry holds the code the interpreter runs, from the game file's "CODE" chunk.
    if (!Code_HasBytecodeEntries()) {
        Code_SetLastError("the game data file has no code (no CODE chunk)");
        return false;
    }
    if (Code_BytecodeEntry(CodeIndex()) == nullptr) {
        char text[160];
        std::snprintf(text, sizeof(text), "code index %d is outside the CODE chunk (%d entries)", CodeIndex(),
                      Code_BytecodeEntryCount());
        Code_SetLastError(text);
        return false;
    }
    // The index is passed as loaded, constructor bit included, since CodeEntry_Attach is where
    // that bit is split off. An existing code object is kept, so preparing twice does not leak
    // one.
    if (m_code == nullptr) m_code = new CCode(m_codeIndex, CODE_KIND_CODE);
    return true;
}

ZBObjectBase* CScript::GetStaticObject()
{
    // Created on first request; later calls return the same object.
    if (m_staticObject == nullptr) m_staticObject = ZBObjectBase_NewPrototype();
    return m_staticObject;
}

// Returns a pointer into the image, not a copy, so the image must outlive it. Offset 0 stands for
// no text. The terminator must lie inside the image: with size 100 and offset 98, bytes 98 and 99
// are searched, and null is returned if neither is zero.
const char* GameImage_TextAt(const uint8_t* image, size_t imageSize, uint32_t offset)
{
    if (image == nullptr || offset == 0 || offset >= imageSize) return nullptr;
    const void* end = std::memchr(image + offset, '\0', imageSize - offset);
    return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// The payload is a count followed by that many 32-bit offsets. These are measured from the start
// of the image, not of the payload, and lead to records of a name offset and a code index. Damaged
// data empties the table and leaves the reason for Script_LastLoadError.
bool Script_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, size_t imageSize)
{
    ScriptTable& t = Table();
    ClearTable();
    t.loadError.clear();
    auto fail = [&](const std::string& why) {
        ClearTable();
        t.loadError = "SCPT chunk is damaged: " + why;
        return false;
    };
    if (length < 4) return fail("no record count");
    uint32_t count = ReadU32(payload);
    // Dividing the room left avoids the overflow that multiplying the count could cause. A length
    // of 20 allows (20 - 4) / 4 = 4 records. The check must precede the allocations, which trust
    // the count.
    if (count > (length - 4) / 4) return fail("record count " + std::to_string(count) + " exceeds the chunk");
    t.scripts.assign(count, nullptr);
    t.fullNames.assign(count, std::string());
    t.hasName.assign(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = ReadU32(payload + 4 + 4 * i);
        // The slot stays null but keeps its place, so the indices of later scripts do not shift.
        if (offset == 0) continue;
        // The record needs 8 bytes. The first comparison guarantees that the subtraction in the
        // second cannot wrap around.
        if (image == nullptr || offset > imageSize || imageSize - offset < 8)
            return fail("record " + std::to_string(i) + " lies outside the file");
        const uint8_t* record = image + offset;
        uint32_t nameOffset = ReadU32(record);
        uint32_t codeIndex = ReadU32(record + 4);
        const char* name = nullptr;
        if (nameOffset != 0) {
            name = GameImage_TextAt(image, imageSize, nameOffset);
            if (name == nullptr) return fail("the name of record " + std::to_string(i) + " lies outside the file");
        }
        // The script keeps the pointer into the image, while fullNames below takes a copy of its
        // own.
        CScript* script = new CScript(name);
        script->m_codeIndex = static_cast<int32_t>(codeIndex);
        // From here the table owns the script, so a failure in a later record deletes it through
        // ClearTable.
        t.scripts[i] = script;
        t.fullNames[i] = name != nullptr ? name : "";
        t.hasName[i] = name != nullptr;
    }
    InvalidateRoutineIndex();
    return true;
}

// Empty after a successful load. The pointer is into the table's own string, so it should not be
// kept across another load.
const char* Script_LastLoadError()
{
    return Table().loadError.c_str();
}

// Empties the table, so it belongs before Script_Load. The count is printed first, while it still
// says something.
void Script_Init()
{
    OutputConsole.Output("Script_Init called with Script_Main_number %d\n", Script_Count());
    ClearTable();
}

void Script_Free()
{
    OutputConsole.Output("Script_Free called with %d and global %d\n", Script_Count(),
                         static_cast<int32_t>(Table().globalInit.size()));
    ClearTable();
    ClearGlobalInit();
    Table().globalInitIndices.clear();
    // The pointer is dropped, not deleted; the next Script_PrepareAll creates a new prototype.
    g_methodPrototype = nullptr;
}

void Script_SetGlobalInitCodes(const int32_t* codeIndices, int32_t count)
{
    // Takes a copy of the indices. A zero or negative count empties the list.
    Table().globalInitIndices.assign(codeIndices, codeIndices + (count > 0 ? count : 0));
}

// Counts the code objects Script_PrepareAll has made, not the indices that were set, so it is 0
// before that runs.
int32_t Script_GlobalInitCount()
{
    return static_cast<int32_t>(Table().globalInit.size());
}

void Script_SetGameEndingQuery(bool (*query)())
{
    g_gameEndingQuery = query;
}

ZBObjectBase* Script_GetMethodPrototype()
{
    return g_methodPrototype;
}

bool Script_PrepareAll()
{
    ScriptTable& t = Table();
    if (g_methodPrototype == nullptr) {
        // A struct with no prototype, class "[[Method]]", kept by the global container; its toString gives the
        // text form of a method.
        g_methodPrototype = ZBObjectBase_NewPrototype();
        g_methodPrototype->AddObject("toString", CScriptRef_NewNative(Code_MethodToString, 0, false), 6);
    }
    // A debugger that asked for it sets its breakpoints before the first game code runs.
    if (g_VMDebugger.startUpWait != nullptr) g_VMDebugger.startUpWait();
    // All scripts are prepared before any start-up code runs, because that code may call any of
    // them. The first failure ends the whole preparation.
    for (size_t i = 0; i < t.scripts.size(); ++i) {
        CScript* script = t.scripts[i];
        if (script == nullptr) continue;
        if (!script->Prepare()) {
            VM_ThrowError("COMPILATION ERROR in Script: %s\n%s", t.fullNames[i].c_str(), Code_GetLastError());
            return false;
        }
    }
    ClearGlobalInit();
    ZBObjectBase* global = GC_GetGlobalObject();
    for (int32_t index : t.globalInitIndices) {
        // Asked before each code, so one that ends the game keeps the rest of the list from
        // running.
        if (g_gameEndingQuery != nullptr && g_gameEndingQuery()) break;
        if (CompiledGame_IsCompiledMode() && CompiledGame_Entry(index) == nullptr) {
            VM_ThrowError("Global initialisation code index %d is outside the code table (%d entries)", index,
                          CompiledGame_CodeEntryCount());
            return false;
        }
        if (!CompiledGame_IsCompiledMode() && Code_HasBytecodeEntries() && Code_BytecodeEntry(index) == nullptr) {
            VM_ThrowError("Global initialisation code index %d is outside the CODE chunk (%d entries)", index,
                          Code_BytecodeEntryCount());
            return false;
        }
        CCode* code = new CCode(index, CODE_KIND_CODE);
        // Stored before it runs, so the table owns the code and it outlives its own execution.
        t.globalInit.push_back(code);
        RValue result = RValue_MakeUndefined();
        {
            GlobalInitContextScope context(code->m_name);
            Code_ExecuteChecked(global, global, code, &result, 0);
        }
        RValue_Free(&result);
    }
    // With script objects, every script of a bytecode game that is top-level code runs once, with the global
    // object as self and other.
    if (!CompiledGame_IsCompiledMode() && (GeneralInfo_Get().infoFlags & INFO_SCRIPT_OBJECTS) != 0) {
        // Walks by index because Script_Execute takes one. Empty slots, nested bodies and code of
        // zero length are passed over.
        for (size_t i = 0; i < t.scripts.size(); ++i) {
            CScript* script = t.scripts[i];
            CCode* code = script != nullptr ? script->GetCode() : nullptr;
            if (code == nullptr || code->m_bodyKind != 0 || code->m_bytecodeLength == 0) continue;
            RValue result = RValue_MakeUndefined();
            {
                GlobalInitContextScope context(code->m_name);
                Script_Execute(static_cast<int32_t>(i), AsInstanceArg(global), AsInstanceArg(global), 0, &result,
                               nullptr);
            }
            RValue_Free(&result);
        }
    }
    return true;
}

// ---- running ------------------------------------------------------------------------------------------------

ScriptArgumentsScope::ScriptArgumentsScope(int32_t argc, RValue* args) : m_count(g_argumentCount), m_args(g_arguments)
{
    // The outer pair was already saved by the initialiser list, so nested calls unwind in order.
    g_argumentCount = argc;
    g_arguments = args;
}

ScriptArgumentsScope::~ScriptArgumentsScope()
{
    g_argumentCount = m_count;
    g_arguments = m_args;
}

int32_t Script_CurrentArgumentCount()
{
    return g_argumentCount;
}

RValue* Script_CurrentArguments()
{
    return g_arguments;
}

// Replaces the current pair without saving it. An enclosing ScriptArgumentsScope still puts back
// what it saved when it ends.
void Script_SetCurrentArguments(int32_t argc, RValue* args)
{
    g_argumentCount = argc;
    g_arguments = args;
}

// Returns false when the call could not be made: no such script, inconsistent arguments, or a
// compiled entry without a routine. True does not mean the code succeeded, since a failure in
// bytecode also returns true and is reported through the last code error.
bool Script_Execute(int32_t indexOrId, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    // Ids start at 100000, so 100012 and 12 both mean script 12.
    int32_t index = indexOrId >= 100000 ? indexOrId - 100000 : indexOrId;
    CScript* script = Script_Get(index);
    if (script == nullptr) return false;
    if (argc < 0 || (argc > 0 && args == nullptr)) return false;
    ScriptArgumentsScope arguments(argc, args);
    if (script->m_compiledEntry != nullptr) {
        if (script->m_compiledEntry->scriptRoutine == nullptr) return false;
        constexpr int32_t kOnStack = 32;
        RValue* local[kOnStack];
        std::vector<RValue*> heap;
        // Up to 32 pointers fit in the local array; from the 33rd argument on, the vector is used
        // for all of them.
        RValue** pointers = local;
        if (argc > kOnStack) {
            heap.resize(static_cast<size_t>(argc));
            pointers = heap.data();
        }
        for (int32_t i = 0; i < argc; ++i)
            pointers[i] = &args[i];
        // The pointers refer to the caller's own values, which this path does not free.
        script->m_compiledEntry->scriptRoutine(self, other, result, argc, pointers);
        return true;
    }
    CCode* code = script->GetCode();
    // A script without bytecode counts as a call that did nothing, and its arguments are left as
    // they are.
    if (code == nullptr || code->m_bytecode == nullptr || code->m_bytecodeLength == 0) return true;
    // Just the count is passed on; the values themselves are reachable through
    // Script_CurrentArguments, which the scope above has set.
    bool ok = Code_ExecuteForValue(AsObjectArg(self), AsObjectArg(other), code, result, argc);
    if (!ok) {
        std::string text = "In script ";
        text +=
            Table().hasName[static_cast<size_t>(index)] ? Table().fullNames[static_cast<size_t>(index)] : "<undefined>";
        text += ":\n";
        // The old message is copied into text before Code_SetLastError replaces it.
        text += Code_GetLastError();
        if (text.size() > 1023) text.resize(1023);
        Code_SetLastError(text.c_str());
    }
    // The bytecode path uses up its arguments. They are reset to undefined after the free, so a
    // caller that frees them again does no harm.
    for (int32_t i = 0; i < argc; ++i) {
        RValue_Free(&args[i]);
        args[i] = RValue_MakeUndefined();
    }
    return true;
}

// ---- lookups ------------------------------------------------------------------------------------------------

CScript* Script_Get(int32_t index)
{
    // Null has two meanings: the index is out of range, or the slot is empty.
    ScriptTable& t = Table();
    return (index >= 0 && static_cast<size_t>(index) < t.scripts.size()) ? t.scripts[static_cast<size_t>(index)]
                                                                         : nullptr;
}

bool Script_Exists(int32_t indexOrId)
{
    return Script_Get(indexOrId >= 100000 ? indexOrId - 100000 : indexOrId) != nullptr;
}

// Includes empty slots, so it is the upper bound for indices and not the number of existing
// scripts.
int32_t Script_Count()
{
    return static_cast<int32_t>(Table().scripts.size());
}

int32_t Script_FindByName(const char* fullName)
{
    if (fullName == nullptr) return -1;
    ScriptTable& t = Table();
    // Searched from the end, so the last of several equal names wins. The result is a plain index,
    // unlike that of Script_FindByShortName.
    for (size_t i = t.scripts.size(); i-- > 0;)
        if (t.scripts[i] != nullptr && t.hasName[i] && t.fullNames[i] == fullName) return static_cast<int32_t>(i);
    return -1;
}

// Accepts a name with or without the prefix and returns an id: a match at index 4 gives 100004.
// The last match in the table wins.
int32_t Script_FindByShortName(const char* text)
{
    if (text == nullptr) return -1;
    std::string prefixed = std::string(SCRIPT_NAME_PREFIX) + text;
    if (prefixed.size() > 1023) prefixed.resize(1023);
    ScriptTable& t = Table();
    for (size_t i = t.scripts.size(); i-- > 0;) {
        if (t.scripts[i] == nullptr || !t.hasName[i]) continue;
        if (t.fullNames[i] == prefixed || t.fullNames[i] == text) return 100000 + static_cast<int32_t>(i);
    }
    return -1;
}

const char* Script_GetName(int32_t index)
{
    ScriptTable& t = Table();
    // Missing and nameless scripts share this text, so a caller cannot tell them apart by it.
    if (Script_Get(index) == nullptr || !t.hasName[static_cast<size_t>(index)]) return "<undefined>";
    return t.fullNames[static_cast<size_t>(index)].c_str();
}

const char* Script_GetShortName(int32_t indexOrId)
{
    int32_t index = indexOrId >= 100000 ? indexOrId - 100000 : indexOrId;
    const char* name = Script_GetName(index);
    if (Script_Get(index) == nullptr) return name;
    // The short name points into the same stored string, just past the prefix, so it lasts as long
    // as the full one.
    if (StartsWith(name, SCRIPT_NAME_PREFIX, SCRIPT_NAME_PREFIX_LENGTH)) return name + SCRIPT_NAME_PREFIX_LENGTH;
    return name;
}

CScript* Script_FindByFunction(CompiledScriptRoutine routine)
{
    ScriptTable& t = Table();
    // The map is rebuilt in one pass on the first lookup after a change; until the next change,
    // lookups cost one search.
    if (!t.byRoutineValid) {
        t.byRoutine.clear();
        for (CScript* s : t.scripts)
            if (s != nullptr && s->m_compiledEntry != nullptr)
                t.byRoutine.emplace(s->m_compiledEntry->scriptRoutine, s); // the first keeps the routine
        t.byRoutineValid = true;
    }
    auto found = t.byRoutine.find(routine);
    return found != t.byRoutine.end() ? found->second : nullptr;
}

int32_t Script_IndexOf(const CScript* script)
{
    ScriptTable& t = Table();
    for (size_t i = 0; i < t.scripts.size(); ++i)
        if (t.scripts[i] == script) return static_cast<int32_t>(i);
    return -1;
}

// Finds only scripts that have a code object. In compiled mode CScript::Prepare creates none, so
// such scripts are passed over. The first match in table order is returned.
CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    for (CScript* s : Table().scripts)
        if (s != nullptr && s->m_code != nullptr && s->m_code->m_codeIndex == codeIndex) return s;
    return nullptr;
}
