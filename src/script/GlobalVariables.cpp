/*
 * Resolves script variables by numeric id, either straight on the global object or along a chain
 * of scopes linked through m_outerScope, and writes to the instances a target id selects. Reads
 * that find nothing set can still yield a method for a built-in function of that name. Element
 * reads and writes go through the RValue array routines while VM_AccessedObject points at the
 * owning object, and the previous pointer is put back afterwards. The scope head and the globalvar
 * flag table are the state held here. Saving and loading share one sequence, fixed slots, then
 * flags, then named globals, so a change to the writer needs the same change in the reader.
 */
#include "script/GlobalVariables.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ValueSave.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "script/BuiltinFunctions.h"
#include "script/CompiledGame.h"
#include "script/EntryPoints.h"
#include "script/VariableAccess.h"

namespace {

// Where the scope walk begins. While it is null, look-ups find no scope and
// Variable_SetInScopeChain returns false.
ZBObjectBase* g_scopeHead = nullptr;
std::vector<uint8_t>* g_globalVarFlags = nullptr;

// Makes the table on first use, all zero, so the flag functions work even before
// Variable_InitGlobalVarFlags has run.
std::vector<uint8_t>& Flags()
{
    if (g_globalVarFlags == nullptr) g_globalVarFlags = new std::vector<uint8_t>(GLOBALVAR_FLAG_TABLE_SIZE, 0);
    return *g_globalVarFlags;
}

// A null pointer counts as unset too, so the result of FindVar can be passed in unchecked.
bool IsSet(const RValue* cell)
{
    return cell != nullptr && RValue_Kind(cell) != KIND_UNSET;
}

// An unset global whose name is a built-in function's reads as a method for that built-in.
bool BuiltinFunctionFallback(int32_t id, RValue* result)
{
    // A value that was really found wins: a global that shares its name with a built-in function
    // hides that function.
    if (RValue_Kind(result) != KIND_UNSET) return false;
    int32_t function = -1;
    if (!Code_Function_Find(Code_Variable_GetName(nullptr, -5, id), &function)) return false;
    const BuiltinFunctionDef* entry = Code_Function_Entry(function);
    if (entry == nullptr) return false;
    RValue_Free(result);
    RValue_InitNewMethod(result);
    // The cast relies on RValue_InitNewMethod having just put a new method object into result.
    static_cast<CScriptRef*>(result->obj)->m_nativeRoutine = entry->routine;
    return true;
}

// Writes a cell or one element of it and settles the cell's property flags. A whole write to a set
// cell keeps its flags, so flags of 5 stay 5, while a cell that was unset ends with
// CELL_FLAGS_DEFAULT (7). An element write touches the flags only when the cell was unset before.
void WriteKeepingFlags(ZBObjectBase* object, RValue* cell, int32_t arrayIndex, const RValue* value)
{
    // Both are taken before the write, because afterwards the cell is no longer unset and its
    // flags may have been replaced along with the value.
    bool wasUnset = !IsSet(cell);
    uint32_t flags = cell->flags;
    GCOwnerScope owner(object);
    ZBObjectBase* previous = VM_AccessedObject;
    VM_AccessedObject = object;
    RValue_SetArrayElement(cell, value, AsInstanceArg(object), arrayIndex);
    VM_AccessedObject = previous;
    if (arrayIndex == ARRAY_INDEX_NONE)
        cell->flags = wasUnset ? CELL_FLAGS_DEFAULT : flags;
    else if (wasUnset)
        cell->flags = CELL_FLAGS_DEFAULT;
}

bool IsAccessor(const RValue* cell)
{
    return RValue_Kind(cell) == KIND_OBJECT && cell->obj != nullptr && cell->obj->m_kind == OBJECT_KIND_ACCESSOR;
}

} // namespace

// Reads a global or one of its elements into result. The look-up uses FindOrAllocVar, so even a
// read of an unknown id makes a cell. The function returns false when there is no global object,
// and result is then left untouched.
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite, bool copyOnWrite)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    if (global == nullptr) return false;
    RValue* cell = global->FindOrAllocVar(id);
    ZBObjectBase* previous = VM_AccessedObject;
    VM_AccessedObject = global;
    // An element is about to be written through this read, so a cell that is no array is turned
    // into a new one first. The collector is told because the global object now refers to that
    // array.
    if (prepareWrite && RValue_Kind(cell) != KIND_ARRAY) {
        RValue_MakeNewArray(cell);
        GC_WriteBarrier(global, cell->arr);
    }
    // The old content of result is released here, so the caller must pass an initialised value.
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    bool ok = RValue_GetArrayElement(result, cell, AsInstanceArg(global), arrayIndex, prepareWrite, copyOnWrite);
    VM_AccessedObject = previous;
    // The fallback is tried whatever the element read returned, and its success overrides a false
    // from that read.
    if (BuiltinFunctionFallback(id, result)) return true;
    return ok;
}

bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue* value)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    if (global == nullptr) return false;
    WriteKeepingFlags(global, global->FindOrAllocVar(id), arrayIndex, value);
    return true;
}

void Variable_SetScopeHead(ZBObjectBase* head)
{
    g_scopeHead = head;
}

ZBObjectBase* Variable_ScopeHead()
{
    return g_scopeHead;
}

namespace {

// The first scope of the chain (the head, then each scope's outer scope) that holds a set cell for the variable,
// and that cell; null when none does. The walk stops after a bounded number of links, so a chain that was made
// to loop cannot hang a look-up.
ZBObjectBase* ScopeHolding(int32_t id, RValue** cellOut)
{
    // At most 1024 scopes are visited; a variable held further out than that counts as not found.
    constexpr int kMaxScopeLinks = 1024;
    int links = 0;
    for (ZBObjectBase* scope = g_scopeHead; scope != nullptr && links < kMaxScopeLinks;
         scope = scope->m_outerScope, ++links) {
        RValue* cell = scope->FindVar(id);
        // An unset cell does not end the search, so a variable deleted in an inner scope uncovers
        // one with the same id further out.
        if (IsSet(cell)) {
            *cellOut = cell;
            return scope;
        }
    }
    *cellOut = nullptr;
    return nullptr;
}

} // namespace

// Result is cleared before the look-up and stays unset when neither a scope nor a built-in
// function supplies a value; the return is then false.
bool Variable_GetInScopeChain(int32_t id, int32_t arrayIndex, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    RValue* cell = nullptr;
    if (ZBObjectBase* scope = ScopeHolding(id, &cell)) {
        // An accessor's value comes from its getter, run on the scope that holds it. The array
        // index plays no part here, and the read counts as successful.
        if (IsAccessor(cell)) {
            JS_CallGetter(scope, result, cell);
            return true;
        }
        ZBObjectBase* previous = VM_AccessedObject;
        VM_AccessedObject = scope;
        bool ok = RValue_GetArrayElement(result, cell, AsInstanceArg(scope), arrayIndex, false, false);
        VM_AccessedObject = previous;
        return ok;
    }
    return BuiltinFunctionFallback(id, result);
}

// Writes to the innermost scope that already has the variable set. With the variable set only in
// an outer scope, that outer cell changes and the head gets no cell of its own.
bool Variable_SetInScopeChain(int32_t id, int32_t arrayIndex, const RValue* value)
{
    if (g_scopeHead == nullptr) return false;
    RValue* cell = nullptr;
    ZBObjectBase* scope = ScopeHolding(id, &cell);
    if (scope == nullptr) {
        // No scope holds it: the variable is made in the head.
        scope = g_scopeHead;
        cell = scope->FindOrAllocVar(id);
    } else if (IsAccessor(cell)) {
        // The setter takes the value instead of the cell, so the accessor itself stays in place
        // for later reads and writes.
        JS_CallSetter(scope, value, cell);
        return true;
    }
    WriteKeepingFlags(scope, cell, arrayIndex, value);
    return true;
}

// Deletes the whole variable; the array index is ignored. A variable that no scope holds counts as
// deleted and gives true.
bool Variable_DeleteInScopeChain(int32_t id, int32_t)
{
    RValue* cell = nullptr;
    if (ScopeHolding(id, &cell) == nullptr) return true;
    // Bit 2 of the flags permits deletion. CELL_FLAGS_DEFAULT has it (7 & 2 is 2), so a cell made
    // by an ordinary write can be deleted.
    if ((cell->flags & 2u) == 0) return false;
    // The cell stays in its scope as an unset one. The next write to it therefore gives it the
    // default flags again.
    RValue_Free(cell);
    *cell = RValue_MakeOfKind(KIND_UNSET);
    return true;
}

namespace {

// Carries one write through the world's instance walks, which pass it on as an untyped context
// pointer.
struct CheckedWriter
{
    int32_t id;
    int32_t arrayIndex;
    const RValue* value;
    int32_t objectIndex = -1; // pending lists: the object or an ancestor has it
    // Set once an instance has been accepted for the write; it stays false when the walks offered
    // only inactive or unrelated instances, and that leads to the error.
    bool any = false;
};

// Returns true for skipped instances as well as written ones, so the outcome shows in the any
// field and not in the return value.
bool WriteChecked(CInstance* instance, void* context)
{
    auto* w = static_cast<CheckedWriter*>(context);
    if (!Instance_IsActive(instance)) return true;
    // With objectIndex at -1 this test is off. Otherwise the instance's object must be that object
    // or descend from it.
    if (w->objectIndex >= 0 && !Instance_World()->ObjectIsA(Instance_World()->ObjectIndexOf(instance), w->objectIndex))
        return true;
    w->any = true;
    Variable_SetOfObject(AsObjectArg(instance), w->id, w->arrayIndex, w->value);
    return true;
}

} // namespace

// Takes three forms of target: -3 for the room's instances, 100000 and above for one instance id,
// and 0 to 99999 for an object index. Other negative targets match nothing and end in the error at
// the bottom.
void Variable_SetOfTargetIdChecked(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value)
{
    IInstanceWorld* world = Instance_World();
    CheckedWriter w{id, arrayIndex, value};
    if (target == -3) {
        // Without a world or a room the write is dropped silently; the error is kept for a room in
        // which no instance was accepted.
        if (world == nullptr || !world->HasRoom()) return;
        world->ForEachRoomInstance(WriteChecked, &w);
        if (!w.any) VM_ThrowError("Unable to find any instance for object index '%d'", target);
        return;
    }
    if (target >= 100000) {
        CInstance* instance = Instance_FindById(target);
        if (instance == nullptr) {
            VM_ThrowError("Unable to find any instance for object index '%d'", target);
            return;
        }
        // An instance that is found but already destroyed is no error; the write is just skipped.
        if (!Instance_IsDestroyed(instance)) Variable_SetOfObject(AsObjectArg(instance), id, arrayIndex, value);
        return;
    }
    if (target >= 0 && world != nullptr && world->ObjectExists(target)) {
        world->ForEachWithDescendants(target, WriteChecked, &w);
        // Set only after the walk by object, which already selects by target. The two pending
        // lists are not walked by object, so WriteChecked has to filter them itself.
        w.objectIndex = target;
        world->ForEachPendingObjectChange(WriteChecked, &w);
        world->ForEachPendingActivation(WriteChecked, &w);
    }
    if (!w.any) {
        const char* name = (world != nullptr && target >= 0) ? world->ObjectName(target) : nullptr;
        VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", target,
                      name != nullptr ? name : "(null)");
    }
}

// Finds the object behind the target, then names it by its kind. The text belongs to the object,
// the world or the program, so the caller must not free it. A target that leads to no name also
// sets g_VariableNoInstance.
const char* Variable_TargetKindName(int32_t target, ZBObjectBase* self, ZBObjectBase* other)
{
    ZBObjectBase* object = nullptr;
    IInstanceWorld* world = Instance_World();
    if (target == -1)
        object = self;
    else if (target == -2)
        object = other;
    else if (target == -5)
        object = GC_GetGlobalObject();
    else if (target == -3 || target >= 0) {
        // The look-up only serves a message, so errors it raises itself are silenced until this
        // block ends.
        ErrorSilenceScope quiet;
        CInstance* instance = nullptr;
        if (target == -3) {
            ScriptWithIterator it{};
            CInstance* s = AsInstanceArg(self);
            CInstance* o = AsInstanceArg(other);
            RValue all = RValue_MakeReal(-3);
            // Opening a with-loop over everything puts its first instance into s, which is all
            // that is needed here.
            if (VM_WithBegin(&it, &s, &o, &all) > 0) instance = s;
            // VM_WithBegin may have changed s and o, so the end call gets fresh copies of self and
            // other. It runs even when no instance was found.
            CInstance* restoreSelf = AsInstanceArg(self);
            CInstance* restoreOther = AsInstanceArg(other);
            VM_WithEnd(&it, &restoreSelf, &restoreOther);
        } else {
            instance = Instance_FindFirstOfId(target);
        }
        object = AsObjectArg(instance);
    }
    g_VariableNoInstance = false;
    if (object != nullptr) {
        if (object->m_kind == OBJECT_KIND_INSTANCE) {
            const char* name =
                world != nullptr ? world->ObjectName(world->ObjectIndexOf(AsInstanceArg(object))) : nullptr;
            // An instance whose object has no name falls through to "<unknown_object>".
            if (name != nullptr) return name;
        } else if (object->m_kind == OBJECT_KIND_ACCESSOR) {
            return "accessor";
        } else if (object->m_kind == OBJECT_KIND_SCRIPTREF) {
            return "function";
        } else if (object->m_className != nullptr) {
            // The lengths 12 and 11 are those of the prefixes and must change with them. A class
            // name "qil_Script_Foo" comes back as "Foo", a pointer into the same string.
            if (std::strncmp(object->m_className, "___struct___", 12) == 0) return "struct";
            if (std::strncmp(object->m_className, "qil_Script_", 11) == 0) return object->m_className + 11;
            return object->m_className;
        }
    }
    g_VariableNoInstance = true;
    return "<unknown_object>";
}

// Clears the flags and also restores the standard size, which a loaded save may have changed.
void Variable_InitGlobalVarFlags()
{
    Flags().assign(GLOBALVAR_FLAG_TABLE_SIZE, 0);
}

// Id 100000 reads entry 0, and with the standard size of 10000 id 109999 reads the last one; ids
// outside the table give 0. The subtraction is done in 64 bits so that a very negative id cannot
// overflow.
int32_t Variable_IsGlobalVar(int32_t id)
{
    std::vector<uint8_t>& f = Flags();
    int64_t index = static_cast<int64_t>(id) - 100000;
    return (index >= 0 && index < static_cast<int64_t>(f.size())) ? f[static_cast<size_t>(index)] : 0;
}

// An id outside the table is ignored; the table does not grow.
void Variable_SetGlobalVar(int32_t id, bool flag)
{
    std::vector<uint8_t>& f = Flags();
    int64_t index = static_cast<int64_t>(id) - 100000;
    if (index >= 0 && index < static_cast<int64_t>(f.size())) f[static_cast<size_t>(index)] = flag ? 1 : 0;
}

// This is the current size, which differs from GLOBALVAR_FLAG_TABLE_SIZE after loading a save with
// another table size.
int32_t Variable_GlobalVarTableSize()
{
    return static_cast<int32_t>(Flags().size());
}

namespace {

// The globals that have no fixed slot (every `global.name` of a game whose compiled code declares none) follow
// the flag table by name: this marker, their count, then each name and value. Saves written without the part
// go straight on to the cameras, whose first value is a small count, so the marker tells the two apart.
constexpr int32_t kNamedGlobalsMarker = 0x4D414E47; // "GNAM"

// With 3 declared globals, the base id plus 0, 1 and 2 are fixed slots, and base plus 3 is the
// first named one.
bool IsNamedGlobal(int32_t id)
{
    return id >= VARIABLE_ID_USER_BASE + Code_GlobalVariableCount();
}

} // namespace

// Writes in the order ReadSavedGlobals expects. A value that cannot be written ends the save with
// false, and what was written up to then stays in the buffer.
bool Variable_SaveGlobals(IValueBuffer* buffer)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    int32_t count = Code_GlobalVariableCount();
    buffer->WriteS32(count);
    for (int32_t i = 0; i < count; ++i) {
        // FindVar makes no cell, so saving does not alter the global object. A slot without a cell
        // is written as an unset value, which keeps the later slots in their places.
        RValue* cell = global != nullptr ? global->FindVar(VARIABLE_ID_USER_BASE + i) : nullptr;
        RValue unset = RValue_MakeOfKind(KIND_UNSET);
        if (!RValue_WriteToBuffer(cell != nullptr ? cell : &unset, buffer)) return false;
    }
    std::vector<uint8_t>& f = Flags();
    buffer->WriteS32(static_cast<int32_t>(f.size()));
    for (uint8_t flag : f)
        buffer->WriteS32(flag);

    // A global whose value would not read back whole (a native function or pointer, or an object that is no
    // struct, anywhere in it) is left out: a load keeps the value the running game has rather than replacing it
    // with a null object.
    std::vector<std::pair<const char*, RValue*>> named;
    if (global != nullptr) {
        // The entries are gathered first because their count goes into the buffer ahead of them.
        // The list holds pointers to the live cells, so the globals must not change until the loop
        // below has finished.
        global->ForEachVariable([&named](int32_t id, RValue* cell) {
            if (!IsNamedGlobal(id) || RValue_Kind(cell) == KIND_UNSET || !RValue_CanSaveWhole(cell)) return;
            // Ids without a known name are dropped, since a load finds these globals again by name
            // alone.
            const char* name = Code_Variable_GetName("", -5, id);
            if (name != nullptr && std::strcmp(name, "<unknown variable>") != 0) named.emplace_back(name, cell);
        });
    }
    // The marker and count are written even when the list is empty.
    buffer->WriteS32(kNamedGlobalsMarker);
    buffer->WriteS32(static_cast<int32_t>(named.size()));
    for (const auto& [name, cell] : named) {
        buffer->WriteString(name);
        if (!RValue_WriteToBuffer(cell, buffer)) return false;
    }
    return true;
}

namespace {

// Reads the globals save; with apply false it only checks it (the values read are released again).
bool ReadSavedGlobals(IValueBuffer* buffer, bool apply)
{
    int32_t count = 0;
    if (!buffer->ReadS32(&count)) {
        VM_ThrowError("Save game is damaged: the globals are missing");
        return false;
    }
    // The fixed slots are stored by position without names, so another count would put values into
    // the wrong variables. The check also bounds the reserve below.
    if (count != Code_GlobalVariableCount()) {
        VM_ThrowError("Save game format has changed");
        return false;
    }
    // Everything is read before anything changes, so a damaged save leaves the game as it was. A damaged value
    // raises its error from inside the read: what was read before it is given back as the error leaves.
    struct ReadValues
    {
        std::vector<RValue> values;
        std::vector<std::pair<std::string, RValue>> named;
        ReadValues() = default;
        ReadValues(const ReadValues&) = delete;
        ReadValues& operator=(const ReadValues&) = delete;
        // Frees whatever is still held on every way out, including the check-only one. Values that
        // were handed over have been reset to undefined by then, so they are not released twice.
        ~ReadValues()
        {
            for (RValue& v : values)
                RValue_Free(&v);
            for (auto& entry : named)
                RValue_Free(&entry.second);
        }
    } read;
    std::vector<RValue>& values = read.values;
    values.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue v = RValue_MakeUndefined();
        if (!RValue_ReadFromBuffer(&v, buffer)) return false;
        // The list takes over the reference held by v; v must not be freed here as well.
        values.push_back(v);
    }
    int32_t size = 0;
    // Each flag takes 4 bytes, so with 400 bytes left a size above 100 is refused before memory is
    // set aside for it. The reads in the loop below rely on this and go unchecked.
    if (!buffer->ReadS32(&size) || size < 0 || static_cast<size_t>(size) > buffer->Remaining() / 4) {
        VM_ThrowError("Save game is damaged: bad globalvar table size");
        return false;
    }
    std::vector<uint8_t> flags(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
        int32_t v = 0;
        buffer->ReadS32(&v);
        flags[static_cast<size_t>(i)] = v != 0 ? 1 : 0;
    }
    std::vector<std::pair<std::string, RValue>>& named = read.named;
    int32_t marker = 0;
    // Peeking leaves the position alone, so when the marker is absent the next reader starts at
    // the right value.
    if (buffer->PeekS32(&marker) && marker == kNamedGlobalsMarker) {
        buffer->ReadS32(&marker);
        int32_t namedCount = 0;
        // Every entry takes at least its name's NUL and a 4-byte kind.
        if (!buffer->ReadS32(&namedCount) || namedCount < 0 || static_cast<size_t>(namedCount) > buffer->Remaining() / 5) {
            VM_ThrowError("Save game is damaged: bad count of named globals");
            return false;
        }
        named.reserve(static_cast<size_t>(namedCount));
        for (int32_t i = 0; i < namedCount; ++i) {
            const char* text = nullptr;
            int32_t length = 0;
            if (!buffer->ReadString(&text, &length) || length == 0) {
                VM_ThrowError("Save game is damaged: a global without its name");
                return false;
            }
            std::string name(text, static_cast<size_t>(length));
            RValue v = RValue_MakeUndefined();
            if (!RValue_ReadFromBuffer(&v, buffer)) return false;
            named.emplace_back(std::move(name), v);
        }
    }
    // A check stops here, with everything read and validated but nothing changed; the destructor
    // releases the values.
    if (!apply) return true;
    ZBObjectBase* global = GC_GetGlobalObject();
    // Moves one value into its global cell and leaves undefined behind in the source. Without a
    // global object the value is just released.
    auto store = [global](int32_t id, RValue* v) {
        if (global == nullptr) {
            RValue_Free(v);
            *v = RValue_MakeUndefined();
            return;
        }
        GCOwnerScope owner(global);
        RValue* cell = global->FindOrAllocVar(id);
        RValue_Free(cell);
        *cell = *v; // takes over the reference
        // Arrays and objects are reported to the collector because the cell was filled directly
        // here and not through RValue_SetArrayElement.
        if (RValue_Kind(v) == KIND_ARRAY || RValue_Kind(v) == KIND_OBJECT) GC_WriteBarrier(global, v->obj);
        *v = RValue_MakeUndefined();
    };
    for (auto& [name, value] : named) {
        // The name is turned into the running game's own id, which need not be the id it had when
        // the save was made.
        int32_t id = Code_Variable_GetId(name.c_str());
        // A name that is a built-in variable's, or that falls in the fixed slots, is not a named global.
        if (id < VARIABLE_ID_USER_BASE || !IsNamedGlobal(id)) {
            RValue_Free(&value);
            value = RValue_MakeUndefined();
        } else {
            store(id, &value);
        }
    }
    for (int32_t i = 0; i < count; ++i)
        store(VARIABLE_ID_USER_BASE + i, &values[static_cast<size_t>(i)]);
    // The saved table replaces the current one whole, its size included.
    Flags() = std::move(flags);
    return true;
}

} // namespace

bool Variable_LoadGlobals(IValueBuffer* buffer)
{
    return ReadSavedGlobals(buffer, true);
}

// The reads move the buffer's position just as a load does, so the buffer must be set back to the
// start of the globals before Variable_LoadGlobals reads them.
bool Variable_CheckGlobals(IValueBuffer* buffer)
{
    return ReadSavedGlobals(buffer, false);
}
