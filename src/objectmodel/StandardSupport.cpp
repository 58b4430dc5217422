/*
 * Holds the helpers with which built-in routines write results and read arguments, and the makers
 * that assemble prototypes, constructors, methods and companions. The makers store references
 * either through AddObject or straight into internal slot 0, and each direct store into that slot
 * is followed by GC_WriteBarrier. Companions share one map layout, g_JSCompanionLayout, which
 * JS_NewCompanion fetches through JS_CompanionLayout so that it matches the current id of
 * "constructor".
 */
#include "objectmodel/StandardSupport.h"

#include <cstdio>
#include <cstring>

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "core/VariableNames.h"

void JS_ResultReal(RValue& result, double d)
{
    RValue_Free(&result);
    result = RValue_MakeReal(d);
}

void JS_ResultBool(RValue& result, bool b)
{
    RValue_Free(&result);
    result = RValue_MakeBool(b);
}

void JS_ResultString(RValue& result, const char* text)
{
    RValue_SetString(&result, text);
}

void JS_ResultObject(RValue& result, ZBObjectBase* object)
{
    RValue_Free(&result);
    result = JS_ObjectValue(object);
}

void JS_ResultUndefined(RValue& result)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
}

void JS_ResultCopy(RValue& result, const RValue* value)
{
    RValue copy = *value;
    GCOwnerScope local(nullptr);
    RValue_Copy(&result, &copy);
}

const RValue* JS_Arg(int32_t argc, const RValue* args, int32_t i)
{
    // One static cell serves all calls, so the pointer stays valid after the return. Only the
    // upper end of i is tested; i must not be negative.
    static const RValue undefined = RValue_MakeUndefined();
    return i < argc ? &args[i] : &undefined;
}

// Compares the text and not the pointer, so equal names from different literals match. A null
// object or an object without a class name is simply not of the class.
bool JS_HasClass(const ZBObjectBase* object, const char* className)
{
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, className) == 0;
}

ZBObjectBase* JS_ObjectOf(const RValue* value)
{
    return RValue_Kind(value) == KIND_OBJECT ? value->obj : nullptr;
}

// Leading zeros are accepted: "07" gives 7, so a caller that needs the canonical spelling must
// compare the text itself, as JS_StringGetOwnProperty does. "4294967294" gives -2. *index is
// written only when the answer is true.
bool JS_IsIndexName(const char* name, int32_t* index)
{
    if (name == nullptr || name[0] == '\0') return false;
    // Summed in 64 bits and stopped past 2^32 - 2, the largest element index: a longer number such as
    // "4294967296" wrapped around and named element 0. Such a name is an ordinary property name.
    uint64_t v = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10u + static_cast<uint64_t>(*p - '0');
        // Tested after every digit, so v is at most 4294967294 before the next multiplication by
        // ten and cannot overflow 64 bits however long the name is.
        if (v > 4294967294u) return false;
    }
    *index = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

void JS_IndexText(uint32_t index, char* buffer)
{
    // The longest text, "4294967295", takes ten digits and a terminator, which fits the 12 bytes.
    std::snprintf(buffer, 12, "%u", index);
}

// Initialised at compile time, so it is usable whatever order other static objects are constructed
// in.
constinit CVariableMap::Layout g_JSCompanionLayout;

const CVariableMap::Layout& JS_CompanionLayout()
{
    constinit static VariableIdCache constructorId;
    const int32_t key = Code_Variable_GetIdCached(constructorId, "constructor");
    // The layout is prepared again only when it no longer holds the id. Callers get a reference to
    // the one global layout, so a later preparation also changes what an earlier caller sees.
    if (!g_JSCompanionLayout.Holds(&key, 1)) g_JSCompanionLayout.Prepare(&key, 1);
    return g_JSCompanionLayout;
}

ZBObjectBase* JS_NewCompanion(ZBObjectBase* object, bool asPart)
{
    ZBObjectBase* companion = asPart ? ZBObjectBase_NewPart(object, 0, KIND_UNSET, false)
                                     : ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    companion->m_prototype = g_JSObjectPrototype;
    const CVariableMap::Layout& layout = JS_CompanionLayout();
    const RValue constructor = JS_ObjectValue(object, 6);
    // The layout route fills the member in one step; when it is refused, the same member is added
    // by id with the same flags 6.
    if (!companion->AddNewMembers(layout, &constructor)) companion->AddObjectById(layout.keys[0], object, 6);
    if (asPart) {
        // What a part references is remembered for its owner; the owner stored into its own part needs nothing.
        GC_WriteBarrier(object, g_JSObjectPrototype);
    } else {
        // A companion that is not a part is an object in its own right, so both references it
        // holds, the prototype and the "constructor" back to object, are reported.
        GC_WriteBarrier(companion, g_JSObjectPrototype);
        GC_WriteBarrier(companion, object);
    }
    return companion;
}

void JS_AttachCompanion(ZBObjectBase* object, uint32_t slotFlags, bool asPart)
{
    ZBObjectBase* companion = JS_NewCompanion(object, asPart);
    // Looked up after the companion is made, so no allocation comes between finding the slot and
    // filling it.
    RValue* slot = JS_InternalSlot(object, 0);
    *slot = JS_ObjectValue(companion, slotFlags);
    GC_WriteBarrier(object, companion);
}

ZBObjectBase* JS_NewStandardPrototype(const char* className)
{
    ZBObjectBase* prototype = JS_NewPlainObject();
    // The pointer is stored, not the text, so className must outlive the prototype; a string
    // literal does.
    prototype->m_className = className;
    // Kept alive for the whole game like the error prototypes, whatever becomes of the global members.
    GCObjectContainer_Add(prototype);
    return prototype;
}

void JS_AddObjectMember(ZBObjectBase* target, const char* name, ZBObjectBase* value, uint32_t flags)
{
    target->AddObject(name, value, flags);
}

CScriptRef* JS_AddMethod(ZBObjectBase* target, const char* name, BuiltinRoutine routine, int32_t length,
                         uint32_t flags)
{
    CScriptRef* f = JS_NewBuiltinFunction(routine, length, false);
    target->AddObject(name, f, flags);
    return f;
}

void JS_AddMethods(ZBObjectBase* target, const JSMethodRow* rows, size_t count, uint32_t flags)
{
    for (size_t i = 0; i < count; ++i)
        JS_AddMethod(target, rows[i].name, rows[i].routine, rows[i].length, flags);
}

CScriptRef* JS_NewConstructor(BuiltinRoutine call, BuiltinRoutine construct, int32_t length, ZBObjectBase* prototype,
                              uint32_t slotFlags)
{
    CScriptRef* f = JS_NewBuiltinFunction(call, length, false);
    f->m_constructHook = construct;
    // The flag goes with the hook: with a null construct this function leaves the flag alone.
    if (construct != nullptr) f->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
    // This is the slot JS_AttachCompanion writes too, so attaching a companion to a constructor
    // would replace its prototype.
    RValue* slot = JS_InternalSlot(f, 0);
    *slot = JS_ObjectValue(prototype, slotFlags);
    GC_WriteBarrier(f, prototype);
    return f;
}
