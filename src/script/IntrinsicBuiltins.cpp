/*
 * Carries out the language operations that script code reaches through reserved built-in names:
 * type tests, construction, literals, closures, exceptions and for-in loops. A routine takes its
 * operands from args and leaves its answer in result; several early exits leave result as it came
 * in. Some routines depend on each other's order: an iterator made by F_ForInIterator is advanced
 * by F_ForInIteratorGetNext and has to be released by F_ForInIteratorDelete, while the throw,
 * catch and finally routines communicate through g_PendingException. Objects under construction
 * are put in result early and covered by a GCOwnerScope while more is allocated.
 * JS_RegisterIntrinsics publishes the name table at the end.
 */
#include "script/IntrinsicBuiltins.h"

#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/InstanceWorld.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/EntryPoints.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"

namespace {

// Variable id used as a marker: F_CopyStatic leaves a prototype that holds it untouched, and skips
// it when copying from the parent.
constexpr int32_t STATIC_INITIALISED_ID = 99999;

// Frees the old value before overwriting it, so result must hold a valid value on entry. A null
// object is accepted and gives a value of object kind with a null pointer, which F_NullObject
// relies on.
void SetObject(RValue& result, ZBObjectBase* object)
{
    RValue_Free(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

// The null test has to come before the read of m_kind, because an object value may carry a null
// pointer. A true answer is what makes the casts to CScriptRef in F_New, F_InstanceOf and
// F_NewQILObject valid.
bool IsFunctionObject(const RValue& v)
{
    return RValue_Kind(&v) == KIND_OBJECT && v.obj != nullptr && v.obj->m_kind == OBJECT_KIND_SCRIPTREF;
}

void F_Print(BUILTIN_ARGS)
{
    // The text goes in as an argument of "%s", so percent signs in a script's string are printed
    // as they are.
    DebugConsole->Output("%s", Arg_GetString(args, 0));
}

void F_Fail(BUILTIN_ARGS)
{
    VM_ThrowErrorText(Arg_GetString(args, 0));
}

void F_TypeOf(BUILTIN_ARGS)
{
    // Kinds without a case below, such as an iterator or an accessor, keep this word.
    const char* word = "[[unknown]]";
    switch (RValue_Kind(&args[0])) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
        word = "number";
        break;
    case KIND_STRING:
        word = "string";
        break;
    // An unset value answers "undefined" here without an error, whereas F_New and F_InstanceOf
    // raise a reference error for it.
    case KIND_UNDEFINED:
    case KIND_UNSET:
        word = "undefined";
        break;
    case KIND_OBJECT:
        // An object value with a null pointer is not a function, so it answers "object", the same
        // word as the null kind below.
        word = IsFunctionObject(args[0]) ? "function" : "object";
        break;
    case KIND_NULL:
        word = "object";
        break;
    case KIND_BOOL:
        word = "boolean";
        break;
    default:
        break;
    }
    RValue_SetString(&result, word);
}

// The first argument is the constructor and the rest are its own arguments. An unset first
// argument gives a reference error, while a missing one or one of another kind gives a type error.
void F_New(BUILTIN_ARGS)
{
    (void)self;
    if (argc < 1 || RValue_Kind(&args[0]) != KIND_OBJECT) {
        if (argc >= 1 && RValue_Kind(&args[0]) == KIND_UNSET)
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        else
            JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    // Past this test the object pointer is non-null and really a CScriptRef, which the cast below
    // needs.
    if (!IsFunctionObject(args[0])) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto* f = static_cast<CScriptRef*>(args[0].obj);
    if (f->m_constructHook == nullptr) {
        JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        return;
    }
    GCOwnerScope owner(f);
    // The hook gets the function itself in the place of self, and the arguments shifted by one:
    // with argc 3 it sees 2 arguments, starting at args[1].
    f->m_constructHook(result, AsInstanceArg(f), other, argc - 1, args + 1);
}

// The operands arrive reversed: args[0] is the right-hand side, the function, and args[1] the
// left-hand value. The left side is checked first, so when both are unset the error names the lhs.
void F_InstanceOf(BUILTIN_ARGS)
{
    const RValue& f = args[0];
    const RValue& v = args[1];
    if (RValue_Kind(&v) == KIND_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (RValue_Kind(&f) == KIND_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // The answer is set to false before the remaining checks, so the exits below leave a boolean
    // behind even when they raise an error.
    RValue_Free(&result);
    result = RValue_MakeBool(false);
    if (RValue_Kind(&f) != KIND_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    // A right-hand side of object kind with a null pointer yields false without an error, unlike
    // the null kind, which was rejected just above.
    if (f.obj == nullptr) return;
    if (!IsFunctionObject(f)) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* function = static_cast<CScriptRef*>(f.obj);
    if (function->m_hasInstanceHook == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers with a number: 1 means an instance, 2 means the left side was not an
    // object, and other values count as false.
    int r = function->m_hasInstanceHook(function, &v);
    if (r == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    result = RValue_MakeBool(r == 1);
}

// Works on the argument slot itself: its value is freed and the slot rewritten as undefined, so a
// later free of that slot has nothing left to release.
void F_Delete(BUILTIN_ARGS)
{
    RValue_Free(&args[0]);
    args[0].v64 = 0;
    args[0].flags = 0;
    args[0].kind = KIND_UNDEFINED;
    RValue_Free(&result);
    result = RValue_MakeUndefined();
}

// The thrown value becomes the pending exception, which dispatch hands to an interpreter try record or, when none
// takes it, to the run-time error "Unable to find a handler for exception".
void F_Throw(BUILTIN_ARGS)
{
    // Value and flag are both in place before dispatch runs, because dispatch works from the
    // pending exception and takes no arguments.
    RValue_Copy(&g_PendingException.value, &args[0]);
    g_PendingException.exceptionPending = true;
    JS_DispatchException();
}

// Try records belong to the interpreter's call records: without an interpreter frame there is none to open or close.
void F_TryHook(BUILTIN_ARGS)
{
    VM_TryHook(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), argc);
}

void F_TryUnhook(BUILTIN_ARGS)
{
    VM_TryUnhook();
}

// An interpreted closure over script i - 100000: its scope is the locals object of the running interpreter
// level (which from then on outlives the call), its "length" the script's declared argument count.
void F_ScriptRef(BUILTIN_ARGS)
{
    // Without an argument the id becomes -1, which is below the script base, so no script is found
    // and result stays as it was.
    const int32_t i = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    CScript* script = i >= FUNCTION_ID_SCRIPT_BASE ? Script_Get(i - FUNCTION_ID_SCRIPT_BASE) : nullptr;
    if (script == nullptr) return;
    CScriptRef* f = CScriptRef_New();
    f->m_prototype = g_JSFunctionPrototype;
    f->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    f->m_className = "Function";
    ZBObjectBase_InstallDefaultHooks(f);
    f->m_hasInstanceHook = JS_HasInstanceDefault;
    f->m_constructHook = JS_ConstructScriptObject;
    // The closure goes into result and becomes the owner before the scope and prototype objects
    // are obtained.
    SetObject(result, f);
    GCOwnerScope owner(f);
    // Reports the prototype link stored a few lines above. Storing one collected object in another
    // is paired with a write barrier throughout this routine, and a new link needs the same.
    if (g_JSFunctionPrototype != nullptr) GC_WriteBarrier(f, g_JSFunctionPrototype);
    // The interpreter may have no locals object to give; the closure then keeps the scope it was
    // created with.
    if (ZBObjectBase* scope = VM_CaptureLocals(); scope != nullptr) {
        RValue_Free(&f->m_scope);
        f->m_scope = JS_ObjectValue(scope);
        GC_WriteBarrier(f, scope);
    }
    f->m_script = script;
    const CCode* code = script->GetCode();
    // A script whose code has not been created gets a length of 0.
    f->AddReal("length", code != nullptr ? code->m_argumentCount : 0, 0);
    // Closure and prototype refer to each other: the prototype's "constructor" is the closure, and
    // the closure's internal slot 0 holds the prototype.
    ZBObjectBase* prototype = JS_NewPlainObject();
    prototype->m_className = "FunctionPrototype";
    prototype->AddObject("constructor", f, 6);
    RValue* slot = JS_InternalSlot(f, 0);
    RValue_Free(slot);
    *slot = JS_ObjectValue(prototype, 6);
    GC_WriteBarrier(f, prototype);
}

// An array literal of interpreted code: an Array object holding copies of the arguments.
void F_NewArray(BUILTIN_ARGS)
{
    // The size asked for is at least 8: 3 arguments ask for 8, 12 arguments ask for 12.
    JS_NewArray(&result, static_cast<uint32_t>(argc > 8 ? argc : 8));
    ZBObjectBase* store = JS_ElementStoreOf(result.obj);
    if (store == nullptr) return;
    for (int32_t i = 0; i < argc; ++i) {
        // The element is stored first and its flags are set afterwards, directly in the slot
        // array. This relies on element i being found at slot i of the store.
        JS_ArraySetElement(store, static_cast<uint32_t>(i), &args[i]);
        store->m_slots[i].flags = 7;
    }
}

// For-in loops: the iterator value holds a property walk (enumerable names, prototypes included).
void F_ForInIterator(BUILTIN_ARGS)
{
    const uint32_t kind = argc > 0 ? RValue_Kind(&args[0]) : KIND_UNDEFINED;
    // Looping over undefined, null or an unset value is not an error. No iterator is made and
    // result keeps what it held, which is why F_ForInIteratorDelete accepts undefined.
    if (kind == KIND_UNDEFINED || kind == KIND_NULL || kind == KIND_UNSET) return;
    RValue object = RValue_MakeUndefined();
    // Conversion can fail by status or by giving something that is not a real object; both end in
    // the same type error, after the temporary is freed.
    if (F_JS_ToObject(&object, &args[0]) != JS_STATUS_OK || RValue_Kind(&object) != KIND_OBJECT ||
        object.obj == nullptr) {
        RValue_Free(&object);
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    // The walk is allocated with new and handed over as a raw pointer in the result.
    // F_ForInIteratorDelete is the routine that deletes it, so a loop has to reach that call on
    // the way out.
    auto* iterator = new PropertyIterator(object.obj, PROPERTY_ENUMERABLE, true, false);
    RValue_Free(&object);
    RValue_Free(&result);
    result = RValue_MakeOfKind(KIND_ITERATOR);
    result.ptr = iterator;
}

// Both the kind and the pointer are checked, so an iterator value already emptied by
// F_ForInIteratorDelete is reported instead of being followed.
PropertyIterator* ForInIteratorOf(const RValue* value)
{
    if (RValue_Kind(value) != KIND_ITERATOR || value->ptr == nullptr) {
        VM_ThrowError("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
        return nullptr;
    }
    return static_cast<PropertyIterator*>(value->ptr);
}

void F_ForInIteratorGetNext(BUILTIN_ARGS)
{
    PropertyIterator* iterator = argc > 0 ? ForInIteratorOf(&args[0]) : nullptr;
    if (iterator == nullptr) return;
    RValue name = RValue_MakeUndefined();
    // When the walk is finished, result is left untouched. Otherwise the name moves into result by
    // plain assignment, which is why the local is not freed.
    if (iterator->Next(&name)) {
        RValue_Free(&result);
        result = name;
    }
}

void F_ForInIteratorDelete(BUILTIN_ARGS)
{
    // Undefined is what a loop over nothing may leave in the iterator's place, so there is nothing
    // to release and no error.
    if (argc < 1 || RValue_Kind(&args[0]) == KIND_UNDEFINED) return;
    PropertyIterator* iterator = ForInIteratorOf(&args[0]);
    if (iterator == nullptr) return;
    delete iterator;
    // The kind stays that of an iterator while the pointer becomes null, so a second delete ends
    // in the error of ForInIteratorOf and not in a double free.
    args[0].ptr = nullptr;
}

// Ends the handling of an exception by dropping both flags. The thrown value itself stays in
// g_PendingException until something overwrites it.
void F_FinishCatch(BUILTIN_ARGS)
{
    g_PendingException.exceptionPending = false;
    g_PendingException.handlerFound = false;
}

// A finally block left with an exception still pending passes it on and yields it.
void F_FinishFinally(BUILTIN_ARGS)
{
    if (!g_PendingException.exceptionPending) return;
    JS_DispatchException();
    RValue_Copy(&result, &g_PendingException.value);
}

// Installs a new handler and returns the one it replaces. The handler may be a callable value,
// undefined, or a function id, which is first turned into a method value. The error exits come
// before the swap, so a rejected argument leaves the old handler installed.
void F_ExceptionUnhandledHandler(BUILTIN_ARGS)
{
    RValue handler = RValue_MakeUndefined();
    GCOwnerScope local(nullptr);
    uint32_t kind = RValue_Kind(&args[0]);
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL) {
        int32_t n = RValue_ToInt32(&args[0]);
        // Ids split into two ranges: from 0 up to the number of built-ins, and from the script
        // base upwards. Id 100005 means script 5; an id that fits neither range is refused.
        bool builtin = n >= 0 && n < Code_Function_Count();
        bool script = n >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(n);
        if (!builtin && !script) {
            VM_ThrowError("attempting to call invalid function with script index %d", n);
            return;
        }
        // An unbound method value for the id, as the callers of function ids get it.
        if (builtin) {
            // A built-in is wrapped from its table entry, so the method value carries the routine
            // and argument count registered there.
            const BuiltinFunctionDef* entry = Code_Function_Entry(n);
            SetObject(handler, CScriptRef_NewNative(entry->routine, entry->argumentCount, false));
        } else {
            CScript* s = Script_Get(n - FUNCTION_ID_SCRIPT_BASE);
            // Compiled scripts are wrapped around their routine; the other branch builds a
            // function object that refers to the script itself.
            if (s->m_compiledEntry != nullptr && s->m_compiledEntry->scriptRoutine != nullptr) {
                VM_MakeMethod(&handler, s->m_compiledEntry->scriptRoutine, nullptr);
            } else {
                // A script without compiled code runs through its interpreted code, as a call by its id does.
                CScriptRef* f = CScriptRef_New();
                f->m_script = s;
                f->m_prototype = Script_GetMethodPrototype();
                if (f->m_prototype != nullptr) GC_WriteBarrier(f, f->m_prototype);
                f->m_className = "Function";
                SetObject(handler, f);
            }
        }
    } else if (kind != KIND_UNDEFINED && !JS_IsCallable(&args[0])) {
        VM_ThrowError("argument needs to be callable");
        return;
    } else {
        // Reached for undefined as well as for callable values, so passing undefined leaves no
        // function installed.
        RValue_Copy(&handler, &args[0]);
    }
    // This is a reference, not a copy, so the old handler is copied to result before the new one
    // is set. Removing the old object comes before adding the new one, so that installing the same
    // object again still leaves it in the container.
    const RValue& old = VM_GetUnhandledExceptionHandler();
    if (RValue_Kind(&old) == KIND_OBJECT && old.obj != nullptr) GCObjectContainer_Remove(old.obj);
    if (RValue_Kind(&handler) == KIND_OBJECT && handler.obj != nullptr) GCObjectContainer_Add(handler.obj);
    RValue_Copy(&result, &old);
    VM_SetUnhandledExceptionHandler(handler);
    RValue_Free(&handler);
}

void F_This(BUILTIN_ARGS)
{
    SetObject(result, AsObjectArg(self));
}

void F_Other(BUILTIN_ARGS)
{
    SetObject(result, AsObjectArg(other));
}

void F_Global(BUILTIN_ARGS)
{
    SetObject(result, GC_GetGlobalObject());
}

// Gives the null kind, which differs from the null object of F_NullObject. Both are "object" to
// F_TypeOf, but as the right side of F_InstanceOf this one raises a type error and the null object
// gives false.
void F_Null(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeOfKind(KIND_NULL);
}

void F_NullObject(BUILTIN_ARGS)
{
    SetObject(result, nullptr);
}

// Carries the answer out of a world walk, since the callback gets nothing but an untyped context
// pointer. It stays null when no active instance is met.
struct FirstActive
{
    CInstance* found = nullptr;
};

// Walk callback: returning true goes on to the next instance, and returning false ends the walk at
// the first active one.
bool TakeFirstActive(CInstance* instance, void* context)
{
    if (!Instance_IsActive(instance)) return true;
    static_cast<FirstActive*>(context)->found = instance;
    return false;
}

// Turns a target number into an instance: -1 is self, -2 is other, -3 the first active instance in
// the room, 100000 and above an instance id, and 0 to 99999 an object index whose descendants
// count too. Whatever matches nothing leaves found null.
void F_GetInstance(BUILTIN_ARGS)
{
    int32_t target = Arg_GetInt32(args, 0);
    IInstanceWorld* world = Instance_World();
    CInstance* found = nullptr;
    // The self and other cases need no world and are taken as they are, without the active test
    // that the lookups below apply.
    if (target == -1) {
        found = self;
    } else if (target == -2) {
        found = other;
    } else if (world != nullptr && target == -3) {
        FirstActive f;
        if (world->HasRoom()) world->ForEachRoomInstance(TakeFirstActive, &f);
        found = f.found;
    } else if (world != nullptr && target >= 100000) {
        CInstance* instance = world->FindById(target);
        if (Instance_IsActive(instance)) found = instance;
    } else if (world != nullptr && target >= 0 && world->ObjectExists(target)) {
        FirstActive f;
        world->ForEachWithDescendants(target, TakeFirstActive, &f);
        found = f.found;
    }
    SetObject(result, AsObjectArg(found));
}

void F_NewQILArray(BUILTIN_ARGS)
{
    // The array owner is set to 0 while the array is built and put back at the end, so the
    // surrounding code's owner does not apply to this literal. An exit added in between would have
    // to restore it too.
    int64_t owner = VM_ArrayOwner;
    VM_ArrayOwner = 0;
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    // Opened before the array is made, so that self is the owner during both its creation and the
    // element writes.
    GCOwnerScope scope(AsObjectArg(self));
    RValue_MakeNewArray(&result);
    // From the last element down, so the array is sized once.
    for (int32_t i = argc - 1; i >= 0; --i)
        RValue_SetArrayElementNoCopy(&result, &args[i], self, i);
    VM_ArrayOwner = owner;
}

ZBObjectBase* NewPlainObject()
{
    return JS_NewPlainObject();
}

void F_NewObject(BUILTIN_ARGS)
{
    ZBObjectBase* object = NewPlainObject();
    SetObject(result, object);
    // The object is already in result here, so the error exit in the loop leaves the pairs stored
    // so far visible to the caller.
    GCOwnerScope owner(object);
    // Pairs of name and value; an unpaired last name gets undefined rather than a read past the arguments.
    for (int32_t i = 0; i < argc; i += 2) {
        if (RValue_Kind(&args[i]) != KIND_STRING) {
            VM_ThrowError("@@NewObject@@ argument %d is not a name", i);
            return;
        }
        int32_t id = Code_Variable_GetId(args[i].str != nullptr ? args[i].str->m_text : "");
        RValue undefined = RValue_MakeUndefined();
        const RValue* value = i + 1 < argc ? &args[i + 1] : &undefined;
        // A name given twice finds the same cell again, so the last value wins. With 5 arguments
        // the loop runs at 0, 2 and 4, and the third name gets undefined.
        RValue* cell = object->FindOrAllocVar(id);
        RValue_Copy(cell, value);
        // Set after the copy, so the cell ends with these flags whatever the source value carried.
        cell->flags = 7;
    }
}

void F_NewProperty(BUILTIN_ARGS)
{
    ZBObjectBase* pair = JS_NewAccessorPair();
    SetObject(result, pair);
    for (int32_t slot = 0; slot < 2; ++slot) {
        // Slot 0 is the getter (second argument), slot 1 the setter (first argument).
        int32_t arg = slot == 0 ? 1 : 0;
        // Only an object value's payload becomes a half: the collector and the calls of the half follow it as an
        // object, and the bits of a number or a string pointer given here would be followed as one too. Any
        // other value leaves the half without a function, a half that does nothing.
        RValue* cell = JS_InternalSlot(pair, slot);
        // The range test comes first, so a missing argument is not read. With one argument the
        // setter is filled and the getter stays without a function.
        const bool object = arg < argc && RValue_Kind(&args[arg]) == KIND_OBJECT;
        cell->v64 = 0;
        cell->obj = object ? args[arg].obj : nullptr;
        cell->flags = 0;
        cell->kind = KIND_ACCESSOR;
        if (cell->obj != nullptr) GC_WriteBarrier(pair, cell->obj);
    }
}

void F_CopyStatic(BUILTIN_ARGS)
{
    int32_t i = Arg_GetInt32(args, 0);
    // An id and a plain index are both accepted: 100007 and 7 name script 7.
    CScript* script = Script_Get(i >= FUNCTION_ID_SCRIPT_BASE ? i - FUNCTION_ID_SCRIPT_BASE : i);
    ZBObjectBase* object = AsObjectArg(self);
    if (script == nullptr || script->GetCode() == nullptr || object == nullptr) return;
    ZBObjectBase* parent = script->GetCode()->m_staticObject;
    ZBObjectBase* proto = object->m_prototype;
    // Nothing is copied without a parent static object or a prototype, or when the prototype
    // already holds the marker, so its own values are not overwritten again.
    if (parent == nullptr || proto == nullptr || proto->FindVar(STATIC_INITIALISED_ID) != nullptr) return;
    GCOwnerScope owner(proto);
    parent->ForEachVariable([&](int32_t id, RValue* value) {
        // Copying the marker would make this prototype look initialised just because its parent
        // is. Other variables overwrite one of the same id.
        if (id == STATIC_INITIALISED_ID) return;
        RValue_Copy(proto->FindOrAllocVar(id), value);
    });
    VM_SetPrototype(object, proto);
}

// The constructor a "@@NewQILObject@@" call names: a function value, or the global method of a script id.
bool ResolveConstructor(int32_t argc, RValue* args, RValue* constructor)
{
    // This is the one case that returns false. The caller judges by the value left in constructor,
    // so that is filled in here as well.
    if (argc < 1 || RValue_Kind(&args[0]) == KIND_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        *constructor = argc >= 1 ? args[0] : RValue_MakeOfKind(KIND_UNSET);
        return false;
    }
    if (RValue_Kind(&args[0]) == KIND_OBJECT) {
        *constructor = args[0];
        return true;
    }
    int32_t i = Arg_GetInt32(args, 0);
    CScript* script = i >= FUNCTION_ID_SCRIPT_BASE ? Script_Get(i - FUNCTION_ID_SCRIPT_BASE) : nullptr;
    ZBObjectBase* global = GC_GetGlobalObject();
    // An argument that cannot be resolved is passed back unchanged; not being an object, it is
    // then refused by the function test in F_NewQILObject.
    if (script == nullptr || global == nullptr || script->m_name == nullptr) {
        *constructor = args[0];
        return true;
    }
    const char* name = script->m_name;
    // The global member goes by the script's name without the prefix, so lookup and creation below
    // must both use the shortened name.
    if (std::strncmp(name, SCRIPT_NAME_PREFIX, SCRIPT_NAME_PREFIX_LENGTH) == 0) name += SCRIPT_NAME_PREFIX_LENGTH;
    int32_t id = Code_Variable_Find(nullptr, name);
    RValue* member = id >= 0 ? global->FindVar(id) : nullptr;
    // On first use the method value is created and stored as a member of the global object, so
    // later calls find it there. A script without a compiled routine stores undefined, which no
    // longer counts as unset.
    if (member == nullptr || RValue_Kind(member) == KIND_UNSET) {
        RValue method = RValue_MakeUndefined();
        if (script->m_compiledEntry != nullptr && script->m_compiledEntry->scriptRoutine != nullptr)
            VM_MakeMethod(&method, script->m_compiledEntry->scriptRoutine, nullptr);
        global->AddValue(name, &method, 0);
        RValue_Free(&method);
        // Looked up again after the add, so that the value handed back is the global object's own
        // and not the local one just freed.
        member = global->FindVar(Code_Variable_GetId(name));
    }
    *constructor = member != nullptr ? *member : args[0];
    return true;
}

void F_NewQILObject(BUILTIN_ARGS)
{
    // The object is in result before the constructor is resolved, so the error exits below still
    // return it, unconstructed.
    ZBObjectBase* object = NewPlainObject();
    SetObject(result, object);
    // Holds a plain, borrowed copy of a value owned by the arguments or the global object, so it
    // is not freed here.
    RValue constructor = RValue_MakeOfKind(KIND_UNSET);
    ResolveConstructor(argc, args, &constructor);
    if (!IsFunctionObject(constructor)) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto* k = static_cast<CScriptRef*>(constructor.obj);
    // The prototype comes from the constructor's static object and is set before the constructor
    // runs, so its code already sees the inherited members.
    VM_SetPrototype(object, k->m_staticObject);
    GCOwnerScope owner(object);
    // A constructor bound to an object is rebound to the new one. This changes the function object
    // itself, hence the barrier with the function as holder.
    if (RValue_Kind(&k->m_boundSelf) == KIND_OBJECT && k->m_boundSelf.obj != nullptr) {
        k->m_boundSelf.obj = object;
        GC_WriteBarrier(k, object);
    }
    // The class name shares the script's name pointer; no copy is made.
    if (k->m_script != nullptr) object->m_className = k->m_script->m_name;
    if ((k->m_flags & OBJECT_FLAG_CONSTRUCTOR) == 0) {
        VM_ThrowError("target function for 'new' must be a constructor");
        return;
    }
    int32_t count = argc > 1 ? argc - 1 : 0;
    // The call takes an array of pointers, so one is built over the arguments after the
    // constructor: argc 3 gives pointers to args[1] and args[2].
    std::vector<RValue*> pointers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        pointers[static_cast<size_t>(i)] = &args[i + 1];
    RValue scratch = RValue_MakeUndefined();
    // The new object runs as self and the caller's self is passed second. What the constructor
    // returns lands in scratch and is dropped, so the new object remains the result.
    VM_CallMethod(AsInstanceArg(object), self, &scratch, count, &constructor, pointers.data());
    RValue_Free(&scratch);
}

// Compiled code reaches built-ins by index, so inserting, removing or reordering an entry shifts
// the ones after it. Several names may share a routine, as those of F_Fail and F_Global do. A 0 in
// the last field does not mean the routine takes no arguments: F_NewArray and F_NewObject go by
// argc.
const BuiltinTableEntry kIntrinsics[] = {
    {"$PRINT", F_Print, 1},
    {"$FAIL", F_Fail, 1},
    {"$ERROR", F_Fail, 1},
    {"ERROR", F_Fail, 1},
    {"testFailed", F_Fail, 1},
    {"@@typeof@@", F_TypeOf, 1},
    {"@@new@@", F_New, 1},
    {"@@delete@@", F_Delete, 1},
    {"@@try_hook@@", F_TryHook, 2},
    {"@@try_unhook@@", F_TryUnhook, 0},
    {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1},
    {"@@throw@@", F_Throw, 1},
    {"@@finish_catch@@", F_FinishCatch, 0},
    {"@@finish_finally@@", F_FinishFinally, 0},
    {"@@script_ref@@", F_ScriptRef, 0},
    {"@@instanceof@@", F_InstanceOf, 2},
    {"@@This@@", F_This, 0},
    {"@@Null@@", F_Null, 0},
    {"@@NullObject@@", F_NullObject, 0},
    {"@@Other@@", F_Other, 0},
    {"@@Global@@", F_Global, 0},
    {"@@GetInstance@@", F_GetInstance, 1},
    {"@@GlobalScope@@", F_Global, 0},
    {"@@NewQILArray@@", F_NewQILArray, 0},
    {"@@NewArray@@", F_NewArray, 0},
    {"@@NewObject@@", F_NewObject, 0},
    {"@@NewQILObject@@", F_NewQILObject, 0},
    {"@@NewProperty@@", F_NewProperty, 0},
    {"@@CopyStatic@@", F_CopyStatic, 1},
    {"@@ForInIterator@@", F_ForInIterator, 0},
    {"@@ForInIteratorGetNext@@", F_ForInIteratorGetNext, 0},
    {"@@ForInIteratorDelete@@", F_ForInIteratorDelete, 0},
};

} // namespace

void JS_RegisterIntrinsics()
{
    Code_Function_AddTable(kIntrinsics);
}
