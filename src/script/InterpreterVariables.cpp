// How the interpreter reads and writes variables: the push family (constants, variables of every scope,
// locals, globals, built-ins), pop (stores, deletes, the undefined store and the swap form), the prepared
// fast store into a local, and the array, static and null-test sub-codes of the break instruction.
#include <cstring>

#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"
#include "core/BuiltinVariables.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/GlobalVariables.h"
#include "script/InterpreterFastPaths.h"
#include "script/InterpreterMachine.h"
#include "script/VariableAccess.h"

namespace {

// The cell id that marks a code's static object as initialised. VM_BREAK_SETSTATIC creates the
// cell and VM_BREAK_ISSTATICOK tests that it exists; the number stored in it is not looked at.
constexpr int32_t kStaticFlagId = 99999;

// Negative scopes select a special search; zero and above are target ids handed to the
// Variable_GetOfTargetId family. The numbers are compared with the short field of the word and
// with targets popped from the stack, so they are part of the code format and cannot be
// renumbered.
enum Scope : int32_t
{
    SCOPE_SELF = -1,
    SCOPE_OTHER = -2,
    SCOPE_ALL = -3,
    SCOPE_NOONE = -4,
    SCOPE_GLOBAL = -5,
    SCOPE_BUILTIN = -6,
    SCOPE_LOCAL = -7,
    SCOPE_SELF_LOCALS_FIRST = -8,
    SCOPE_STACK_TARGET = -9,
    SCOPE_CONTAINER_KEY = -10,
    SCOPE_CHAIN = -11,
    SCOPE_LOCALS_CHAIN = -12,
    SCOPE_ARGUMENT = -13,
    SCOPE_UNSET = -14,
    SCOPE_ARGUMENTS = -15,
    SCOPE_STATIC = -16,
};

// A decoded variable reference.
struct VarRef
{
    int32_t id = -1;
    int32_t scope = 0;
    // ARRAY_INDEX_NONE addresses the cell itself; another index addresses an element of the array
    // in it.
    int32_t index = ARRAY_INDEX_NONE;
    // Push with bit 28 alone: the read may create what it passes through, such as a missing local
    // in scope -7.
    bool prepareWrite = false;
    // Push with bits 28 and 31 together; see DecodeRef.
    bool copyOnWrite = false;
    bool keepUndeletable = false; // pop: the stored value loses property flag 2
};

// Reads the reference and pops what it asks for (the index, then the scope).
uint8_t* DecodeRef(uint32_t word, uint32_t ref, bool forPush, uint8_t* sp, VarRef* r)
{
    // The id takes bits 0-26 and the flags start at bit 28. Example: 0xA0000005 has bits 31 and 29
    // set, so it is id 5 with no index on the stack and the scope in the word.
    r->id = static_cast<int32_t>(ref & 0x07FFFFFFu);
    const bool b28 = (ref & (1u << 28)) != 0;
    const bool scopeInWord = (ref & (1u << 29)) != 0;
    const bool instance = (ref & (1u << 30)) != 0;
    const bool noIndex = (ref & (1u << 31)) != 0;
    bool popIndex = !noIndex;
    if (forPush) {
        // For a push, bit 31 together with bit 28 does not mean "no index": the pair asks for copy
        // on write and an index is still popped. Example: 0xB0000005 pops 4 bytes for the index,
        // then takes the scope from the word.
        if (noIndex && b28) {
            popIndex = true;
            r->copyOnWrite = true;
        } else {
            r->prepareWrite = b28;
        }
    } else {
        // For a pop, bit 28 has a different meaning and leaves the handling of the index alone.
        r->keepUndeletable = b28;
    }
    // The index lies on top of the scope, so it must come off first; swapping the two steps would
    // exchange their values.
    if (popIndex) {
        r->index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    if (scopeInWord) {
        // Bit 30 lifts the short field by 100000, which moves it into the range of instance ids: a
        // field of 5 gives scope 100005, handled by the branch for scopes of zero and above.
        r->scope = VM_ShortField(word) + (instance ? 100000 : 0);
    } else {
        r->scope = VM_Load<int32_t>(sp);
        sp += 4;
    }
    return sp;
}

const char* NameOf(int32_t id)
{
    return Code_Variable_GetName(nullptr, 0, id);
}

// Being false, it makes each read or store whose target names nothing raise its error through
// ThrowUnresolved.
bool BadRefsIgnored()
{
    return false;
}

// A cell of an object read through the element read (the index and flags applied).
bool ReadCell(RValue* cell, const VarRef& r, ZBObjectBase* self, RValue* out)
{
    // Callers pass the result of a cell search straight in, so a missing cell arrives here as null
    // and counts as a failed read.
    if (cell == nullptr) return false;
    return RValue_GetArrayElement(out, cell, AsInstanceArg(self), r.index, r.prepareWrite, r.copyOnWrite);
}

// Stores with `owner` on top of the collector's owner stack, so the store is made on behalf of the
// object that holds the cell. The pop count must match the single push. An index of
// ARRAY_INDEX_NONE stores into the cell itself.
void WriteCell(ZBObjectBase* owner, RValue* cell, const RValue* value, ZBObjectBase* self, int32_t index)
{
    GC_PushOwner(owner);
    RValue_SetArrayElement(cell, value, AsInstanceArg(self), index);
    GC_PopOwners(1);
}

// The first instance or struct that a target value names (scopes -9 and -10); null when none.
ZBObjectBase* ObjectOfTargetValue(const RValue& v, VMExec* exec)
{
    const uint32_t k = RValue_Kind(&v);
    if (k == KIND_OBJECT || k == KIND_PTR) return v.obj;
    // Numbers, bools and strings are converted to an integer first. -1, -2 and -5 then mean self,
    // other and the global object, and another number yields the first instance found for that id.
    if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_STRING) {
        const int32_t target = RValue_ToInt32(&v);
        if (target == SCOPE_SELF) return exec->self;
        if (target == SCOPE_OTHER) return exec->other;
        if (target == SCOPE_GLOBAL) return GC_GetGlobalObject();
        return AsObjectArg(Instance_FindFirstOfId(target));
    }
    return nullptr;
}

// Null when the context has no code; callers treat that as having no statics.
ZBObjectBase* StaticObjectOf(VMExec* exec)
{
    return exec->code != nullptr ? exec->code->GetStaticObject() : nullptr;
}

// The cell of an argument of scope -15 (null when there is none).
RValue* VM_ArgumentCell(VMExec* exec, int32_t id, int32_t* index)
{
    // The lookup relies on consecutive ids: "argument" itself, then one id for each numbered
    // argument.
    const int32_t first = Variable_BuiltIn_Find("argument");
    if (first < 0 || id < first) return nullptr;
    int32_t n = 0;
    if (id == first) {
        // The indexed form uses the index to choose the argument. It is cleared for the caller, or
        // the element read would apply it a second time to the value found.
        n = *index;
        *index = ARRAY_INDEX_NONE;
    } else {
        // A numbered argument carries its number in the id: if "argument" were id 50, id 53 would
        // be argument 2. The index stays with the caller and addresses an element of that
        // argument.
        n = id - first - 1;
    }
    // The bound is the count the call was really given, so an argument that was not passed has no
    // cell.
    if (n < 0 || n >= exec->argc) return nullptr;
    return &exec->args[n];
}

// The cell of scope -13 (slot, depth); null when the chain is too short.
RValue* ArgumentScopeCell(VMExec* exec, int32_t id)
{
    // The id is a packed pair here and not a variable id: 0x0203 is slot 3 of the call two levels
    // out.
    const int32_t slot = id & 0xFF, depth = (id >> 8) & 0xFF;
    // Depth 0 is the running call, whose arguments lie on the stack and need no search.
    if (depth == 0) return slot < exec->argc ? &exec->args[slot] : nullptr;
    // Each level of depth is one prototype step outwards from the running locals.
    ZBObjectBase* scope = VM_Locals(exec);
    for (int32_t d = 0; d < depth && scope != nullptr; ++d)
        scope = scope->m_prototype;
    if (scope == nullptr) return nullptr;
    // An outer call is reached through its arguments object in slot 0 of its locals. Variable 1 of
    // that object must hold another object, whose variables are numbered by argument slot. A
    // missing or differently typed link ends the search with null.
    RValue* argumentsObject = scope->FindVar(0);
    if (argumentsObject == nullptr || RValue_Kind(argumentsObject) != KIND_OBJECT || argumentsObject->obj == nullptr)
        return nullptr;
    RValue* holder = argumentsObject->obj->FindVar(1);
    if (holder == nullptr || RValue_Kind(holder) != KIND_OBJECT || holder->obj == nullptr) return nullptr;
    // The slot is created when absent, so an outer argument that was not passed gives a new cell
    // here, whereas depth 0 gives null.
    return holder->obj->FindOrAllocVar(slot);
}

// The object of the locals chain whose cell for the id is set (scope -12); null when none.
ZBObjectBase* LocalsChainHolder(VMExec* exec, int32_t id, RValue** cell)
{
    // The search runs from the innermost locals outwards. Unset cells are passed over, so a name
    // merely reserved in an inner function does not hide one that is set further out.
    for (ZBObjectBase* o = VM_Locals(exec); o != nullptr; o = o->m_prototype) {
        RValue* c = o->FindVar(id);
        if (c != nullptr && RValue_Kind(c) != KIND_UNSET) {
            *cell = c;
            // The holder is returned as well as the cell because a store has to name it as the
            // owner.
            return o;
        }
    }
    *cell = nullptr;
    return nullptr;
}

// Pops what a reference of scope -9 (the target) or -10 (the target, then the key) takes from the stack.
uint8_t* TakeTargetAndKey(const VarRef& r, uint8_t* sp, RValue* target, RValue* key)
{
    *target = RValue_MakeUndefined();
    *key = RValue_MakeUndefined();
    // The target is on top, with the key in the 16 bytes above it in memory. Both are moved out of
    // their slots, so the caller owns them and must free both on each way out.
    if (r.scope == SCOPE_STACK_TARGET) {
        *target = VM_LoadValue(sp);
        sp += 16;
    } else if (r.scope == SCOPE_CONTAINER_KEY) {
        *target = VM_LoadValue(sp);
        *key = VM_LoadValue(sp + 16);
        sp += 32;
    }
    // Other scopes take nothing and leave both values undefined, which the caller can free just
    // the same.
    return sp;
}

// The index of a container access into an array.
int32_t ContainerIndex(const RValue* key)
{
    return Real_ToInt32(RValue_ToReal(key));
}

// The key of a container access into a struct as a text, held by *name (which the caller frees); null when the
// key has no text.
const char* ContainerKeyText(const RValue* key, RValue* name)
{
    *name = RValue_MakeUndefined();
    // On failure *name may still have been written, so the callers free it even when they get
    // null.
    if (F_JS_ToString(name, key) != JS_STATUS_OK) return nullptr;
    // A converted key without a text becomes the empty string, which keeps null as the sign of a
    // failed conversion. The text belongs to *name and is gone once that is freed.
    return name->str != nullptr && name->str->m_text != nullptr ? name->str->m_text : "";
}

// Raises the error of a target that names nothing: a reference error for a target never set, else a type error.
// `bracket` names the variable as a container key (obj[name]) instead of a member (obj.name).
void ThrowUnresolved(const VarRef& r, bool asReference, bool bracket = false)
{
    // snprintf cuts a long variable name at the buffer's size instead of running past it.
    char message[256];
    std::snprintf(message, sizeof message, "Variable %s%s%s%s(%d, %d) cannot be resolved.", "<unknown_object>",
                  bracket ? "[" : ".", NameOf(r.id), bracket ? "]" : "", r.id, r.index);
    if (asReference)
        JS_ThrowReferenceError(message);
    else
        JS_ThrowTypeError(message);
}

// Leaves undefined in a read's result.
void ReadUndefined(RValue* out)
{
    // The old content is released before it is overwritten, or its reference would be lost.
    RValue_Free(out);
    *out = RValue_MakeUndefined();
}

// ---- reads ----

// Reads by the scope table; false when the read failed.
bool ReadScoped(VMExec* exec, const VarRef& r, const RValue* target, const RValue* key, RValue* out)
{
    ZBObjectBase* self = exec->self;
    switch (r.scope) {
    case SCOPE_SELF: return Variable_GetOfObject(self, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
    case SCOPE_OTHER: return Variable_GetOfObject(exec->other, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
    case SCOPE_ALL: return Variable_GetOfTargetId(SCOPE_ALL, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
    // The flag makes PushVariable choose the "unable to find any instance" message instead of the
    // one for an unset variable.
    case SCOPE_NOONE: g_VariableNoInstance = true; return false;
    case SCOPE_GLOBAL: return Variable_GetGlobal(r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
    case SCOPE_BUILTIN: {
        // A built-in reference can turn out to be a global variable, so this is asked before the
        // id is split into ranges.
        if (Variable_IsGlobalVar(r.id)) return Variable_GetGlobal(r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
        // Ids below the instance count and ids above 9999 are looked up on self. What lies between
        // goes to the getter table.
        if (r.id < Variable_BuiltIn_InstanceCount() || r.id > 9999)
            return Variable_GetOfObject(self, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
        const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(r.id);
        if (entry == nullptr || entry->getter == nullptr) return false;
        return entry->getter(AsInstanceArg(self), r.index, out);
    }
    case SCOPE_LOCAL: {
        if (VM_Locals(exec) == nullptr) return false;
        // A read that prepares a write creates the local, so that the following element store has
        // a cell to work on. A plain read must not create it, because the missing cell is what
        // produces the "not set" message.
        RValue* cell = r.prepareWrite ? VM_Locals(exec)->FindOrAllocVar(r.id) : VM_Locals(exec)->FindVar(r.id);
        return ReadCell(cell, r, self, out);
    }
    case SCOPE_SELF_LOCALS_FIRST: {
        // Ids below VARIABLE_ID_USER_BASE skip the locals and go straight to self. A user variable
        // found in the locals is taken from there without looking at self.
        if (r.id >= VARIABLE_ID_USER_BASE && VM_Locals(exec) != nullptr) {
            RValue* cell = VM_Locals(exec)->FindVar(r.id);
            if (cell != nullptr) return ReadCell(cell, r, self, out);
        }
        return Variable_GetOfObject(self, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
    }
    case SCOPE_STACK_TARGET: {
        const uint32_t k = RValue_Kind(target);
        if (k == KIND_OBJECT || k == KIND_PTR)
            return Variable_GetOfObject(target->obj, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
        if (k == KIND_REAL || k == KIND_STRING || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
            const int32_t n = RValue_ToInt32(target);
            // The number is first tried as self, other or a single instance id.
            ZBObjectBase* o = n == SCOPE_SELF ? self : n == SCOPE_OTHER ? exec->other : AsObjectArg(Instance_FindById(n));
            // When no instance has that id, a number of zero or more is retried as a target id; a
            // negative one has no further meaning here and is an error.
            if (o == nullptr && n >= 0) {
                return Variable_GetOfTargetId(n, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
            }
            if (o == nullptr) {
                VM_ThrowError("Unable to find instance for object index %d", n);
                return false;
            }
            return Variable_GetOfObject(o, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
        }
        // A target that was never set raises a reference error; other kinds that cannot hold
        // members raise a type error.
        if (!(k == KIND_UNDEFINED && BadRefsIgnored())) ThrowUnresolved(r, k == KIND_UNSET);
        ReadUndefined(out);
        // The error has been raised already, so the read counts as successful. With false,
        // PushVariable would report a second one.
        return true;
    }
    case SCOPE_CONTAINER_KEY: {
        const uint32_t k = RValue_Kind(target);
        if (k == KIND_ARRAY) {
            // A local copy of the value, because the element read takes a pointer it may write
            // through and `target` is const. The copy takes no reference, so it is not freed.
            RValue container = *target;
            return RValue_GetArrayElement(out, &container, AsInstanceArg(self), ContainerIndex(key), false, false);
        }
        ZBObjectBase* object = (k == KIND_OBJECT || k == KIND_PTR) ? target->obj : ObjectOfTargetValue(*target, exec);
        if (object == nullptr) {
            ThrowUnresolved(r, k == KIND_UNSET);
            ReadUndefined(out);
            return true;
        }
        // An array object is asked for the indexed element first. If the key is not answered as an
        // index, control falls through to the lookup by name, which serves named properties.
        if (object->m_className != nullptr && std::strcmp(object->m_className, "Array") == 0) {
            const RValue array = JS_ObjectValue(object);
            ReadUndefined(out);
            if (JS_ArrayGetIndexed(&array, key, out) == 1) return true;
        }
        RValue name;
        const char* text = ContainerKeyText(key, &name);
        if (text == nullptr) {
            RValue_Free(&name);
            return false;
        }
        // The property as found is the object's own cell, borrowed: the stack gets a copy with its own reference,
        // so that code run before the value is used (a setter it is handed to) cannot free it through the object.
        RValue found = RValue_MakeOfKind(KIND_UNSET);
        // `found` starts as unset, and still being unset afterwards is the sign that the object
        // has no such property.
        JS_GetProperty(object, &found, text);
        RValue_Free(&name);
        RValue_Free(out);
        *out = RValue_MakeUndefined();
        if (RValue_Kind(&found) != KIND_UNSET) {
            // The copy belongs to the value stack and not to an object, hence the null owner while
            // it is made.
            GCOwnerScope local(nullptr);
            RValue_Copy(out, &found);
        }
        // A property that does not exist reads as undefined and succeeds, unlike a missing
        // variable in the other scopes.
        return true;
    }
    case SCOPE_CHAIN: return Variable_GetInScopeChain(r.id, r.index, out);
    case SCOPE_LOCALS_CHAIN: {
        RValue* cell = nullptr;
        if (LocalsChainHolder(exec, r.id, &cell) == nullptr) return false;
        return ReadCell(cell, r, self, out);
    }
    case SCOPE_ARGUMENT: return ReadCell(ArgumentScopeCell(exec, r.id), r, self, out);
    case SCOPE_UNSET:
        // This scope succeeds with an unset value. PushVariable then reports it as not set, unless
        // script error objects are in use, when the unset value is pushed silently.
        RValue_Free(out);
        *out = RValue_MakeOfKind(KIND_UNSET);
        return true;
    case SCOPE_ARGUMENTS: {
        // A copy of the reference, because finding the cell can use up the index.
        VarRef local = r;
        RValue* cell = VM_ArgumentCell(exec, r.id, &local.index);
        return ReadCell(cell, local, self, out);
    }
    case SCOPE_STATIC: {
        ZBObjectBase* statics = StaticObjectOf(exec);
        RValue* cell = statics != nullptr ? statics->FindVar(r.id) : nullptr;
        // A static of the running code comes first. Failing that, the name is looked up on self's
        // prototype, or on null when there is no self.
        if (cell != nullptr) return ReadCell(cell, r, self, out);
        return Variable_GetOfObject(self != nullptr ? self->m_prototype : nullptr, r.id, r.index, out, r.prepareWrite,
                                    r.copyOnWrite);
    }
    default:
        // Negative numbers without a case above fail without a flag.
        if (r.scope >= 0)
            return Variable_GetOfTargetId(r.scope, r.id, r.index, out, r.prepareWrite, r.copyOnWrite);
        return false;
    }
}

// The object index used in the messages of a read.
int32_t MessageScope(VMExec* exec, int32_t scope)
{
    // For self, the message shows the instance's object index, which tells a reader more than -1.
    // Other scopes are shown as they are, and so is self when it is not an instance.
    if (scope != SCOPE_SELF || exec->self == nullptr) return scope;
    IInstanceWorld* world = Instance_World();
    return world != nullptr && exec->self->m_kind == OBJECT_KIND_INSTANCE ? world->ObjectIndexOf(AsInstanceArg(exec->self))
                                                                           : scope;
}

const char* ObjectNameOf(int32_t index)
{
    IInstanceWorld* world = Instance_World();
    const char* name = world != nullptr ? world->ObjectName(index) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

// The general read of a variable: decode the reference, take the target and key off the stack,
// read by scope, choose a message if the read failed, and push one 16-byte value. A value is
// pushed even after an error, so the stack depth stays what the following instructions expect.
uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    VarRef r;
    // This opcode has its scope in the word and no operand, so the operand must not be read. With
    // id -1 it serves scopes that yield a value without naming a variable.
    if (VM_Opcode(word) == VM_OP_PUSHV) {
        r.id = -1;
        r.scope = VM_ShortField(word);
    } else {
        sp = DecodeRef(word, VM_Load<uint32_t>(operand), true, sp, &r);
    }
    RValue target, key;
    sp = TakeTargetAndKey(r, sp, &target, &key);
    // Both error states are global and outlive a read. They are cleared here because the tests
    // after ReadScoped would otherwise see those of an earlier instruction.
    Array_ClearPendingIndexError();
    g_VariableNoInstance = false;
    // No object owns what is read for the stack, so the owner is null until the value is in its
    // slot.
    GC_PushOwner(nullptr);
    RValue out = RValue_MakeOfKind(KIND_UNSET);
    bool ok = false;
    try {
        ok = ReadScoped(exec, r, &target, &key, &out);
    } catch (...) {
        // The owner stack and the values taken off the value stack are known only to this
        // function, so they are put right before the exception goes on.
        GC_PopOwners(1);
        RValue_Free(&target);
        RValue_Free(&key);
        RValue_Free(&out);
        throw;
    }
    // The target can go now: `out` holds its own result, and the messages below use only the
    // reference and the context.
    RValue_Free(&target);
    RValue_Free(&key);
    sp = VM_PushValue(sp, RValue_MakeOfKind(KIND_UNSET));
    const bool instanceScope = r.scope >= 0 || r.scope == SCOPE_ALL;
    const bool unset = RValue_Kind(&out) == KIND_UNSET;
    // Arguments that do not exist, indices out of range and targets without instances fail outright; any other
    // read that leaves the value unset is a variable not set before reading it.
    const bool hardFailure = !ok && (g_PendingIndexError.pending || g_VariableNoInstance ||
                                     r.scope == SCOPE_ARGUMENTS || r.scope == SCOPE_ARGUMENT);
    // Example: scope 7 with no instances sets the no-instance flag, so the message names object 7.
    // A pending index error is the more exact cause and is left to the next branch.
    if (!ok && instanceScope && g_VariableNoInstance && !g_PendingIndexError.pending) {
        VM_ReportError(exec, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                       ObjectNameOf(r.scope));
    } else if (hardFailure || (!ok && !unset)) {
        if (g_PendingIndexError.pending)
            VM_ReportError(exec, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                           g_PendingIndexError.index, static_cast<int32_t>(g_PendingIndexError.length), r.scope,
                           NameOf(r.id), r.id, r.index);
        else if (g_VariableNoInstance)
            VM_ReportError(exec, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                           ObjectNameOf(r.scope));
        else
            VM_ReportError(exec, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", MessageScope(exec, r.scope),
                           NameOf(r.id), r.id, r.index);
    } else if (unset && !JS_GetScriptErrorObjects()) {
        VM_ReportError(exec, "Variable %s.%s(%d, %d) not set before reading it.",
                       Variable_TargetKindName(r.scope, exec->self, exec->other), NameOf(r.id), r.id, r.index);
    }
    // The slot takes over the reference that `out` holds, so `out` is not freed.
    VM_StoreValue(sp, out);
    GC_PopOwners(1);
    return sp;
}

} // namespace

namespace {

} // namespace

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // Type 1 decides both the operand's form and the slot's width: 16 bytes for a variable, 8 for
    // double, long and strings, 4 for the rest.
    const uint32_t type = VM_Type1(word);
    if (type == VM_TYPE_VARIABLE) {
        // An argument of the running level holding a number: copied straight from its cell.
        const uint32_t ref = VM_Load<uint32_t>(operand);
        if (VM_ShortField(word) == SCOPE_ARGUMENT && VM_PushNumberCell(VM_ArgumentCell(ref, exec), sp)) return sp;
        // A member of self, or of the struct or instance on top, holding a number.
        if (const RValue* own = VM_OwnSelfCell(word, ref, exec); own != nullptr && VM_IsNumberKind(own->kind)) {
            // A number carries no reference, so copying the 16 bytes is a complete copy.
            sp -= 16;
            std::memcpy(sp, own, 16);
            return sp;
        }
        // The tries above are shortcuts for numbers; whatever they refuse, including each case
        // that needs a message, goes on to PushVariable.
        if (VM_TryPushTargetNumber(word, ref, sp)) return sp;
        return PushVariable(word, sp, operand, exec);
    }
    switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
        // Constants are copied as raw bytes because neither the slot nor the operand need be
        // aligned for an 8-byte type.
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case VM_TYPE_STRING: {
        const char* text = VM_GameString(VM_Load<int32_t>(operand));
        sp -= 8;
        // The slot is a bare 8-byte pointer that owns the new string. A missing text pushes null,
        // so the width stays the same.
        VM_Store<RefString*>(sp, text != nullptr ? RefString::Create(text) : nullptr);
        return sp;
    }
    case VM_TYPE_DEBUG_STRING: {
        const int32_t n = VM_Load<int32_t>(operand);
        // These strings belong to the running code and are bounded by its own count; an index
        // outside it gives null.
        const char* text = n >= 0 && n < exec->stringCount ? exec->strings[n] : nullptr;
        sp -= 8;
        VM_Store<RefString*>(sp, text != nullptr ? RefString::Create(text) : nullptr);
        return sp;
    }
    case VM_TYPE_IMMEDIATE:
        sp -= 4;
        // The constant sits in the word itself and is widened to a 4-byte slot; no operand is
        // read.
        VM_Store<int32_t>(sp, VM_ShortField(word));
        return sp;
    // An unknown type leaves the stack as it was.
    default: return sp;
    }
}

// The same push as the immediate case of DoPush, for words whose opcode already says so; type 1 is
// not looked at.
uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t*, VMExec*)
{
    sp -= 4;
    VM_Store<int32_t>(sp, VM_ShortField(word));
    return sp;
}

// The dedicated pushes that preparation chooses for the forms loaded code carries most. Each copies a number
// from its cell and leaves everything else (other kinds, missing cells, other reference forms, the messages)
// to the general push.
uint8_t* VM_FastPushLocalValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const RValue* cell = VM_OwnLocalCell(VM_Load<uint32_t>(operand), exec);
    // A null cell is accepted and refused like a value that is not a number, so no test is needed
    // first.
    if (VM_PushNumberCell(cell, sp)) return sp;
    // A local holding a string or a struct (not a native property) is pushed as a copy that takes its reference,
    // as the general read leaves it; arrays and everything else take the general read.
    if (cell != nullptr && (RValue_Kind(cell) == KIND_STRING ||
                            (RValue_Kind(cell) == KIND_OBJECT && !NativeProperty_Is(cell)))) {
        RValue copy = RValue_MakeOfKind(KIND_UNSET);
        // The cell keeps its own reference and the slot gets another, so a later store into the
        // local cannot take the value away from the stack.
        RValue_Copy(&copy, cell);
        return VM_PushValue(sp, copy);
    }
    return DoPush(word, sp, operand, exec);
}

uint8_t* VM_FastPushArgument(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // Unlike DoPush, this does not compare the scope with -13: preparation must have chosen the
    // handler for an argument reference. A missing argument is reported on the general path.
    if (VM_PushNumberCell(VM_ArgumentCell(VM_Load<uint32_t>(operand), exec), sp)) return sp;
    return DoPush(word, sp, operand, exec);
}

uint8_t* VM_FastPushSelfValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // The word is passed along with the reference because the scope has to be checked as well as
    // the id.
    if (VM_PushNumberCell(VM_OwnSelfCell(word, VM_Load<uint32_t>(operand), exec), sp)) return sp;
    return DoPush(word, sp, operand, exec);
}

uint8_t* VM_FastPushTargetValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // The target on top of the stack is consumed only if the try succeeds; otherwise DoPush must
    // find it still in place.
    if (VM_TryPushTargetNumber(word, VM_Load<uint32_t>(operand), sp)) return sp;
    return DoPush(word, sp, operand, exec);
}

uint8_t* VM_FastPushGlobalValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    if (VM_PushNumberCell(VM_OwnGlobalCell(VM_Load<uint32_t>(operand)), sp)) return sp;
    return DoPush(word, sp, operand, exec);
}

// No type test is made, so the handler fits only words whose operand is 8 bytes wide.
uint8_t* VM_FastPushDouble(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec*)
{
    sp -= 8;
    std::memcpy(sp, operand, 8);
    return sp;
}

// Serves the 4-byte constants, integer and bool alike, since both are pushed as the same raw word.
uint8_t* VM_FastPushWord(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec*)
{
    sp -= 4;
    std::memcpy(sp, operand, 4);
    return sp;
}

namespace {

// push.l and push.g: the existing cell of the id (bits 0-26) on one object, with no index and no creation; a
// missing or unset cell is reported with the given message (name, id).
uint8_t* PushExistingCell(ZBObjectBase* object, const uint8_t* operand, uint8_t* sp, VMExec* exec, const char* message)
{
    const int32_t id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x07FFFFFFu);
    RValue* cell = object != nullptr ? object->FindVar(id) : nullptr;
    // Stays unset after a report and is pushed all the same, so a run that goes on with errors
    // silenced keeps its stack depth.
    RValue v = RValue_MakeOfKind(KIND_UNSET);
    if (cell == nullptr || RValue_Kind(cell) == KIND_UNSET)
        VM_ReportError(exec, message, NameOf(id), id);
    else
        RValue_Copy(&v, cell);
    return VM_PushValue(sp, v);
}

} // namespace

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // A local of the code's own cells holding a number: copied straight from its slot.
    if (VM_PushNumberCell(VM_OwnLocalSlot(exec, VM_Load<uint32_t>(operand) & VM_REF_ID_MASK), sp)) return sp;
    // Reached for strings, arrays and objects as well as for missing locals; just the missing and
    // unset ones are reported.
    return PushExistingCell(VM_Locals(exec), operand, sp, exec, "local variable %s(%d) not set before reading it.");
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // Numbers come straight from the global's slot; other kinds and missing globals take the
    // search by id below.
    if (VM_PushNumberCell(VM_OwnGlobalSlot(VM_Load<uint32_t>(operand) & VM_REF_ID_MASK), sp)) return sp;
    return PushExistingCell(GC_GetGlobalObject(), operand, sp, exec,
                            "global variable name '%s' index (%d) not set before reading it.");
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const int32_t id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x07FFFFFFu);
    // Real 0 is the answer for an id out of range and for an entry without a getter.
    RValue v = RValue_MakeReal(0.0);
    // The mask leaves no sign bit, so the id cannot be negative and the upper bound is enough.
    if (id >= Variable_BuiltIn_Count()) {
        VM_ReportError(exec, "DoPushBuiltin :: variable index is out of range %d max is %d", id,
                       Variable_BuiltIn_Count());
        return VM_PushValue(sp, v);
    }
    const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(id);
    // The getter gets no instance and no index, so this form suits built-ins that depend on
    // neither.
    if (entry != nullptr && entry->getter != nullptr) entry->getter(nullptr, ARRAY_INDEX_NONE, &v);
    return VM_PushValue(sp, v);
}

// ---- stores ----

namespace {

// The store by the scope table; false when it failed.
bool WriteScoped(VMExec* exec, const VarRef& r, const RValue* target, const RValue* key, const RValue* value)
{
    ZBObjectBase* self = exec->self;
    switch (r.scope) {
    case SCOPE_SELF: return Variable_SetOfObject(self, r.id, r.index, value);
    case SCOPE_OTHER: return Variable_SetOfObject(exec->other, r.id, r.index, value);
    case SCOPE_GLOBAL: return Variable_SetGlobal(r.id, r.index, value);
    case SCOPE_BUILTIN: {
        if (Variable_IsGlobalVar(r.id)) return Variable_SetGlobal(r.id, r.index, value);
        // The same split as in the read: 10000 and above goes to self here, just as "above 9999"
        // does there.
        if (r.id < Variable_BuiltIn_InstanceCount() || r.id >= 10000)
            return Variable_SetOfObject(self, r.id, r.index, value);
        const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(r.id);
        if (entry == nullptr || !entry->settable || entry->setter == nullptr) {
            VM_ThrowError("unable to set built in variable %s\n", Variable_BuiltIn_Name(r.id));
            // The error has been raised, so true keeps DoPop from adding its own "set failed"
            // message. The other branches that report for themselves return true for the same
            // reason.
            return true;
        }
        return entry->setter(AsInstanceArg(self), r.index, value);
    }
    case SCOPE_LOCAL:
        if (VM_Locals(exec) == nullptr) return false;
        // A local comes into being at its first store, so the cell is created when missing and the
        // locals object is its owner.
        WriteCell(VM_Locals(exec), VM_Locals(exec)->FindOrAllocVar(r.id), value, self, r.index);
        return true;
    case SCOPE_SELF_LOCALS_FIRST:
        // The store does not look in the locals, although the read of this scope does: it goes to
        // a global variable or to self.
        if (Variable_IsGlobalVar(r.id)) return Variable_SetGlobal(r.id, r.index, value);
        return Variable_SetOfObject(self, r.id, r.index, value);
    case SCOPE_STACK_TARGET: {
        const uint32_t k = RValue_Kind(target);
        // Only numbers and bools are taken as ids here; a string target, which the read converts,
        // ends in ThrowUnresolved.
        if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
            const int32_t n = RValue_ToInt32(target);
            if (n == SCOPE_SELF) return Variable_SetOfObject(self, r.id, r.index, value);
            if (n == SCOPE_OTHER) return Variable_SetOfObject(exec->other, r.id, r.index, value);
            if (n == SCOPE_GLOBAL) return Variable_SetGlobal(r.id, r.index, value);
            // The checked store deals with its own failures, so nothing is passed on to DoPop.
            Variable_SetOfTargetIdChecked(n, r.id, r.index, value);
            return true;
        }
        if (k == KIND_OBJECT || k == KIND_PTR) return Variable_SetOfObject(target->obj, r.id, r.index, value);
        if (!BadRefsIgnored()) ThrowUnresolved(r, k == KIND_UNSET);
        return true;
    }
    case SCOPE_CONTAINER_KEY: {
        const uint32_t k = RValue_Kind(target);
        if (k == KIND_ARRAY) {
            // The copy shares the array pointer with the target, so the element is written into
            // the array that the script holds.
            RValue container = *target;
            WriteCell(AsObjectArg(nullptr), &container, value, self, ContainerIndex(key));
            return true;
        }
        if (k == KIND_OBJECT && target->obj != nullptr) {
            RValue name;
            const char* text = ContainerKeyText(key, &name);
            if (text == nullptr) {
                RValue_Free(&name);
                JS_ThrowTypeError("could not convert array-style access key to a string");
                return true;
            }
            // A name that has no variable id cannot belong to a cell on the object, so a negative
            // id skips the search.
            const int32_t id = Code_Variable_Find(nullptr, text);
            RValue* cell = id >= 0 ? target->obj->FindVar(id) : nullptr;
            // An accessor must have its setter called; storing over the cell would replace the
            // accessor itself.
            if (cell != nullptr && JS_IsAccessorProperty(cell)) {
                JS_CallSetter(target->obj, value, cell);
            } else {
                JS_Put(target->obj, text, value, false);
            }
            RValue_Free(&name);
            return true;
        }
        if (!BadRefsIgnored()) ThrowUnresolved(r, false, true);
        return true;
    }
    case SCOPE_CHAIN: return Variable_SetInScopeChain(r.id, r.index, value);
    case SCOPE_LOCALS_CHAIN: {
        RValue* cell = nullptr;
        ZBObjectBase* holder = LocalsChainHolder(exec, r.id, &cell);
        // If no function in the chain has the name set, the store creates it in the innermost
        // locals. If an outer one has it, that outer variable is changed.
        if (holder == nullptr) {
            if (VM_Locals(exec) == nullptr) return false;
            holder = VM_Locals(exec);
            cell = holder->FindOrAllocVar(r.id);
        }
        WriteCell(holder, cell, value, self, r.index);
        return true;
    }
    case SCOPE_ARGUMENT: {
        RValue* cell = ArgumentScopeCell(exec, r.id);
        if (cell == nullptr) {
            VM_ReportError(exec, "Unable to find any instance for argument scope '%d / %d'", r.id & 0xFF,
                           (r.id >> 8) & 0xFF);
            // The report above is the whole answer; unlike the read, a missing argument is not
            // treated as a failed store.
            return true;
        }
        WriteCell(VM_Locals(exec), cell, value, self, r.index);
        return true;
    }
    case SCOPE_ARGUMENTS: {
        // A local copy, as the search clears the index when it served to choose the argument.
        int32_t index = r.index;
        RValue* cell = VM_ArgumentCell(exec, r.id, &index);
        if (cell == nullptr) return false;
        WriteCell(VM_Locals(exec), cell, value, self, index);
        return true;
    }
    case SCOPE_STATIC: {
        ZBObjectBase* statics = StaticObjectOf(exec);
        if (statics == nullptr) return false;
        RValue* cell = statics->FindVar(r.id);
        // An existing static is written directly with the static object as owner; a new one goes
        // through the general object store, which also gets the index.
        if (cell != nullptr) {
            WriteCell(statics, cell, value, self, r.index);
            return true;
        }
        return Variable_SetOfObject(statics, r.id, r.index, value);
    }
    // "All", "none" and "unset" can be read from, with a result or a failure, but there is no
    // single place to store into.
    case SCOPE_ALL:
    case SCOPE_NOONE:
    case SCOPE_UNSET:
        VM_ReportError(exec, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                       NameOf(r.id));
        return true;
    default:
        if (r.scope >= 0) {
            Variable_SetOfTargetIdChecked(r.scope, r.id, r.index, value);
            return true;
        }
        VM_ReportError(exec, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                       NameOf(r.id));
        return true;
    }
}

// The delete form: pushes the 16-byte bool result (or nothing when the scope has no delete).
uint8_t* DeleteScoped(VMExec* exec, const VarRef& r, const RValue* target, const RValue* key, uint8_t* sp)
{
    bool result = false;
    switch (r.scope) {
    case SCOPE_ARGUMENT: result = false; break;
    case SCOPE_LOCALS_CHAIN: {
        RValue* cell = nullptr;
        // Flag 2 marks a cell that may be deleted. Without it the variable stays and the answer is
        // false, as it is for a name not found.
        if (LocalsChainHolder(exec, r.id, &cell) != nullptr && (cell->flags & 2u) != 0) {
            RValue_Free(cell);
            // Assigning a new value overwrites the flags too, so they are saved and put back. The
            // cell itself remains in the object and holds undefined.
            const uint32_t flags = cell->flags;
            *cell = RValue_MakeUndefined();
            cell->flags = flags;
            result = true;
        }
        break;
    }
    case SCOPE_CHAIN: result = Variable_DeleteInScopeChain(r.id, r.index); break;
    case SCOPE_CONTAINER_KEY:
        if (RValue_Kind(target) == KIND_OBJECT && target->obj != nullptr) {
            RValue name;
            if (const char* text = ContainerKeyText(key, &name)) {
                // The answer starts as false, and a key without a text leaves it so.
                RValue out = RValue_MakeBool(false);
                JS_DeleteProperty(target->obj, &out, text, false);
                result = RValue_ToBool(&out);
                RValue_Free(&out);
            }
            RValue_Free(&name);
        }
        break;
    // Nothing is deleted in this scope. The result merely says whether the local exists and
    // already holds undefined.
    case SCOPE_LOCAL: {
        RValue* cell = VM_Locals(exec) != nullptr ? VM_Locals(exec)->FindVar(r.id) : nullptr;
        result = cell != nullptr && RValue_Kind(cell) == KIND_UNDEFINED;
        break;
    }
    // Scopes without a delete of their own still push false, so the instruction leaves 16 bytes
    // whatever the scope.
    default: result = false; break;
    }
    return VM_PushValue(sp, RValue_MakeBool(result));
}

// The pop swap form.
uint8_t* PopSwap(uint32_t word, uint8_t* sp, VMExec* exec)
{
    // Type 2 gives the size of the item on top: 8, 16 or 4 bytes. An unknown type leaves it at 0,
    // so nothing is exchanged.
    const uint32_t t2 = VM_Type2(word);
    int32_t s = 0;
    if (t2 == 0 || t2 == 3 || t2 == 6)
        s = 8;
    else if (t2 == 5)
        s = 16;
    else if (t2 == 1 || t2 == 2 || t2 == 4)
        s = 4;
    // Both bytes of the short field are signed counts of 4-byte words: the low one says how far
    // the top item sinks, the high one how far the stack pointer moves afterwards.
    const int32_t j = static_cast<int8_t>(word & 0xFFu) * 4;
    const int32_t k = static_cast<int8_t>((word >> 8) & 0xFFu) * 4;
    // The bytes to move and the final stack pointer must both stay inside the block, and this is
    // checked before anything is touched.
    if (j < 0 || sp + s + j > VM_BlockEnd(exec) || sp + k < exec->block || sp + k > VM_BlockEnd(exec)) {
        VM_ReportError(exec, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // Large enough for the widest item, a whole value.
    uint8_t saved[16];
    std::memcpy(saved, sp, static_cast<size_t>(s));
    // The j*4 bytes above the saved top move down by s bytes; the saved bytes go j*4 above the top.
    std::memmove(sp, sp + s, static_cast<size_t>(j));
    // Example: type 2 of 5 with a low byte of 4 gives s = 16 and j = 16. The second value has
    // moved down to sp and the saved one goes to sp + 16, so two values have changed places.
    std::memcpy(sp + j, saved, static_cast<size_t>(s));
    return sp + k;
}

} // namespace


uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    // A number into a member of self, a global, or a member of the struct or instance on top, each holding a
    // number: what the general store does for it, without the search through the scopes.
    if (t1 == VM_TYPE_VARIABLE && t2 == VM_TYPE_VARIABLE) {
        const uint32_t ref = VM_Load<uint32_t>(operand);
        // Each try leaves the stack alone when it refuses, so the next one and the general path
        // start from the same state.
        if (VM_TryStoreSelfNumber(word, ref, exec, sp)) return sp;
        if (VM_ShortField(word) == SCOPE_GLOBAL && VM_TryStoreGlobalNumber(ref, sp)) return sp;
        if (VM_TryStoreTargetNumber(word, ref, sp)) return sp;
    }
    if (t1 == VM_TYPE_IMMEDIATE) return PopSwap(word, sp, exec);
    if (t1 != VM_TYPE_INT && t1 != VM_TYPE_VARIABLE) {
        VM_ReportError(exec, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // Delete and the undefined store have no value on the stack, and the integer form would try to
    // take one first, so these pairs are refused before anything is popped.
    if (t2 == VM_TYPE_FLOAT || t2 == VM_TYPE_DEBUG_STRING || t2 >= 10 ||
        (t1 == VM_TYPE_INT && (t2 == VM_TYPE_DELETE || t2 == VM_TYPE_UNDEFINED))) {
        VM_ReportError(exec, "Pop :: Execution Engine");
        return sp;
    }
    // The value as a full value (moves out of its slot).
    RValue value = RValue_MakeUndefined();
    // Takes the value off by its type and returns the address past it. References move out of the
    // slot with it, so `finish` has to free `value` later.
    auto takeValue = [&](uint8_t* p, bool afterReference) {
        switch (t2) {
        case VM_TYPE_DOUBLE: value = RValue_MakeReal(VM_Load<double>(p)); return p + 8;
        case VM_TYPE_INT: value = RValue_MakeReal(VM_Load<int32_t>(p)); return p + 4;
        case VM_TYPE_LONG: {
            const int64_t l = VM_Load<int64_t>(p);
            // A 64-bit integer keeps its kind when the value lies behind the reference, and
            // becomes a real when it lies in front.
            value = afterReference ? RValue_MakeInt64(l) : RValue_MakeReal(double(l));
            return p + 8;
        }
        case VM_TYPE_BOOL: value = RValue_MakeBool(VM_Load<int32_t>(p) != 0); return p + 4;
        case VM_TYPE_VARIABLE: value = VM_LoadValue(p); return p + 16;
        case VM_TYPE_STRING:
            value.str = VM_Load<RefString*>(p);
            value.kind = KIND_STRING;
            return p + 8;
        default: return p;
        }
    };
    const bool noOperand = (word & VM_OPERAND_FLAG) == 0;
    // Without an operand the reference is made up: bits 31 and 29 mean no index and the scope in
    // the word, and the id is the largest that 27 bits hold, 0x07FFFFFF.
    const uint32_t ref = noOperand ? (0xA0000000u | 0x07FFFFFFu) : VM_Load<uint32_t>(operand);
    VarRef r;
    // The order on the stack depends on type 1. For the integer form the value is on top of the
    // index and scope; for the variable form it lies beneath the index, scope, target and key, and
    // is taken further down.
    if (t1 == VM_TYPE_INT) {
        sp = takeValue(sp, false);
        sp = DecodeRef(word, ref, false, sp, &r);
    } else {
        sp = DecodeRef(word, ref, false, sp, &r);
    }
    RValue target, key;
    sp = TakeTargetAndKey(r, sp, &target, &key);
    // Every way out after this point goes through here, since the three values have left the stack
    // and nobody else would free them. A value that was not taken is still undefined.
    auto finish = [&](uint8_t* p) {
        RValue_Free(&target);
        RValue_Free(&key);
        RValue_Free(&value);
        return p;
    };
    if (t2 == VM_TYPE_DELETE) {
        // Deleting through a target that was never set is a reference error, and no result is
        // pushed.
        if ((r.scope == SCOPE_STACK_TARGET || r.scope == SCOPE_CONTAINER_KEY) && RValue_Kind(&target) == KIND_UNSET) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            return finish(sp);
        }
        return finish(DeleteScoped(exec, r, &target, &key, sp));
    }
    if (t2 == VM_TYPE_UNDEFINED) {
        // Works on the innermost locals without searching outwards, so a variable of the same name
        // in an outer function keeps its value. Other scopes and the id VARIABLE_ID_USER_BASE
        // store nothing.
        if (r.scope == SCOPE_LOCALS_CHAIN && r.id != VARIABLE_ID_USER_BASE && VM_Locals(exec) != nullptr) {
            RValue undefined = RValue_MakeUndefined();
            WriteCell(VM_Locals(exec), VM_Locals(exec)->FindOrAllocVar(r.id), &undefined, exec->self, ARRAY_INDEX_NONE);
        }
        return finish(sp);
    }
    if (t1 == VM_TYPE_VARIABLE) sp = takeValue(sp, true);
    // An unset value gets this far when PushVariable has let it through without a message; this is
    // where such a read is finally refused.
    if (JS_GetScriptErrorObjects() && RValue_Kind(&value) == KIND_UNSET) {
        char message[256];
        std::snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value", NameOf(r.id));
        JS_ThrowReferenceError(message);
        return finish(sp);
    }
    // This is the bit that DeleteScoped tests in the locals chain. It is cleared before the store
    // so that the store hands on the reduced flags.
    if (r.keepUndeletable) value.flags &= ~2u;
    Array_ClearPendingIndexError();
    g_VariableNoInstance = false;
    bool ok = false;
    try {
        ok = WriteScoped(exec, r, &target, &key, &value);
    } catch (...) {
        // Frees the operands before the exception goes on; the returned address is of no use here.
        finish(sp);
        throw;
    }
    // The index error counts even when the store claims success, because some branches return true
    // without looking at it.
    if (!ok || g_PendingIndexError.pending) {
        if (g_PendingIndexError.pending)
            VM_ReportError(exec, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                           g_PendingIndexError.index, static_cast<int32_t>(g_PendingIndexError.length), r.scope,
                           NameOf(r.id), r.id, r.index);
        else
            VM_ReportError(exec, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                           NameOf(r.id));
    }
    return finish(sp);
}

namespace {

// The store into a local of every other value, reference form and cell.
[[gnu::noinline]] uint8_t* PopLocalValue(uint32_t ref, uint8_t* sp, VMExec* exec)
{
    int32_t index = ARRAY_INDEX_NONE;
    // The same reference bits as in DecodeRef, read here without building a VarRef.
    if ((ref & (1u << 31)) == 0) {
        index = VM_Load<int32_t>(sp);
        sp += 4;
    }
    // The scope on the stack is skipped unread: preparation chose this handler because it names
    // the locals.
    if ((ref & (1u << 29)) == 0) sp += 4;
    RValue value = VM_LoadValue(sp);
    ZBObjectBase* locals = VM_Locals(exec);
    if (locals != nullptr) {
        RValue* cell = locals->FindOrAllocVar(static_cast<int32_t>(ref & 0x07FFFFFFu));
        // With no element to address and plain values on both sides, a copy does the work without
        // the owner stack. Anything else needs the element store.
        if (index == ARRAY_INDEX_NONE && Variable_IsPlainValue(&value) && Variable_IsPlainValue(cell)) {
            RValue_Copy(cell, &value);
        } else {
            WriteCell(locals, cell, &value, exec->self, index);
        }
    }
    RValue_Free(&value);
    // The popped slot would otherwise still show the reference that was just released.
    VM_StoreValue(sp, RValue_MakeUndefined());
    return sp + 16;
}

} // namespace

uint8_t* VM_FastPopLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const uint32_t ref = VM_Load<uint32_t>(operand);
    // A number over a number needs no release and no owner, so it is written directly;
    // PopLocalValue takes the rest, including a local that does not exist yet.
    if (VM_TryStoreNumber(VM_OwnLocalCell(ref, exec), sp)) return sp;
    return PopLocalValue(ref, sp, exec);
}


// ---- the array, static and null-test sub-codes of break ----

namespace {

// VM_BREAK_PUSHAC leaves a pointer to an element on the stack instead of a value. This follows it,
// so that the next step works on the element itself; other values stand for themselves.
RValue* PointedValue(RValue* v)
{
    return RValue_Kind(v) == KIND_PTR && v->ptr != nullptr ? static_cast<RValue*>(v->ptr) : v;
}

// Holds one container between VM_BREAK_SAVEAREF and VM_BREAK_RESTOREAREF. There is no stack of
// them: a second save before the restore replaces the first.
RefDynamicArrayOfRValue* g_savedArrayContainer = nullptr;

} // namespace

uint8_t* VM_BreakVariableOp(uint32_t word, uint8_t* sp, VMExec* exec)
{
    switch (VM_ShortField(word)) {
    case VM_BREAK_CHKINDEX: {
        // The index is looked at and left in place for the instruction that uses it. The accepted
        // range is 0 to 31999.
        const int32_t index = VM_Load<int32_t>(sp);
        if (index < 0)
            VM_ReportError(exec, "Array index must be positive");
        else if (index > 31999)
            VM_ReportError(exec, "Array index must be < %d", 32000);
        return sp;
    }
    // Takes a 4-byte index and a 16-byte container and leaves the element in the container's slot,
    // so the stack shrinks by 4 bytes.
    case VM_BREAK_PUSHAF: {
        const int32_t index = VM_Load<int32_t>(sp);
        sp += 4;
        RValue container = VM_LoadValue(sp);
        RValue out = RValue_MakeOfKind(KIND_UNSET);
        Array_ClearPendingIndexError();
        RValue* source = PointedValue(&container);
        const bool ok = RValue_GetArrayElement(&out, source, nullptr, index, false, false);
        if (!ok && g_PendingIndexError.pending)
            VM_ThrowError("Variable Index [%d] out of range [%d]", g_PendingIndexError.index,
                          static_cast<int32_t>(g_PendingIndexError.length));
        // Released after the element has been read, since the container may be what keeps the
        // array alive.
        RValue_Free(&container);
        VM_StoreValue(sp, out);
        return sp;
    }
    case VM_BREAK_POPAF: {
        // From the top down: index (4 bytes), pointer to the array's cell (16), value (16), which
        // makes the 36 bytes dropped below.
        const int32_t index = VM_Load<int32_t>(sp);
        RValue pointer = VM_LoadValue(sp + 4);
        RValue value = VM_LoadValue(sp + 20);
        sp += 36;
        if (RValue_Kind(&pointer) != KIND_PTR || pointer.ptr == nullptr) {
            RValue_Free(&value);
            VM_ThrowError("Array setup incorrect");
            return sp;
        }
        Array_ClearPendingIndexError();
        // The owner is the array that the last VM_BREAK_PUSHAC went through, or the one brought
        // back by a restore. It must still be current when this store runs.
        GC_PushOwner(VM_CurrentArrayContainer);
        RValue_SetArrayElement(static_cast<RValue*>(pointer.ptr), &value, AsInstanceArg(exec->self), index);
        GC_PopOwners(1);
        // Used up by this store, so that a later one does not name an array it has nothing to do
        // with.
        VM_CurrentArrayContainer = nullptr;
        RValue_Free(&value);
        if (g_PendingIndexError.pending)
            VM_ThrowError("Variable Index [%d] out of range [%d]", g_PendingIndexError.index,
                          static_cast<int32_t>(g_PendingIndexError.length));
        return sp;
    }
    // One step into a nested array: the container on the stack is replaced by a pointer to its
    // element, which is made an array if it is not one. Repeated steps walk to the innermost
    // array, for VM_BREAK_PUSHAF or VM_BREAK_POPAF to finish.
    case VM_BREAK_PUSHAC: {
        const int32_t index = VM_Load<int32_t>(sp);
        sp += 4;
        RValue held = VM_LoadValue(sp);
        RValue* v = PointedValue(&held);
        if (RValue_Kind(v) != KIND_ARRAY || v->arr == nullptr) {
            VM_ThrowError("variable is not an array");
            return sp;
        }
        RefDynamicArrayOfRValue* a = v->arr;
        // An array that has no owner yet takes the one set by VM_BREAK_SETOWNER; an existing owner
        // is kept.
        if (a->m_owner == 0) a->m_owner = VM_ArrayOwner;
        if (index < 0) {
            VM_ThrowError("Variable Index [%d] out of range [%d]", index, a->m_length);
            return sp;
        }
        // Stepping past the end grows the array just far enough: index 5 in an array of 3 gives a
        // length of 6.
        if (index >= a->m_length && !a->Resize(index + 1)) {
            VM_ThrowError("Variable Index [%d] out of range [%d]", index, a->m_length);
            return sp;
        }
        // Taken after the resize, which may move the elements.
        RValue* element = &a->m_elements[index];
        if (RValue_Kind(element) != KIND_ARRAY) {
            RValue_Free(element);
            *element = RValue_MakeUndefined();
            RValue_MakeNewArray(element);
            // The new inner array is now reachable only through `a`, and the collector has to be
            // told of that link.
            GC_WriteBarrier(a, element->arr);
        }
        RValue_Free(&held);
        // The pointer borrows the element and holds no reference, so it has to be used before the
        // array is resized or released.
        VM_StoreValue(sp, RValue_MakePtr(element));
        VM_CurrentArrayContainer = a;
        return sp;
    }
    case VM_BREAK_SETOWNER: {
        VM_ArrayOwner = VM_Load<int32_t>(sp);
        return sp + 4;
    }
    case VM_BREAK_ISSTATICOK: {
        ZBObjectBase* statics = StaticObjectOf(exec);
        // Existence of the flag cell is the whole test. The result is a 4-byte integer, 1 when the
        // static part has run, for a branch to consume.
        const bool done = statics != nullptr && statics->FindVar(kStaticFlagId) != nullptr;
        sp -= 4;
        VM_Store<int32_t>(sp, done ? 1 : 0);
        return sp;
    }
    case VM_BREAK_SETSTATIC: {
        ZBObjectBase* statics = StaticObjectOf(exec);
        // Without a static object there is nowhere to keep the mark, and the next test answers 0
        // again.
        if (statics != nullptr) {
            RValue* cell = statics->FindOrAllocVar(kStaticFlagId);
            RValue_Free(cell);
            *cell = RValue_MakeReal(1.0);
        }
        return sp;
    }
    case VM_BREAK_SAVEAREF: g_savedArrayContainer = VM_CurrentArrayContainer; return sp;
    case VM_BREAK_RESTOREAREF:
        VM_CurrentArrayContainer = g_savedArrayContainer;
        // Cleared so that the saved array is not restored twice.
        g_savedArrayContainer = nullptr;
        return sp;
    // The value stays on the stack and the answer goes on top of it, so the script can still use
    // the value after the test. Undefined and a null pointer count; an unset value does not.
    case VM_BREAK_ISNULLISH: {
        RValue v = VM_LoadValue(sp);
        const bool nullish =
            RValue_Kind(&v) == KIND_UNDEFINED || (RValue_Kind(&v) == KIND_PTR && v.ptr == nullptr);
        sp -= 4;
        VM_Store<int32_t>(sp, nullish ? 1 : 0);
        return sp;
    }
    // An unknown sub-code changes nothing.
    default: return sp;
    }
}
