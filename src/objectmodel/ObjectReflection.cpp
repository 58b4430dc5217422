/*
 * Implements the Object constructor, its reflection members and the members of Object.prototype on
 * top of the property layer. The reflection members take their object through OrTakeObject, gather
 * names with OrOwnNames where they need a list, and then read or redefine one property at a time
 * by name. What JS_GetOwnProperty yields is treated as borrowed and is not freed here, while
 * converted names and values from JS_GetOwned are owned and released. JS_InitObjectObjects builds
 * the prototype and constructor and publishes g_JSObjectPrototype, which plain objects made
 * afterwards inherit from.
 */
#include "objectmodel/ObjectReflection.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/HeldValues.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/TypeConversion.h"

namespace {

// The constructor's members all start with this test of O.
bool OrTakeObject(int32_t argc, RValue* args, ZBObjectBase** object)
{
    // Primitives are not wrapped first, so a string or number as O raises TypeError. After a false
    // the error has been raised and the caller only has to return.
    if (argc < 1 || RValue_Kind(&args[0]) != KIND_OBJECT || args[0].obj == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    *object = args[0].obj;
    return true;
}

// The own member names of an object, in walk order (all, or the enumerable ones only).
std::vector<std::string> OrOwnNames(ZBObjectBase* object, bool enumerableOnly)
{
    // The names are copied out before the caller acts on them, so it may redefine members, or run
    // getters that do, without disturbing a walk in progress.
    std::vector<std::string> names;
    PropertyIterator it(object, enumerableOnly ? PROPERTY_ENUMERABLE : 0, false, false);
    RValue name = RValue_MakeOfKind(KIND_UNSET);
    while (it.Next(&name)) {
        names.emplace_back(name.str != nullptr && name.str->m_text != nullptr ? name.str->m_text : "");
        // The cell owns its string, so it is released and emptied before the iterator fills it
        // again.
        RValue_Free(&name);
        name = RValue_MakeOfKind(KIND_UNSET);
    }
    return names;
}

void OrNameArray(RValue& result, const std::vector<std::string>& names)
{
    JS_NewArray(&result, static_cast<uint32_t>(names.size()));
    // The elements live in a separate store object, not in the array object itself; both the
    // values and their flags are written there.
    ZBObjectBase* store = JS_ElementStoreOf(result.obj);
    for (size_t i = 0; i < names.size(); ++i) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, names[i].c_str());
        JS_ArraySetElement(store, static_cast<uint32_t>(i), &v);
        // Set after the element is written, because only then is slot i sure to exist. All
        // attributes are on, so the script can change, list and delete the names like ordinary
        // elements.
        store->m_slots[i].flags = PROPERTY_ALL;
        RValue_Free(&v);
    }
}

// The text of a name argument; status of the conversion.
int OrNameText(const RValue* value, std::string* text)
{
    RValue t = RValue_MakeOfKind(KIND_UNSET);
    int status = F_JS_ToString(&t, value);
    // The caller's text is touched only on success; a null string counts as the empty name.
    if (status == JS_STATUS_OK) *text = t.str != nullptr && t.str->m_text != nullptr ? t.str->m_text : "";
    RValue_Free(&t);
    return status;
}

// Defines every enumerable own member of props on target, as Object.defineProperties does.
bool OrDefineProperties(ZBObjectBase* target, const RValue* props)
{
    // Only a non-null object gets past this switch. Primitives are refused with TypeError rather
    // than wrapped.
    switch (RValue_Kind(props)) {
    case KIND_UNDEFINED:
    case KIND_NULL:
        JS_ThrowTypeError("NoMessage");
        return false;
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
        DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet\n");
        JS_ThrowTypeError("NoMessage");
        return false;
    case KIND_STRING:
        DebugConsole->Output("should be converting this to a String but they don't exist yet\n");
        JS_ThrowTypeError("NoMessage");
        return false;
    case KIND_OBJECT:
        if (props->obj != nullptr) break;
        JS_ThrowTypeError("NoMessage");
        return false;
    default:
        if (RValue_Kind(props) > KIND_NULL) VM_ThrowError("unhandled type for F_JS_ToObject");
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    ZBObjectBase* p = props->obj;
    // The list holds a reference of its own on each descriptor's value: a getter of a later member may let go of
    // an earlier descriptor object's value (or the descriptor object itself) before anything is defined. The
    // list lets go of them however the routine ends.
    struct PairList
    {
        std::vector<std::string> names;
        std::vector<RValue> descriptors;
        ~PairList()
        {
            for (RValue& d : descriptors)
                RValue_Free(&d);
        }
    } list;
    // The first loop only converts and the second only defines, so a malformed descriptor in third
    // place raises TypeError before the first two have been applied.
    for (const std::string& name : OrOwnNames(p, true)) {
        HeldValue d;
        JS_GetOwned(p, &d.v, name.c_str());
        // A getter run for an earlier name may have removed this member since the names were
        // listed; it is then skipped.
        if (RValue_Kind(&d.v) == KIND_UNSET) continue;
        RValue descriptor = RValue_MakeUndefined();
        if (JS_ToPropertyDescriptor(&descriptor, &d.v) != 0) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
        // The empty cell enters the list before the value is copied into it, so the list's
        // destructor is in charge of the reference from the start.
        list.descriptors.push_back(RValue_MakeOfKind(KIND_UNSET));
        {
            // The copy belongs to a list on the C++ stack and not to a collected object, hence the
            // null owner.
            GCOwnerScope local(nullptr);
            RValue_Copy(&list.descriptors.back(), &descriptor);
        }
        // Names and descriptors are added in pairs, and a skipped member adds neither; the loop
        // below relies on equal indices.
        list.names.push_back(name);
    }
    for (size_t i = 0; i < list.names.size(); ++i) {
        int r = JS_DefineOwnProperty(target, list.names[i].c_str(), &list.descriptors[i], true);
        // A refusal stops the loop, but the members defined before it stay defined.
        if (r == JS_DEFINE_REFUSED_THROW) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    return true;
}

// seal and freeze.
void OrSealOrFreeze(ZBObjectBase* o, uint32_t clearBits)
{
    // Non-enumerable members are included, since they must lose the same attributes.
    for (const std::string& name : OrOwnNames(o, false)) {
        RValue current = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwnProperty(o, &current, name.c_str());
        if (RValue_Kind(&current) == KIND_UNSET) continue;
        RValue d = current;
        uint32_t bits = clearBits;
        // For an accessor the setter decides about writing, not this bit, so it is kept as it was.
        if (JS_IsAccessorProperty(&current)) bits &= ~PROPERTY_WRITABLE;
        d.flags &= ~bits;
        if (JS_DefaultDefineOwnProperty(o, name.c_str(), &d, true) == JS_DEFINE_REFUSED_THROW) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    // This comes last because JS_DefaultDefineOwnProperty treats a member holding undefined as a
    // new one and refuses it on an object that is not extensible. A refusal above returns before
    // this point, leaving the object extensible.
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
}

} // namespace

// Object(v) as a plain call: primitives are wrapped, an object comes back as the same object, and
// a missing argument, undefined or null gives a new empty object.
void JS_ObjectCall(BUILTIN_ARGS)
{
    if (argc < 1) {
        JS_NewPlainObjectValue(&result);
        return;
    }
    switch (RValue_Kind(&args[0])) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_STRING:
    case KIND_BOOL:
        F_JS_ToObject(&result, &args[0]);
        return;
    case KIND_OBJECT:
        JS_ResultCopy(result, &args[0]);
        return;
    case KIND_UNDEFINED:
    case KIND_NULL:
        JS_NewPlainObjectValue(&result);
        return;
    default:
        VM_ThrowError("Calling ToObject on an unhandled type %d", static_cast<int>(RValue_Kind(&args[0])));
        return;
    }
}

// The construct counterpart of JS_ObjectCall. A missing argument is handled as undefined, and
// kinds not listed here yield a new empty object instead of an error.
void JS_ObjectConstruct(BUILTIN_ARGS)
{
    uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : KIND_UNDEFINED;
    switch (k) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        if (F_JS_ToObject(&result, &args[0]) != JS_STATUS_OK) JS_ThrowTypeError("Could not convert argument to new Object");
        return;
    case KIND_OBJECT:
        JS_ResultCopy(result, &args[0]);
        return;
    default:
        JS_NewPlainObjectValue(&result);
        return;
    }
}

void JS_ObjectGetPrototypeOf(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    JS_ResultObject(result, o->m_prototype);
}

void JS_ObjectGetOwnPropertyDescriptor(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    std::string name;
    int status = OrNameText(JS_Arg(argc, args, 1), &name);
    // The script's own conversion code has raised an error already; a TypeError on top would hide
    // it.
    if (status == JS_STATUS_EXCEPTION) return;
    if (status != JS_STATUS_OK) {
        JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    RValue current = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(o, &current, name.c_str());
    // JS_FromPropertyDescriptor overwrites its target without releasing it, so the old content
    // goes first. When the property does not exist, current is still unset and the answer is
    // undefined.
    RValue_Free(&result);
    JS_FromPropertyDescriptor(&result, &current);
}

void JS_ObjectGetOwnPropertyNames(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    // Non-enumerable names are listed too; this is the one difference from JS_ObjectKeys.
    OrNameArray(result, OrOwnNames(o, false));
}

void JS_ObjectKeys(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    OrNameArray(result, OrOwnNames(o, true));
}

void JS_ObjectCreate(BUILTIN_ARGS)
{
    uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : KIND_UNDEFINED;
    // A missing argument counts as undefined and is refused; the caller has to pass null to get an
    // object without a prototype.
    if (k != KIND_NULL && !(k == KIND_OBJECT)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ZBObjectBase* created = JS_NewPlainObject();
    created->m_prototype = k == KIND_OBJECT ? args[0].obj : nullptr;
    GC_WriteBarrier(created, created->m_prototype);
    // The result takes the object before its members are defined, because reading the descriptors
    // may run getters, and so script code, in between. If the definitions fail, the error has been
    // raised by the helper and nothing is left to do here.
    JS_ResultObject(result, created);
    if (argc > 1) OrDefineProperties(created, &args[1]);
}

void JS_ObjectDefineProperty(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    std::string name;
    if (OrNameText(JS_Arg(argc, args, 1), &name) != JS_STATUS_OK) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue descriptor = RValue_MakeUndefined();
    // A third argument that is missing or not an object fails this conversion and ends in the
    // TypeError.
    if (JS_ToPropertyDescriptor(&descriptor, JS_Arg(argc, args, 2)) != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    if (JS_DefineOwnProperty(o, name.c_str(), &descriptor, true) == JS_DEFINE_REFUSED_THROW) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The object itself is returned, so calls can be chained.
    JS_ResultObject(result, o);
}

void JS_ObjectDefineProperties(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    // The result is set only when the whole set of members was accepted.
    if (OrDefineProperties(o, JS_Arg(argc, args, 1))) JS_ResultObject(result, o);
}

void JS_ObjectSeal(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    // Sealing takes away only the configurable attribute, so the values of writable members can
    // still be assigned.
    OrSealOrFreeze(o, PROPERTY_CONFIGURABLE);
    JS_ResultObject(result, o);
}

void JS_ObjectFreeze(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    // Freezing also clears writable, which OrSealOrFreeze leaves alone on accessors.
    OrSealOrFreeze(o, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    JS_ResultObject(result, o);
}

void JS_ObjectPreventExtensions(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    // Only the addition of members is stopped; the existing ones keep their attributes.
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    JS_ResultObject(result, o);
}

namespace {

// isSealed and isFrozen: false as soon as an enumerable own member fails the test, else whether O is no
// longer extensible.
template <typename Fails> void OrIntegrityTest(RValue& result, int32_t argc, RValue* args, Fails fails)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    for (const std::string& name : OrOwnNames(o, true)) {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwnProperty(o, &v, name.c_str());
        // The predicate answers true for a member that breaks the condition, and the first such
        // member settles the result. An object without members passes the loop, so {} is neither
        // sealed nor frozen until it stops being extensible.
        if (fails(v)) {
            JS_ResultBool(result, false);
            return;
        }
    }
    JS_ResultBool(result, !o->IsExtensible());
}

} // namespace

void JS_ObjectIsSealed(BUILTIN_ARGS)
{
    OrIntegrityTest(result, argc, args, [](const RValue& v) { return (v.flags & PROPERTY_CONFIGURABLE) != 0; });
}

void JS_ObjectIsFrozen(BUILTIN_ARGS)
{
    OrIntegrityTest(result, argc, args, [](const RValue& v) {
        // The writable bit counts only for data members, matching OrSealOrFreeze, which does not
        // clear it on accessors.
        bool data = RValue_Kind(&v) != KIND_UNSET && !JS_IsAccessorProperty(&v);
        return (v.flags & PROPERTY_CONFIGURABLE) != 0 || (data && (v.flags & PROPERTY_WRITABLE) != 0);
    });
}

void JS_ObjectIsExtensible(BUILTIN_ARGS)
{
    ZBObjectBase* o = nullptr;
    if (!OrTakeObject(argc, args, &o)) return;
    JS_ResultBool(result, o->IsExtensible());
}

void JS_ObjectProtoToString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    std::string text = "[object ";
    // A this that is not an object, or has no class name, gives "[object ]" rather than an error.
    text += s != nullptr && s->m_className != nullptr ? s->m_className : "";
    text += "]";
    JS_ResultString(result, text.c_str());
}

void JS_ObjectProtoToLocaleString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue t = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(s, &t, "toString");
    // The chain is searched only when the object has no toString of its own, so an own member that
    // is not a function hides an inherited one and leads to the TypeError.
    if (RValue_Kind(&t) == KIND_UNSET && s->m_prototype != nullptr) JS_GetProperty(s->m_prototype, &t, "toString");
    if (RValue_Kind(&t) == KIND_OBJECT && JS_IsFunctionObject(t.obj)) {
        JS_CallFunctionObject(s, s, &result, t.obj, 0, nullptr);
        return;
    }
    if (RValue_Kind(&t) != KIND_UNSET) JS_IsCallable(&t);
    JS_ThrowTypeError("NoMessage");
}

void JS_ObjectProtoValueOf(BUILTIN_ARGS)
{
    JS_ResultObject(result, AsObjectArg(self));
}

void JS_ObjectProtoHasOwnProperty(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    std::string name;
    // A name that cannot be converted, or a this that is not an object, is answered with false and
    // not with an error of its own.
    if (OrNameText(JS_Arg(argc, args, 0), &name) != JS_STATUS_OK || s == nullptr) {
        JS_ResultBool(result, false);
        return;
    }
    RValue v = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(s, &v, name.c_str());
    // Only the unset kind means absent, so a member that holds undefined still counts as present.
    JS_ResultBool(result, RValue_Kind(&v) != KIND_UNSET);
}

void JS_ObjectProtoIsPrototypeOf(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    ZBObjectBase* v = argc > 0 ? JS_ObjectOf(&args[0]) : nullptr;
    bool found = false;
    // The walk starts one step above v, so an object is not its own prototype. A null s matches
    // nothing, because p is non-null whenever it is compared.
    for (ZBObjectBase* p = v != nullptr ? v->m_prototype : nullptr; p != nullptr && !found; p = p->m_prototype)
        found = p == s;
    JS_ResultBool(result, found);
}

void JS_ObjectProtoPropertyIsEnumerable(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    std::string name;
    double answer = 0;
    // Without an object or a usable name the answer stays 0.
    if (s != nullptr && OrNameText(JS_Arg(argc, args, 0), &name) == JS_STATUS_OK) {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwnProperty(s, &v, name.c_str());
        if (RValue_Kind(&v) != KIND_UNSET && RValue_Kind(&v) != KIND_UNDEFINED)
            answer = (v.flags & PROPERTY_ENUMERABLE) ? 1 : 0;
    }
    JS_ResultReal(result, answer);
}

void JS_InitObjectObjects(ZBObjectBase* globalObject)
{
    ZBObjectBase* prototype = JS_NewPlainObject();
    // Object.prototype ends the chain, so its link is cleared whatever g_JSObjectPrototype held
    // when the object was made.
    prototype->m_prototype = nullptr;
    prototype->m_className = "[[Object]]";
    GCObjectContainer_Add(prototype);
    CScriptRef* ctor = JS_NewBuiltinFunction(JS_ObjectCall, 0, false);
    prototype->AddObject("constructor", ctor, 6);
    const JSMethodRow protoMembers[] = {
        {"toString", JS_ObjectProtoToString, 0},
        {"toLocaleString", JS_ObjectProtoToLocaleString, 0},
        {"valueOf", JS_ObjectProtoValueOf, 0},
        {"hasOwnProperty", JS_ObjectProtoHasOwnProperty, 0},
        {"isPrototypeOf", JS_ObjectProtoIsPrototypeOf, 0},
        {"propertyIsEnumerable", JS_ObjectProtoPropertyIsEnumerable, 0},
    };
    JS_AddMethods(prototype, protoMembers, 6);
    // Function.prototype is linked here and not where it is made, because Object.prototype did not
    // exist until now. When there is none yet, this step is skipped and the link is not made later
    // in this routine.
    if (g_JSFunctionPrototype != nullptr) {
        g_JSFunctionPrototype->m_prototype = prototype;
        GC_WriteBarrier(g_JSFunctionPrototype, prototype);
    }
    // From here on JS_NewPlainObject gives new objects this prototype.
    g_JSObjectPrototype = prototype;
    ctor->AddInt("length", 1, 0);
    const JSMethodRow ctorMembers[] = {
        {"getPrototypeOf", JS_ObjectGetPrototypeOf, 1},
        {"getOwnPropertyDescriptor", JS_ObjectGetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", JS_ObjectGetOwnPropertyNames, 1},
        {"create", JS_ObjectCreate, 2},
        {"defineProperty", JS_ObjectDefineProperty, 3},
        {"defineProperties", JS_ObjectDefineProperties, 2},
        {"seal", JS_ObjectSeal, 1},
        {"freeze", JS_ObjectFreeze, 1},
        {"preventExtensions", JS_ObjectPreventExtensions, 1},
        {"isSealed", JS_ObjectIsSealed, 1},
        {"isFrozen", JS_ObjectIsFrozen, 1},
        {"isExtensible", JS_ObjectIsExtensible, 1},
        {"keys", JS_ObjectKeys, 1},
    };
    JS_AddMethods(ctor, ctorMembers, 6);
    // A construct hook separate from the call routine lets new Object(v) and Object(v) treat their
    // argument differently.
    ctor->m_constructHook = JS_ObjectConstruct;
    ctor->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
    // Slot 0 of the constructor holds the prototype object. It is written directly because
    // JS_IsInternalSlotId shields this slot of function objects from ordinary property writes.
    RValue* slot = JS_InternalSlot(ctor, 0);
    *slot = JS_ObjectValue(prototype, 6);
    GC_WriteBarrier(ctor, prototype);
    if (globalObject != nullptr) globalObject->AddObject("Object", ctor, 0);
}
