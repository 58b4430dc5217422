/*
 * Gives function objects their common prototype and the methods that call them with a chosen
 * this-object. Each of call, apply and bind first checks that self is a function, then turns
 * argument 0 into an object. The first two pass that object on as both self and other, while bind
 * stores it in a new function object. What bind stores as members, JS_BoundTarget reads back. The
 * set-up routine has to run before anything uses the global prototype pointer it fills.
 */
#include "objectmodel/FunctionPrototype.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/HeldValues.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

namespace {

// Stands in wherever a routine is required but nothing is to happen: it leaves the result as the
// caller set it.
void FpNothing(BUILTIN_ARGS)
{
}

// The this-object of call, apply and bind.
ZBObjectBase* FpThisObject(int32_t argc, RValue* args)
{
    const RValue* v = JS_Arg(argc, args, 0);
    switch (RValue_Kind(v)) {
    case KIND_OBJECT:
        return v->obj;
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL: {
        // The unset value only receives the conversion's output. When no object can be made of the
        // argument, the global object takes its place, as it does for the kinds the switch does
        // not list.
        RValue o = RValue_MakeOfKind(KIND_UNSET);
        if (F_JS_ToObject(&o, v) == JS_STATUS_OK) return o.obj;
        return GC_GetGlobalObject();
    }
    default:
        return GC_GetGlobalObject();
    }
}

// Raises a TypeError with the given text and returns null when self is not a function. Callers
// have to return on null, so that nothing is called after the error.
CScriptRef* FpFunctionSelf(CInstance* self, const char* failure)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (!JS_IsFunctionObject(s)) {
        JS_ThrowTypeError(failure);
        return nullptr;
    }
    return static_cast<CScriptRef*>(s);
}

void FpToString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (!JS_HasClass(s, "Function") || !JS_IsFunctionObject(s)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    auto* f = static_cast<CScriptRef*>(s);
    // Longer text is cut, not overrun: "function " and "() {}" take 14 of the 1023 usable
    // characters, so a script name past 1009 characters loses the end of the line.
    char text[1024];
    if (f->m_script != nullptr)
        std::snprintf(text, sizeof text, "function %s() {}", JS_ScriptName(f->m_script));
    else
        std::snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(f->m_nativeRoutine));
    JS_ResultString(result, text);
}

void FpCall(BUILTIN_ARGS)
{
    CScriptRef* f = FpFunctionSelf(self, "Using Function.prototype.call on a non-callable object");
    if (f == nullptr) return;
    ZBObjectBase* o = FpThisObject(argc, args);
    // The callee reads the caller's own argument block one place further on, without a copy. With
    // f.call(o, 1, 2), argc is 3 and the callee gets 2 arguments starting at 1; with o alone it
    // gets a count of 0 and a null pointer.
    JS_CallFunctionObject(o, o, &result, f, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

// Reads the list's "length", then its members "0", "1" and so on by name, so any object with such
// members serves, not just an array. A null or undefined list means a call without arguments.
void FpApply(BUILTIN_ARGS)
{
    CScriptRef* f = FpFunctionSelf(self, "Using Function.prototype.apply on a non-callable object");
    if (f == nullptr) return;
    ZBObjectBase* o = FpThisObject(argc, args);
    const RValue* list = JS_Arg(argc, args, 1);
    uint32_t k = RValue_Kind(list);
    if (k == KIND_UNDEFINED || k == KIND_NULL) {
        JS_CallFunctionObject(o, o, &result, f, 0, nullptr);
        return;
    }
    if (k != KIND_OBJECT || list->obj == nullptr) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    RValue lengthValue = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwned(list->obj, &lengthValue, "length");
    double length = 0;
    switch (RValue_Kind(&lengthValue)) {
    // A boolean keeps its value in the real field, so both kinds are read alike. A string such as
    // "3" is not converted and ends in the default case.
    case KIND_REAL:
    case KIND_BOOL:
        length = lengthValue.real;
        break;
    case KIND_INT32:
        length = lengthValue.v32;
        break;
    case KIND_INT64:
        length = static_cast<double>(lengthValue.v64);
        break;
    default:
        break; // a missing or non-number length counts as 0
    }
    RValue_Free(&lengthValue);
    // A getter of the list that raised an error a try record took ends apply: the function is not called with
    // what the failed read left (here and for each element below).
    if (g_PendingException.handlerFound) return;
    // The argument block is bounded: a negative or NaN length passes nothing, a huge one is refused.
    if (std::isnan(length) || length < 0) length = 0;
    // Checked before the cast below, since converting a double beyond the range of uint32_t is
    // undefined. 1048576 still passes; 1048577 and infinity are refused.
    if (length > JS_APPLY_MAX_ARGUMENTS) {
        JS_ThrowRangeError("Function.prototype.apply: too many arguments");
        return;
    }
    // Drops the fraction: a length of 2.7 passes two arguments.
    auto n = static_cast<uint32_t>(length);
    // The arguments are values of the call's own, let go of however it ends: returning, or a throw from the
    // callee or from a getter of the list.
    HeldValues arguments(n);
    std::vector<RValue>& values = arguments.values;
    {
        GCOwnerScope local(nullptr);
        for (uint32_t i = 0; i < n; ++i) {
            // Wide enough for every 32-bit index: ten digits and the terminator.
            char name[12];
            JS_IndexText(i, name);
            values[i] = RValue_MakeOfKind(KIND_UNSET);
            JS_GetOwned(list->obj, &values[i], name);
            if (g_PendingException.handlerFound) return;
            // An element the list lacks is still unset here and is passed as undefined: with
            // length 3 and only members 0 and 2, the callee still gets three arguments.
            if (RValue_Kind(&values[i]) == KIND_UNSET) values[i] = RValue_MakeUndefined();
        }
    }
    JS_CallFunctionObject(o, o, &result, f, static_cast<int32_t>(n), values.data());
}

// Serves as both halves of the "caller" and "arguments" accessors of bound functions, so reading
// and writing them both raise the error.
void FpThrower(BUILTIN_ARGS)
{
    JS_ThrowTypeError("NoMessage");
}

void FpBind(BUILTIN_ARGS)
{
    CScriptRef* f = FpFunctionSelf(self, "Using Function.prototype.bind on a non-callable object");
    if (f == nullptr) return;
    CScriptRef* b = CScriptRef_New();
    JS_ResultObject(result, b);
    // No prototype or class name, as a bound function has; the default hooks and the extensible bit make its
    // own members readable and writable like any function's.
    b->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    ZBObjectBase_InstallDefaultHooks(b);
    // Has to come before the members set below: "length" is worked out from the copied one, and
    // binding an already bound function must end with this call's own target and arguments.
    b->CopyVariablesFrom(f);
    b->AddObject("caller", JS_NewBuiltinAccessorPair(FpThrower, FpThrower), 0);
    b->AddObject("arguments", JS_NewBuiltinAccessorPair(FpThrower, FpThrower), 0);
    int32_t bound = argc > 1 ? argc - 1 : 0;
    bool found = false;
    RValue* length = Object_FindMemberIfPresent(b, "length", &found);
    if (found) {
        // The new length counts what is still to be passed: 3 declared with 1 bound leaves 2, and
        // 1 declared with 2 bound gives 0, not -1. The copied flags are kept.
        int32_t l = RValue_ToInt32(length) - bound;
        b->AddReal("length", l > 0 ? l : 0, length->flags);
    }
    ZBObjectBase* o = FpThisObject(argc, args);
    b->m_boundSelf = JS_ObjectValue(o);
    // The bound self was written straight into a field, so the collector is told of the new
    // reference here.
    GC_WriteBarrier(b, o);
    RValue boundArgs = RValue_MakeUndefined();
    JS_NewArray(&boundArgs, static_cast<uint32_t>(bound));
    ZBObjectBase* store = JS_ElementStoreOf(boundArgs.obj);
    // Argument 0 is the this-object, hence the shift by one: bind(o, 7, 8) stores 7 at index 0 and
    // 8 at index 1.
    for (int32_t i = 0; i < bound; ++i)
        JS_ArraySetElement(store, static_cast<uint32_t>(i), &args[i + 1]);
    b->AddObject("[[BoundArgs]]", boundArgs.obj, 0);
    b->AddObject("[[TargetFunction]]", f, 0);
}

} // namespace

// Recognises a bound function by its "[[TargetFunction]]" member, which must hold a function
// object. The list can be null even when a target is returned, so callers test the two separately.
// For a function bound twice the answer is the inner bound function, not the innermost target.
ZBObjectBase* JS_BoundTarget(ZBObjectBase* function, ZBObjectBase** boundArgs)
{
    *boundArgs = nullptr;
    if (function == nullptr || function->m_variables == nullptr) return nullptr;
    bool found = false;
    RValue* target = Object_FindMemberIfPresent(function, "[[TargetFunction]]", &found);
    if (!found || RValue_Kind(target) != KIND_OBJECT || !JS_IsFunctionObject(target->obj)) return nullptr;
    RValue* list = Object_FindMemberIfPresent(function, "[[BoundArgs]]", &found);
    if (found && RValue_Kind(list) == KIND_OBJECT) *boundArgs = list->obj;
    return target->obj;
}

void JS_InitFunctionObjects(ZBObjectBase* globalObject)
{
    CScriptRef* prototype = CScriptRef_New();
    prototype->m_prototype = g_JSFunctionPrototype; // null at every start: Object's set-up links it
    prototype->m_className = "[[Function]]";
    prototype->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    ZBObjectBase_InstallDefaultHooks(prototype);
    // Makes the prototype itself a callable function that does nothing.
    prototype->m_nativeRoutine = FpNothing;
    GCObjectContainer_Add(prototype);
    g_JSFunctionPrototype = prototype;
    prototype->AddReal("length", 0, 0);
    JS_AddMethod(prototype, "toString", FpToString, 0, 6);
    JS_AddMethod(prototype, "apply", FpApply, 1, 6);
    JS_AddMethod(prototype, "call", FpCall, 1, 6);
    JS_AddMethod(prototype, "bind", FpBind, 1, 6);
    CScriptRef* ctor = JS_NewConstructor(FpNothing, FpNothing, 0, prototype, 6);
    // Closes the loop between the two objects: the constructor was given the prototype above, and
    // the prototype now names its constructor.
    prototype->AddObject("constructor", ctor, 0);
    if (globalObject != nullptr) globalObject->AddObject("Function", ctor, 0);
}
