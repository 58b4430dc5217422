/*
 * Looks up, writes, defines and deletes the named properties of script objects, and converts
 * between stored properties and script descriptor objects. A property is a cell found by the
 * numeric id of its name, with its attributes in the cell's flags; the unset kind means that no
 * such property exists, which is distinct from undefined. Public calls pick the nearest hook on
 * the prototype chain, and the JS_Default routines do the work on the variable map. Reads hand out
 * borrowed cells, except JS_GetOwned and values produced by a getter. An assignment runs through
 * JS_CanPut, then ends in a setter, an element routine or JS_DefineOwnProperty.
 */
#include "objectmodel/Properties.h"

#include "platform/SeamRegistry.h"

#include <cmath>
#include <cstring>

#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"

// Starts as null; JS_InitObjectObjects links it below Object.prototype only if it has been set by
// then.
ZBObjectBase* g_JSFunctionPrototype = nullptr;

namespace {

// Both element routines are null until JS_SetElementPutRoutines is called; meanwhile JS_Put treats
// arrays and Arguments objects like other objects.
ElementPutRoutine g_arrayPut = nullptr;
SEAM_REGISTER(g_arrayPut);
ElementPutRoutine g_argumentsPut = nullptr;
SEAM_REGISTER(g_argumentsPut);

uint32_t KindOf(const RValue* v)
{
    // The kind field can hold bits beside the kind itself, so comparisons go through the mask.
    return v->kind & RVALUE_KIND_MASK;
}

bool IsUndefinedOrUnset(const RValue* v)
{
    // For callers to which a missing property and one holding undefined are the same; where
    // existence matters, the code tests for unset alone.
    uint32_t k = KindOf(v);
    return k == KIND_UNDEFINED || k == KIND_UNSET;
}

RValue Unset()
{
    return RValue_MakeOfKind(KIND_UNSET);
}

// Copies payload and kind into a cell that holds nothing, taking a reference for strings, arrays and objects.
// The container must be on top of the owner stack.
void CopyInto(RValue* cell, const RValue* v)
{
    // The old content is overwritten without being released, so callers free the cell first. The
    // flags are not copied either; callers set them afterwards.
    cell->kind = v->kind;
    if (RValue_IsRefKind(KindOf(v))) {
        RValue_CopyPayload(cell, v);
    } else {
        cell->v64 = v->v64;
    }
}

// The cell of an existing or new own property by id: slot array entry, else variable-map cell.
RValue* CellFor(ZBObjectBase* object, int32_t id)
{
    return object->FindOrAllocVar(id);
}

// The id a name already has, registering nothing: a user name's id, else a built-in variable's index. It is the id
// Code_Variable_GetId gives the name, so a property stored under the name ("x", "depth") is found under it again.
int32_t KnownIdOf(const char* name)
{
    const int32_t id = Code_Variable_Find(nullptr, name);
    // A negative result means that the name has no id in either table.
    return id >= 0 ? id : Code_Variable_FindBuiltIn(name);
}

} // namespace

// Arrays, Arguments objects, function objects, Boolean wrappers, error objects and accessor pairs keep their
// internal slots 0 and 1 in the variable map under the keys 0 and 1, which are also the ids of the first two
// built-in variable names ("x" and "y"). On such an object those ids name no property: reading one finds nothing
// and defining one is refused, so that a property write never overwrites an element store, a companion or a
// prototype slot.
bool JS_IsInternalSlotId(const ZBObjectBase* object, int32_t id)
{
    if (id != 0 && id != 1) return false;
    // Function objects and accessor pairs are recognised by their kind, the other holders of
    // internal slots by class name. On a plain object the ids 0 and 1 are ordinary properties.
    if (object->m_kind == OBJECT_KIND_SCRIPTREF || object->m_kind == OBJECT_KIND_ACCESSOR) return true;
    const char* c = object->m_className;
    return c != nullptr && (std::strcmp(c, "Array") == 0 || std::strcmp(c, "Arguments") == 0 ||
                            std::strcmp(c, "Boolean") == 0 || std::strcmp(c, "Error") == 0);
}

void JS_InitPropertyLayer()
{
    // Registers the default hooks with the object core.
    ZBObjectBase_SetDefaultHooks(JS_DefaultGetOwnProperty, JS_DefaultDeleteProperty, JS_DefaultDefineOwnProperty);
}

void JS_SetElementPutRoutines(ElementPutRoutine arrayPut, ElementPutRoutine argumentsPut)
{
    g_arrayPut = arrayPut;
    g_argumentsPut = argumentsPut;
}

// ---------------------------------------------------------------- accessor pairs and internal slots

ZBObjectBase* JS_NewAccessorPair()
{
    // Slot 0 is the getter and slot 1 the setter. The pair is an internal record told apart by its
    // kind, so it gets no prototype, class or hooks of its own.
    ZBObjectBase* pair = ZBObjectBase_New(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false);
    pair->m_prototype = nullptr;
    pair->m_className = nullptr;
    pair->m_getOwnProperty = nullptr;
    pair->m_deleteProperty = nullptr;
    pair->m_defineOwnProperty = nullptr;
    return pair;
}

bool JS_IsAccessorProperty(const RValue* value)
{
    return KindOf(value) == KIND_OBJECT && value->obj != nullptr && value->obj->m_kind == OBJECT_KIND_ACCESSOR;
}

RValue* JS_InternalSlot(ZBObjectBase* object, int32_t n)
{
    // An object made with a slot array keeps the value there; otherwise the number serves as a key
    // in the variable map. That lookup can add a cell, so asking for a slot may change the object.
    if (object->m_slots != nullptr && n >= 0 && static_cast<uint32_t>(n) < object->m_slotCount)
        return &object->m_slots[n];
    return object->FindOrAllocVar(n);
}

// ---------------------------------------------------------------- plain objects

ZBObjectBase* JS_NewPlainObject()
{
    ZBObjectBase* object = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Null while JS_InitObjectObjects has not yet published the prototype, as for the object that
    // becomes Object.prototype.
    object->m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(object, g_JSObjectPrototype);
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_className = "Object";
    object->m_getOwnProperty = JS_DefaultGetOwnProperty;
    object->m_deleteProperty = JS_DefaultDeleteProperty;
    object->m_defineOwnProperty = JS_DefaultDefineOwnProperty;
    return object;
}

void JS_NewPlainObjectValue(RValue* out)
{
    // The target may own something, and the assignment below would drop it without releasing it.
    RValue_Free(out);
    *out = JS_ObjectValue(JS_NewPlainObject());
}

// ---------------------------------------------------------------- hooks

void JS_DefaultGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    *out = Unset();
    if (object->m_variables == nullptr) return;
    // A name that has no id cannot be held by any object: look it up without registering it, so that reads of
    // untrusted keys do not grow the name table for good.
    int32_t id = KnownIdOf(name);
    if (id < 0 || JS_IsInternalSlotId(object, id)) return;
    // A plain struct copy that takes no reference: the caller must not free it, and must not rely
    // on it once the property may have changed.
    if (const RValue* cell = object->m_variables->Find(id)) *out = *cell;
}

namespace {

template <typename Hook> Hook ResolveHook(ZBObjectBase* object, Hook ZBObjectBase::*member)
{
    // The nearest non-null hook wins, so an object without one behaves like the closest prototype
    // that has one. The member pointer lets one loop serve the three hook types.
    for (ZBObjectBase* p = object; p != nullptr; p = p->m_prototype)
        if (p->*member != nullptr) return p->*member;
    return nullptr;
}

} // namespace

void JS_GetOwnProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    GetOwnPropertyHook hook = ResolveHook(object, &ZBObjectBase::m_getOwnProperty);
    // Without a hook on the chain a read finds nothing, whereas defining and deleting fall back to
    // the default routines.
    if (hook == nullptr) {
        *out = Unset();
        return;
    }
    hook(object, out, name);
}

int JS_DefineOwnProperty(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    DefineOwnPropertyHook hook = ResolveHook(object, &ZBObjectBase::m_defineOwnProperty);
    if (hook == nullptr) hook = JS_DefaultDefineOwnProperty;
    return hook(object, name, descriptor, throwFlag);
}

void JS_DeleteProperty(ZBObjectBase* object, RValue* out, const char* name, bool strict)
{
    DeletePropertyHook hook = ResolveHook(object, &ZBObjectBase::m_deleteProperty);
    if (hook == nullptr) hook = JS_DefaultDeleteProperty;
    hook(object, out, name, strict);
}

void JS_GetProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    *out = Unset();
    for (ZBObjectBase* p = object; p != nullptr; p = p->m_prototype) {
        JS_GetOwnProperty(p, out, name);
        // A property that holds undefined ends the search too; it hides one of the same name
        // further up.
        if (KindOf(out) != KIND_UNSET) return;
    }
}

namespace {

// JS_GetProperty with an accessor resolved through its getter; true when the value came from a getter (it is then
// the caller's own), false when it is the data cell as it stands (borrowed).
bool ResolveThroughGetter(ZBObjectBase* object, RValue* out, const char* name)
{
    JS_GetProperty(object, out, name);
    if (IsUndefinedOrUnset(out) || !JS_IsAccessorProperty(out)) return false;
    ZBObjectBase* pair = out->obj;
    const RValue* getter = JS_InternalSlot(pair, 0);
    if (!IsUndefinedOrUnset(getter)) {
        // The pair is saved first because out is both its source and the place for the getter's
        // result.
        RValue accessor = *out;
        *out = RValue_MakeUndefined();
        // The getter is called for the object the read began on, not for the prototype that holds
        // the accessor.
        JS_CallGetter(object, out, &accessor);
        return true;
    }
    *out = RValue_MakeUndefined();
    return false;
}

} // namespace

void JS_Get(ZBObjectBase* object, RValue* out, const char* name)
{
    // Whether out is owned or borrowed is not passed on; code that keeps the value, or runs script
    // before using it, needs JS_GetOwned.
    ResolveThroughGetter(object, out, name);
}

void JS_GetOwned(ZBObjectBase* object, RValue* out, const char* name)
{
    // A getter's result is already the caller's own; a second copy would leave one reference too
    // many.
    if (ResolveThroughGetter(object, out, name)) return;
    // The borrowed cell is moved aside and out emptied, so that the copy goes from one cell to
    // another and into one that holds nothing. The null owner scope marks the copy as belonging to
    // no container.
    RValue borrowed = *out;
    *out = RValue_MakeOfKind(KIND_UNSET);
    GCOwnerScope local(nullptr);
    RValue_Copy(out, &borrowed);
}

bool JS_HasProperty(ZBObjectBase* object, const char* name)
{
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    // Tests for unset alone, so a property holding undefined exists. JS_ToPropertyDescriptor
    // depends on this to notice a "value" member that is undefined.
    if (KindOf(&own) != KIND_UNSET) return true;
    if (object->m_prototype == nullptr) return false;
    RValue inherited;
    JS_GetProperty(object->m_prototype, &inherited, name);
    return KindOf(&inherited) != KIND_UNSET;
}

bool JS_CanPut(ZBObjectBase* object, const char* name)
{
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (IsUndefinedOrUnset(&own)) {
        if (object->m_prototype != nullptr) {
            RValue inherited;
            JS_GetOwnProperty(object, &inherited, name);
            if (KindOf(&inherited) == KIND_UNSET) JS_GetProperty(object->m_prototype, &inherited, name);
            // An inherited read-only data property blocks the assignment, although the write would
            // create an own property and leave the prototype alone.
            if (!IsUndefinedOrUnset(&inherited) && !JS_IsAccessorProperty(&inherited))
                return (inherited.flags & PROPERTY_WRITABLE) != 0;
        }
        return object->IsExtensible();
    }
    // An accessor can be assigned only when its setter slot is filled; its writable bit plays no
    // part.
    if (JS_IsAccessorProperty(&own)) return !IsUndefinedOrUnset(JS_InternalSlot(own.obj, 1));
    return (own.flags & PROPERTY_WRITABLE) != 0;
}

// Assigns a value and returns 0 when the write is not allowed, 1 after a setter call, and
// otherwise the result of the element or define routine. The value is passed on as a descriptor,
// so the attributes have to be set on the copy first.
int JS_Put(ZBObjectBase* object, const char* name, const RValue* value, bool throwFlag)
{
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return 0;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (KindOf(&own) == KIND_UNSET || JS_IsAccessorProperty(&own)) {
        RValue found = own;
        // An own accessor is used as it stands; only a missing property makes the search go up the
        // chain for an inherited one.
        if (KindOf(&found) == KIND_UNSET && object->m_prototype != nullptr)
            JS_GetProperty(object->m_prototype, &found, name);
        if (JS_IsAccessorProperty(&found)) {
            JS_CallSetter(object, value, &found);
            return 1;
        }
        RValue descriptor = *value;
        // A property created by assignment is writable, enumerable and configurable.
        descriptor.flags = PROPERTY_ALL;
        return JS_DefineOwnProperty(object, name, &descriptor, throwFlag);
    }
    RValue descriptor = *value;
    // Assigning to an existing property changes its value and keeps its attributes.
    descriptor.flags = own.flags;
    if (object->m_className != nullptr) {
        if (g_arrayPut != nullptr && std::strcmp(object->m_className, "Array") == 0)
            return g_arrayPut(object, &descriptor, name);
        if (g_argumentsPut != nullptr && std::strcmp(object->m_className, "Arguments") == 0)
            return g_argumentsPut(object, &descriptor, name);
    }
    return JS_DefineOwnProperty(object, name, &descriptor, throwFlag);
}

int JS_DefaultDefineOwnProperty(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    // The cells written below belong to this object, and CopyInto needs their container on top of
    // the owner stack.
    GCOwnerScope owner(object);
    const int refused = throwFlag ? JS_DEFINE_REFUSED_THROW : JS_DEFINE_REFUSED;
    RValue current;
    JS_GetOwnProperty(object, &current, name);

    // A member holding undefined is handled as new: the descriptor's attributes are taken over
    // whole, and the object has to be extensible.
    if (IsUndefinedOrUnset(&current)) {
        if (!object->IsExtensible()) return refused;
        int32_t id = Code_Variable_GetId(name);
        if (id < 0) return JS_DEFINE_DONE;
        // Tested before the cell is fetched, so that defining "x" on an array cannot overwrite the
        // array's internal slot 0.
        if (JS_IsInternalSlotId(object, id)) return refused;
        RValue* cell = CellFor(object, id);
        RValue_Free(cell);
        CopyInto(cell, descriptor);
        cell->flags = descriptor->flags;
        return JS_DEFINE_DONE;
    }
    if (KindOf(descriptor) == KIND_UNSET) return JS_DEFINE_DONE;
    // Repeating the present definition is accepted even for a property that is otherwise locked.
    if (JS_SameValue(&current, descriptor) && current.flags == descriptor->flags) return JS_DEFINE_DONE;

    const bool currentConfigurable = (current.flags & PROPERTY_CONFIGURABLE) != 0;
    if (!currentConfigurable) {
        // A non-configurable property can neither become configurable again nor be made
        // enumerable.
        if (descriptor->flags & PROPERTY_CONFIGURABLE) return refused;
        if ((descriptor->flags & PROPERTY_ENUMERABLE) && !(current.flags & PROPERTY_ENUMERABLE)) return refused;
    }
    uint32_t flags = descriptor->flags;
    const bool currentIsData = !JS_IsAccessorProperty(&current);
    const bool descriptorIsData = JS_IsDataDescriptor(descriptor);
    if (currentIsData != descriptorIsData) {
        if (!currentConfigurable) return refused;
        // Changing between data and accessor takes writable from the descriptor, but keeps
        // enumerable and configurable only where old and new both have them. If the old property
        // was configurable but not enumerable and the descriptor sets all three, the result is
        // writable and configurable.
        flags = (flags & PROPERTY_WRITABLE) | (flags & current.flags & (PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE));
    } else if (!currentIsData || !descriptorIsData) {
        VM_ThrowError("these are both accessors i guess??");
        return refused;
    } else if (!currentConfigurable && !(current.flags & PROPERTY_WRITABLE)) {
        // Once neither writable nor configurable, a data property accepts no new value and cannot
        // become writable again.
        if (descriptor->flags & PROPERTY_WRITABLE) return refused;
        if (!JS_SameValue(&current, descriptor)) return refused;
    }

    int32_t id = KnownIdOf(name);
    // The property may have been reported by a hook without its name having an id; AddValue then
    // stores it by name.
    if (id >= 0) {
        RValue* cell = CellFor(object, id);
        RValue_Free(cell);
        CopyInto(cell, descriptor);
        cell->flags = flags;
    } else {
        object->AddValue(name, descriptor, flags);
    }
    return JS_DEFINE_DONE;
}

void JS_DefaultDeleteProperty(ZBObjectBase* object, RValue* out, const char* name, bool strict)
{
    *out = RValue_MakeBool(false);
    // The empty name is excluded here, since the digit loop would otherwise leave it counted as a
    // number.
    bool numeric = name[0] != '\0';
    for (const char* p = name; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') numeric = false;
    // A number past the largest element index names an ordinary property, as it does for the element hooks.
    if (numeric && std::strtod(name, nullptr) > 4294967294.0) numeric = false;
    if (numeric && object->m_className != nullptr &&
        (std::strcmp(object->m_className, "Array") == 0 || std::strcmp(object->m_className, "Arguments") == 0)) {
        double index = std::strtod(name, nullptr);
        // Slot 1 leads to the store that holds the elements. Without a store, or with an index
        // past its end, the answer remains the false set at the start.
        RValue* storeValue = JS_InternalSlot(object, 1);
        if (KindOf(storeValue) != KIND_OBJECT || storeValue->obj == nullptr) return;
        ZBObjectBase* store = storeValue->obj;
        if (index < 0 || index >= static_cast<double>(store->m_slotCount)) return;
        RValue* element = JS_InternalSlot(store, static_cast<int32_t>(index));
        RValue_Free(element);
        *element = RValue_MakeUndefined();
        *out = RValue_MakeBool(true);
        return;
    }
    int32_t id = KnownIdOf(name);
    // Deleting something that does not exist succeeds, and an internal slot is reported the same
    // way without being touched.
    if (id < 0 || JS_IsInternalSlotId(object, id)) {
        *out = RValue_MakeBool(true);
        return;
    }
    RValue* cell = CellFor(object, id);
    if (KindOf(cell) == KIND_UNSET) {
        *out = RValue_MakeBool(true);
        return;
    }
    if (cell->flags & PROPERTY_CONFIGURABLE) {
        // The cell stays in place and becomes unset, which later reads take as absent.
        RValue_Free(cell);
        *cell = RValue_MakeOfKind(KIND_UNSET);
        *out = RValue_MakeBool(true);
        return;
    }
    if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
}

// ---------------------------------------------------------------- descriptors

bool JS_SameValue(const RValue* a, const RValue* b)
{
    uint32_t ka = KindOf(a);
    // Values of different kinds are not the same here, even when they are equal as numbers: a real
    // 1 and a 32-bit 1 differ.
    if (ka != KindOf(b) || ka > KIND_NULL) return false;
    switch (ka) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: {
        double x = ka == KIND_REAL ? a->real : (ka == KIND_INT32 ? a->v32 : static_cast<double>(a->v64));
        double y = ka == KIND_REAL ? b->real : (ka == KIND_INT32 ? b->v32 : static_cast<double>(b->v64));
        // NaN does not equal itself and the two zeros are equal, so redefining a NaN property with
        // NaN does not take the early exit in JS_DefaultDefineOwnProperty.
        return !std::isnan(x) && !std::isnan(y) && x == y;
    }
    case KIND_STRING: {
        const char* x = a->str != nullptr && a->str->m_text != nullptr ? a->str->m_text : "";
        const char* y = b->str != nullptr && b->str->m_text != nullptr ? b->str->m_text : "";
        return std::strcmp(x, y) == 0;
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_OBJECT:
        // Objects are compared by identity, which for accessors means the same pair and not merely
        // the same functions.
        return a->obj == b->obj;
    default:
        return false;
    }
}

bool JS_IsDataDescriptor(const RValue* value)
{
    if (KindOf(value) == KIND_UNSET) return false;
    if (KindOf(value) != KIND_OBJECT) return true;
    // An ordinary object is a data value like any other; only an accessor pair is not.
    return !JS_IsAccessorProperty(value);
}

namespace {

// Reads a member of a descriptor object: own hook first, then the prototype chain.
RValue ReadMember(ZBObjectBase* object, const char* name)
{
    RValue v;
    JS_GetOwnProperty(object, &v, name);
    if (KindOf(&v) == KIND_UNSET && object->m_prototype != nullptr) JS_GetProperty(object->m_prototype, &v, name);
    return v;
}

// A "get" or "set" member must be undefined or a function object.
bool ValidAccessorHalf(const RValue* v)
{
    uint32_t k = KindOf(v);
    // An explicit undefined is allowed and stands for a half without a function.
    if (k == KIND_UNDEFINED) return true;
    if (k == KIND_OBJECT) return v->obj != nullptr && v->obj->m_kind == OBJECT_KIND_SCRIPTREF;
    switch (k) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_UNSET:
        return false;
    default:
        VM_ThrowError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
        return false;
    }
}

void StoreHalf(ZBObjectBase* pair, int32_t slot, const RValue* function)
{
    RValue* cell = JS_InternalSlot(pair, slot);
    // Clears the whole payload first, since a pointer may fill only part of it.
    cell->v64 = 0;
    cell->obj = KindOf(function) == KIND_OBJECT ? function->obj : nullptr;
    cell->flags = 0;
    cell->kind = KIND_ACCESSOR;
    GC_WriteBarrier(pair, cell->obj);
}

} // namespace

// Turns a script descriptor object into one cell: the value or an accessor pair as payload, the
// attributes as flags. Returns 0 on success and 1 when the input is not an object, a half is not
// callable, or data and accessor members are mixed; raising the error is left to the caller.
int JS_ToPropertyDescriptor(RValue* out, const RValue* value)
{
    if (KindOf(value) != KIND_OBJECT || value->obj == nullptr) return 1;
    ZBObjectBase* v = value->obj;
    *out = RValue_MakeUndefined();
    bool dataSeen = false;
    if (JS_HasProperty(v, "value")) {
        JS_GetProperty(v, out, "value");
        // The cell read still carries the attributes of the "value" member itself; unless cleared,
        // they would become attributes of the new property.
        out->flags = 0;
        dataSeen = true;
    }
    const struct
    {
        const char* name;
        uint32_t bit;
    } attributes[] = {
        {"enumerable", PROPERTY_ENUMERABLE}, {"configurable", PROPERTY_CONFIGURABLE}, {"writable", PROPERTY_WRITABLE}};
    for (const auto& a : attributes) {
        // A missing attribute stays off, so {value: 5, enumerable: true} gives 5 with the
        // enumerable flag alone.
        if (!JS_HasProperty(v, a.name)) continue;
        RValue member = ReadMember(v, a.name);
        if (JS_ToBoolean(&member)) out->flags |= a.bit;
        // The mere presence of "writable", even as false, makes this a data descriptor and rules
        // out "get" and "set".
        if (a.bit == PROPERTY_WRITABLE) dataSeen = true;
    }
    ZBObjectBase* pair = nullptr;
    const char* halves[2] = {"get", "set"};
    for (int32_t slot = 0; slot < 2; ++slot) {
        if (!JS_HasProperty(v, halves[slot])) continue;
        RValue member = ReadMember(v, halves[slot]);
        if (!ValidAccessorHalf(&member) || dataSeen) return 1;
        if (pair == nullptr) {
            pair = JS_NewAccessorPair();
            // The pair replaces the content of out, so the flags gathered above are carried over;
            // this is why the attributes are read before the halves. With "get" alone, slot 1
            // remains unset, which JS_CanPut reads as no setter.
            uint32_t flags = out->flags;
            *out = JS_ObjectValue(pair, flags);
        }
        StoreHalf(pair, slot, &member);
    }
    return 0;
}

void JS_FromPropertyDescriptor(RValue* out, const RValue* property)
{
    // Lets a caller pass the result of a failed lookup straight on and get undefined back.
    if (IsUndefinedOrUnset(property)) {
        *out = RValue_MakeUndefined();
        return;
    }
    ZBObjectBase* object = JS_NewPlainObject();
    *out = JS_ObjectValue(object);
    auto define = [object](const char* name, RValue v) {
        // The members of the new descriptor object are ordinary ones the script may change. This
        // also replaces the flags that came along with the copied property value.
        v.flags = PROPERTY_ALL;
        JS_DefineOwnProperty(object, name, &v, false);
    };
    if (!JS_IsAccessorProperty(property)) {
        RValue value = *property;
        define("value", value);
        define("writable", RValue_MakeBool((property->flags & PROPERTY_WRITABLE) != 0));
    } else {
        ZBObjectBase* pair = property->obj;
        define("get", JS_ObjectValue(JS_InternalSlot(pair, 0)->obj));
        define("set", JS_ObjectValue(JS_InternalSlot(pair, 1)->obj));
    }
    define("enumerable", RValue_MakeBool((property->flags & PROPERTY_ENUMERABLE) != 0));
    define("configurable", RValue_MakeBool((property->flags & PROPERTY_CONFIGURABLE) != 0));
}
