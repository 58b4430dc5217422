/*
 * Makes function objects and runs them. A function's code can be a script for the interpreter, a
 * native routine, a compiled routine or, for accessors, a built-in variable or a C++ accessor kept
 * in a hidden member. Calls, getters and setters test for the kinds they support in a fixed order
 * and run the first one found; a bound function passes the call on to its target. Accessor pairs
 * keep the getter in internal slot 0 and the setter in slot 1. The interpreter is reached through
 * function pointers that have to be set beforehand: without a runner, calling a script function
 * does nothing.
 */
#include "objectmodel/FunctionObjects.h"

#include "platform/SeamRegistry.h"

#include <algorithm>
#include <vector>

#include "core/GCHeap.h"
#include "core/HeldValues.h"
#include "core/MemoryManager.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionPrototype.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "core/BuiltinVariables.h"

namespace {

ScriptRunner g_scriptRunner = nullptr;
SEAM_REGISTER(g_scriptRunner);
ScriptUsesArguments g_usesArguments = nullptr;
SEAM_REGISTER(g_usesArguments);
ScriptNameQuery g_scriptNameQuery = nullptr;
SEAM_REGISTER(g_scriptNameQuery);

uint32_t KindOf(const RValue* v)
{
    // The kind word can carry other bits, so it is masked before being compared.
    return v->kind & RVALUE_KIND_MASK;
}

CScriptRef* AsFunction(ZBObjectBase* object)
{
    // The kind test is what makes the static_cast valid; null or any other object gives null.
    return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF ? static_cast<CScriptRef*>(object) : nullptr;
}

} // namespace

// The declared parameter count ("length") of a function object, read through its hooks and its chain.
double JS_DeclaredLength(ZBObjectBase* function)
{
    RValue length;
    JS_GetOwnProperty(function, &length, "length");
    // An own length wins; only without one is the prototype chain asked.
    if (KindOf(&length) == KIND_UNSET && function->m_prototype != nullptr)
        JS_GetProperty(function->m_prototype, &length, "length");
    uint32_t k = KindOf(&length);
    if (k == KIND_REAL || k == KIND_BOOL) return length.real;
    if (k == KIND_INT32) return length.v32;
    if (k == KIND_INT64) return static_cast<double>(length.v64);
    // A length that is not a number counts as 0, so it causes no padding.
    return 0;
}

namespace {

// Runs an interpreted function: missing parameters are padded with undefined, and the Arguments object is made
// when the code uses it.
void RunScript(CScriptRef* f, ZBObjectBase* self, ZBObjectBase* other, RValue* result, int32_t argc, RValue* args)
{
    if (g_scriptRunner == nullptr) return;
    ScriptCallInfo call{f->m_script, nullptr, nullptr};
    if (KindOf(&f->m_scope) == KIND_OBJECT) call.scope = f->m_scope.obj;
    double declared = JS_DeclaredLength(f);
    RValue* padded = nullptr;
    // With 3 declared and 1 passed, n is 3: the first entry is copied and the other two are
    // undefined. The 1.0e6 limit keeps a huge length from asking for a huge block.
    if (declared > argc) {
        int32_t n = static_cast<int32_t>(std::min(declared, 1.0e6));
        padded = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<size_t>(n), false));
        for (int32_t i = 0; i < argc; ++i)
            padded[i] = args[i]; // borrowed: the caller keeps its references
        for (int32_t i = argc; i < n; ++i)
            padded[i] = RValue_MakeUndefined();
        args = padded;
        argc = n;
    }
    RValue argumentsValue = RValue_MakeUndefined();
    if (g_usesArguments != nullptr && g_usesArguments(f->m_script)) {
        JS_CreateArgumentsObject(&argumentsValue, f, argc, args, false);
        call.arguments = argumentsValue.obj;
    }
    // The padded block is plain memory without a destructor, so it has to be freed on the way out
    // of an exception too. Its entries are not released, as they are borrowed or undefined.
    try {
        g_scriptRunner(call, self, other, result, argc, args);
    } catch (...) {
        MM_FREE(padded);
        throw;
    }
    MM_FREE(padded);
}

// Calls the compiled routine with an array of pointers to the arguments (on the stack for short lists).
void RunCompiled(CScriptRef* f, ZBObjectBase* self, ZBObjectBase* other, RValue* result, int32_t argc, RValue* args)
{
    // Lists of up to 16 arguments need no heap allocation; longer ones use the vector, which frees
    // itself if the routine throws.
    constexpr int32_t kOnStack = 16;
    RValue* onStack[kOnStack];
    std::vector<RValue*> onHeap;
    RValue** pointers = onStack;
    if (argc > kOnStack) {
        onHeap.resize(static_cast<size_t>(argc));
        pointers = onHeap.data();
    }
    for (int32_t i = 0; i < argc; ++i)
        pointers[i] = &args[i];
    GCOwnerScope owner(self);
    // The routine receives pointers into args, so what it writes through them lands in args
    // itself; with no arguments it gets a null list.
    f->m_compiledRoutine(AsInstanceArg(self), AsInstanceArg(other), result, argc, argc > 0 ? pointers : nullptr);
}

} // namespace

void JS_SetScriptRunner(ScriptRunner runner, ScriptUsesArguments usesArguments)
{
    // Either pointer may be null: without a runner script functions do not run, and without the
    // second test no Arguments object is made for them.
    g_scriptRunner = runner;
    g_usesArguments = usesArguments;
}

void JS_SetScriptNameQuery(ScriptNameQuery query)
{
    g_scriptNameQuery = query;
}

const char* JS_ScriptName(const CScript* script)
{
    // The result is never null: a missing query, a null script and a query without an answer all
    // give empty text.
    const char* name = g_scriptNameQuery != nullptr && script != nullptr ? g_scriptNameQuery(script) : nullptr;
    return name != nullptr ? name : "";
}

// ---------------------------------------------------------------- making function objects

CScriptRef* JS_NewBuiltinFunction(BuiltinRoutine routine, int32_t length, bool constructor)
{
    CScriptRef* f = CScriptRef_New();
    // The prototype is read at this moment: a function made while g_JSFunctionPrototype is null
    // starts without one.
    f->m_prototype = g_JSFunctionPrototype;
    GC_WriteBarrier(f, g_JSFunctionPrototype);
    f->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    f->m_className = "Function";
    f->m_getOwnProperty = JS_DefaultGetOwnProperty;
    f->m_deleteProperty = JS_DefaultDeleteProperty;
    f->m_defineOwnProperty = JS_DefaultDefineOwnProperty;
    f->m_nativeRoutine = routine;
    f->m_hasInstanceHook = JS_HasInstanceDefault;
    if (constructor) f->m_constructHook = JS_ConstructPlainObject;
    f->AddInt("length", length, 0);
    return f;
}

CScriptRef* JS_NewNativeAccessorFunction(NativeAccessorRoutine routine, int32_t length)
{
    CScriptRef* f = CScriptRef_New();
    // The accessor routine has a different signature from m_nativeRoutine, so it is kept as a
    // pointer member, which CppBuiltinOf looks up by the same name.
    f->AddPointer("[[Call_Cpp_Builtin]]", reinterpret_cast<void*>(routine), 0);
    f->m_hasInstanceHook = JS_HasInstanceDefault;
    f->m_constructHook = JS_ConstructPlainObject;
    f->AddInt("length", length, 0);
    return f;
}

namespace {

void StoreHalf(ZBObjectBase* pair, int32_t slot, ZBObjectBase* function)
{
    RValue* cell = JS_InternalSlot(pair, slot);
    cell->v64 = 0;
    cell->obj = function;
    cell->flags = 0;
    // The kind marks the half as given; a half that was not stored stays unset, which is how
    // AccessorHalf recognises a missing getter or setter.
    cell->kind = KIND_ACCESSOR;
    // The cell was written directly, so the collector has to be told of the new reference from the
    // pair to the function.
    GC_WriteBarrier(pair, function);
}

} // namespace

ZBObjectBase* JS_NewVariableAccessorPair(int32_t variableIndex, bool getter, bool setter)
{
    ZBObjectBase* pair = JS_NewAccessorPair();
    // half is the slot number and also the function's length: slot 0 is the getter with no
    // parameters, slot 1 the setter with one.
    for (int32_t half = 0; half < 2; ++half) {
        if (!(half == 0 ? getter : setter)) continue;
        CScriptRef* f = CScriptRef_New();
        f->AddReal("[[BuiltinVariable]]", variableIndex, 0);
        f->m_hasInstanceHook = JS_HasInstanceDefault;
        f->m_constructHook = JS_ConstructPlainObject;
        f->AddInt("length", half, 0);
        StoreHalf(pair, half, f);
    }
    return pair;
}

ZBObjectBase* JS_NewNativeAccessorPair(NativeAccessorRoutine getter, NativeAccessorRoutine setter)
{
    ZBObjectBase* pair = JS_NewAccessorPair();
    // A null routine leaves its half unset, so reading gives undefined and writing is ignored.
    if (getter != nullptr) StoreHalf(pair, 0, JS_NewNativeAccessorFunction(getter, 0));
    if (setter != nullptr) StoreHalf(pair, 1, JS_NewNativeAccessorFunction(setter, 1));
    return pair;
}

ZBObjectBase* JS_NewBuiltinAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter)
{
    ZBObjectBase* pair = JS_NewAccessorPair();
    // There is no null test here: both halves are stored in each case, so neither counts as
    // missing.
    StoreHalf(pair, 0, JS_NewBuiltinFunction(getter, 0, false));
    StoreHalf(pair, 1, JS_NewBuiltinFunction(setter, 0, false));
    return pair;
}

void JS_ConstructPlainObject(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_NewPlainObjectValue(&result);
}

void JS_ConstructScriptObject(RValue& result, CInstance* function, CInstance* other, int32_t argc, RValue* args)
{
    JS_NewPlainObjectValue(&result);
    // The function being constructed arrives in the self position of the routine signature; if it
    // is no function object, the plain object made above is the result.
    CScriptRef* f = AsFunction(AsObjectArg(function));
    if (f == nullptr) return;
    ZBObjectBase* object = result.obj;
    const RValue* slot = JS_InternalSlot(f, 0);
    // Without a prototype object in slot 0 the new object ends up with a null prototype.
    object->m_prototype = KindOf(slot) == KIND_OBJECT ? slot->obj : nullptr;
    GC_WriteBarrier(object, object->m_prototype);
    if (f->m_script != nullptr) {
        // What the script returns goes into scratch and is dropped: the result stays the object
        // made here, which is passed to the script as self.
        RValue scratch = RValue_MakeUndefined();
        JS_CallFunctionObject(object, AsObjectArg(other), &scratch, f, argc, args);
        RValue_Free(&scratch);
    }
}

int JS_HasInstanceDefault(ZBObjectBase* function, const RValue* value)
{
    // The answer is 1 for an instance, 0 for none and 2 when the function has no prototype object
    // to compare with.
    if (KindOf(value) != KIND_OBJECT || value->obj == nullptr) return 0;
    const RValue* slot = JS_InternalSlot(function, 0);
    if (KindOf(slot) != KIND_OBJECT || slot->obj == nullptr) return 2;
    // The walk starts above the value itself, so merely being the function's prototype object does
    // not count as a match.
    for (ZBObjectBase* p = value->obj->m_prototype; p != nullptr; p = p->m_prototype)
        if (p == slot->obj) return 1;
    return 0;
}

// ---------------------------------------------------------------- calls

int JS_CallValue(ZBObjectBase* self, RValue* result, const RValue* callee, int32_t argc, RValue* args)
{
    // 1 tells the caller that the value cannot be called. JS_CallFunctionObject answers 0 for a
    // non-function, so the test has to come before it.
    if (KindOf(callee) != KIND_OBJECT || AsFunction(callee->obj) == nullptr) return 1;
    return JS_CallFunctionObject(self, self, result, callee->obj, argc, args);
}

int JS_CallFunctionObject(ZBObjectBase* self, ZBObjectBase* other, RValue* result, ZBObjectBase* function, int32_t argc,
                          RValue* args)
{
    CScriptRef* f = AsFunction(function);
    if (f == nullptr) return 0;
    // A bound self replaces the caller's. This runs again for the target of a bound function, so
    // when both are bound the target's own self wins.
    if (KindOf(&f->m_boundSelf) == KIND_OBJECT && f->m_boundSelf.obj != nullptr) self = f->m_boundSelf.obj;
    if (f->m_script != nullptr) {
        RunScript(f, self, other, result, argc, args);
    } else if (f->m_nativeRoutine != nullptr) {
        GCOwnerScope owner(self);
        f->m_nativeRoutine(*result, AsInstanceArg(self), AsInstanceArg(other), argc, args);
    } else if (f->m_compiledRoutine != nullptr) {
        RunCompiled(f, self, other, result, argc, args);
    } else if (ZBObjectBase* boundArgs = nullptr; ZBObjectBase* target = JS_BoundTarget(f, &boundArgs)) {
        // A bound function has no code of its own: its target runs with the bound self and the bound
        // arguments in front of the call's own.
        ZBObjectBase* store = JS_ElementStoreOf(boundArgs);
        uint32_t bound = store != nullptr ? store->m_slotCount : 0;
        if (bound == 0) return JS_CallFunctionObject(self, other, result, target, argc, args);
        // The bound arguments are passed as values of their own: the call may run script code that changes the
        // bound list (it is a member of the function), which would let go of what a borrowed value points at.
        struct BoundArguments
        {
            std::vector<RValue> all;
            uint32_t owned = 0;
            ~BoundArguments()
            {
                for (uint32_t i = 0; i < owned; ++i)
                    RValue_Free(&all[i]);
            }
        } list;
        // With 2 bound and 3 passed there are 5 entries: the bound ones at 0 and 1, the call's own
        // at 2 to 4.
        list.all.resize(bound + static_cast<uint32_t>(argc > 0 ? argc : 0));
        {
            GCOwnerScope local(nullptr);
            for (uint32_t i = 0; i < bound; ++i) {
                list.all[i] = RValue_MakeUndefined();
                // An unset slot, a hole in the bound list, is passed as undefined.
                if (RValue_Kind(&store->m_slots[i]) != KIND_UNSET) RValue_Copy(&list.all[i], &store->m_slots[i]);
            }
            // Only the copies at the front are freed by the destructor; the call's own arguments
            // behind them are borrowed from the caller.
            list.owned = bound;
        }
        for (int32_t i = 0; i < argc; ++i)
            list.all[bound + static_cast<uint32_t>(i)] = args[i];
        return JS_CallFunctionObject(self, other, result, target, static_cast<int32_t>(list.all.size()),
                                     list.all.data());
    }
    // 2 when the pending exception has handlerFound set, otherwise 0, even if the function held no
    // code to run.
    return g_PendingException.handlerFound ? 2 : 0;
}

namespace {

// The function object of one half of an accessor pair, or null; `unset` tells a half never given.
CScriptRef* AccessorHalf(const RValue* accessor, int32_t slot, bool* unset)
{
    *unset = false;
    // A value that is no accessor gives null with unset false, so JS_CallGetter leaves its result
    // alone instead of making it undefined.
    if (!JS_IsAccessorProperty(accessor)) return nullptr;
    const RValue* half = JS_InternalSlot(accessor->obj, slot);
    if (KindOf(half) == KIND_UNSET) {
        *unset = true;
        return nullptr;
    }
    return AsFunction(half->obj);
}

// The built-in variable behind an accessor half made by JS_NewVariableAccessorFunction, or null.
const BuiltinVariableDef* VariableOf(CScriptRef* f)
{
    if (f->m_variables == nullptr) return nullptr;
    bool found = false;
    RValue* cell = Object_FindMemberIfPresent(f, "[[BuiltinVariable]]", &found);
    if (!found || KindOf(cell) != KIND_REAL) return nullptr;
    return Variable_BuiltIn_Entry(static_cast<int32_t>(cell->real));
}

NativeAccessorRoutine CppBuiltinOf(CScriptRef* f)
{
    int32_t id = Code_Variable_Find(nullptr, "[[Call_Cpp_Builtin]]");
    if (id < 0 || f->m_variables == nullptr) return nullptr;
    const RValue* cell = f->m_variables->Find(id);
    if (cell == nullptr || KindOf(cell) != KIND_PTR) return nullptr;
    return reinterpret_cast<NativeAccessorRoutine>(cell->ptr);
}

} // namespace

void JS_CallGetter(ZBObjectBase* self, RValue* result, const RValue* accessor)
{
    bool unset = false;
    CScriptRef* g = AccessorHalf(accessor, 0, &unset);
    if (unset) {
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        return;
    }
    if (g == nullptr) return;
    if (g->m_script != nullptr) {
        RunScript(g, self, self, result, 0, nullptr);
    } else if (g->m_nativeRoutine != nullptr) {
        GCOwnerScope owner(self);
        g->m_nativeRoutine(*result, AsInstanceArg(self), AsInstanceArg(self), 0, nullptr);
    } else if (const BuiltinVariableDef* variable = VariableOf(g)) {
        // A variable without a getter leaves result as the caller passed it.
        if (variable->getter != nullptr) variable->getter(AsInstanceArg(self), ARRAY_INDEX_NONE, result);
    } else if (NativeAccessorRoutine cpp = CppBuiltinOf(g)) {
        cpp(self, nullptr, result);
    } else if (g->m_compiledRoutine != nullptr) {
        // A getter made by compiled code runs like any compiled method rather than silently doing nothing.
        RunCompiled(g, self, self, result, 0, nullptr);
    }
}

void JS_CallSetter(ZBObjectBase* self, const RValue* value, RValue* accessor)
{
    bool unset = false;
    CScriptRef* s = AccessorHalf(accessor, 1, &unset);
    // A pair without a setter ignores the write; the caller's accessor value is left as it is.
    if (unset || s == nullptr) return;
    // The setter gets a value of its own, held for the call and released however it ends: its code may let go of
    // what the caller read the value from (the member or element it was copied from), which would free a
    // borrowed value while the setter still reads it.
    HeldValue heldArgument(value);
    // Takes whatever the setter's code returns, which is dropped when the call ends.
    HeldValue heldScratch;
    heldScratch.v = RValue_MakeUndefined();
    RValue& argument = heldArgument.v;
    RValue& scratch = heldScratch.v;
    if (s->m_script != nullptr) {
        RunScript(s, self, self, &scratch, 1, &argument);
    } else if (s->m_nativeRoutine != nullptr) {
        GCOwnerScope owner(self);
        s->m_nativeRoutine(scratch, AsInstanceArg(self), AsInstanceArg(self), 1, &argument);
    } else if (const BuiltinVariableDef* variable = VariableOf(s)) {
        if (variable->setter != nullptr) variable->setter(AsInstanceArg(self), ARRAY_INDEX_NONE, &argument);
    } else if (NativeAccessorRoutine cpp = CppBuiltinOf(s)) {
        cpp(self, nullptr, &argument);
    } else if (s->m_compiledRoutine != nullptr) {
        RunCompiled(s, self, self, &scratch, 1, &argument);
    }
}

// ---------------------------------------------------------------- arguments object

void JS_CreateArgumentsObject(RValue* out, ZBObjectBase* function, int32_t argc, const RValue* args, bool strict)
{
    JS_NewPlainObjectValue(out);
    ZBObjectBase* arguments = out->obj;
    arguments->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    arguments->m_className = "Arguments";
    // length counts what was passed, even where the store below has more cells for declared
    // parameters.
    arguments->AddInt("length", argc, 6);
    double declared = JS_DeclaredLength(function);
    // A negative length counts as 0 and a huge one as 1.0e6. With 1 argument and 3 declared, n is
    // 3 and the last two cells stay undefined.
    int32_t n = std::max(argc, static_cast<int32_t>(std::min(std::max(declared, 0.0), 1.0e6)));
    arguments->m_getOwnProperty = JS_ArgumentsGetOwnProperty;
    ZBObjectBase* store = JS_NewElementStore(static_cast<uint32_t>(n));
    RValue* slot = JS_InternalSlot(arguments, 1);
    *slot = JS_ObjectValue(store);
    GC_WriteBarrier(arguments, store);
    {
        GCOwnerScope owner(store);
        store->m_slotCount = static_cast<uint32_t>(n);
        for (int32_t i = 0; i < n; ++i) {
            RValue* cell = &store->m_slots[i];
            *cell = RValue_MakeUndefined();
            // Cells beyond the passed arguments keep undefined and do not get PROPERTY_ALL.
            if (i >= argc) continue;
            RValue_Copy(cell, &args[i]);
            cell->flags = PROPERTY_ALL;
        }
    }
    // callee refers back to the function and is left out when strict is set.
    if (!strict) {
        RValue callee = JS_ObjectValue(function, 6);
        JS_DefineOwnProperty(arguments, "callee", &callee, false);
    }
}
