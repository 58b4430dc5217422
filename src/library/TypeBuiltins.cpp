// The type, conversion, method and weak-reference built-ins.
#include "core/ArgumentFetch.h"
#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/InstanceWorld.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "library/TargetInstances.h"
#include "library/TypeFunctions.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/TypeConversion.h"
#include <cmath>

namespace {

// Sends the answer of the type tests as a real, 1.0 or 0.0. The weak-reference built-ins further
// down answer with a bool value instead.
inline void SetFlag(RValue& result, bool b)
{
    Library_SetResult(result, RValue_MakeReal(b ? 1.0 : 0.0));
}

// Reads argument 0 as a real with errors silenced; the silencing and error-noted flags are restored after.
double QuietReal(const RValue* args)
{
    // The flag is read before the conversion and put back after the silencing scope has closed, so
    // an error noted while converting leaves no trace for later code.
    bool noted = VM_IsErrorNoted();
    double d;
    {
        ErrorSilenceScope silence;
        d = Arg_GetReal(args, 0);
    }
    VM_SetErrorNoted(noted);
    return d;
}

// The null check matters to callers: after a true result they can read obj->m_kind without testing
// the pointer again.
inline bool IsObjectValue(const RValue* v)
{
    return RValue_Kind(v) == KIND_OBJECT && v->obj != nullptr;
}

} // namespace

void F_IsReal(BUILTIN_ARGS)
{
    // Compares the stored kind exactly, so an int32, int64 or bool gives 0 here; F_IsNumeric is
    // the test that accepts them.
    SetFlag(result, args[0].kind == KIND_REAL);
}
void F_IsString(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_STRING);
}
void F_IsArray(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_ARRAY);
}
void F_IsPtr(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_PTR);
}
void F_IsVec3(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_VEC3);
}
void F_IsUndefined(BUILTIN_ARGS)
{
    // Matches KIND_UNDEFINED alone. A value of KIND_UNSET is a different kind and gives 0.
    SetFlag(result, args[0].kind == KIND_UNDEFINED);
}
void F_IsInt32(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_INT32);
}
void F_IsVec4(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_VEC4);
}
void F_IsInt64(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_INT64);
}
void F_IsBool(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_BOOL);
}
void F_IsNumeric(BUILTIN_ARGS)
{
    uint32_t k = RValue_Kind(&args[0]);
    // A bool counts as numeric. Strings and pointers do not, even where a conversion to a number
    // exists.
    SetFlag(result, k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL);
}
void F_IsStruct(BUILTIN_ARGS)
{
    // The null check must come before m_kind is read. Whatever is not an instance passes, so
    // method values and weak references also give 1.
    SetFlag(result,
            args[0].kind == KIND_OBJECT && args[0].obj != nullptr && args[0].obj->m_kind != OBJECT_KIND_INSTANCE);
}
void F_IsMethod(BUILTIN_ARGS)
{
    SetFlag(result, args[0].kind == KIND_OBJECT && JS_IsCallable(&args[0]));
}
void F_IsMatrix(BUILTIN_ARGS)
{
    SetFlag(result, Type_IsMatrix(&args[0]));
}
void F_IsNan(BUILTIN_ARGS)
{
    // The argument is converted to a real first, so a value of another kind is judged by the
    // number it converts to.
    SetFlag(result, std::isnan(QuietReal(args)));
}
void F_IsInfinity(BUILTIN_ARGS)
{
    SetFlag(result, std::isinf(QuietReal(args)));
}

void F_TypeOf(BUILTIN_ARGS)
{
    // An unset value has no type name to report: the error is raised and result stays as it was
    // passed in.
    if (RValue_Kind(&args[0]) == KIND_UNSET) {
        VM_ThrowError("typeof : argument is unset");
        return;
    }
    RValue_SetString(&result, RValue_KindName(&args[0]));
}

void F_InstanceOf(BUILTIN_ARGS)
{
    if (argc != 1) {
        VM_ThrowError("too many arguments to instanceof");
        return;
    }
    // For a non-object or a null object, result is left as the caller supplied it. The same
    // happens below when the object has no instanceof name.
    if (!IsObjectValue(&args[0])) return;
    const char* name = Type_InstanceOfName(args[0].obj);
    if (name != nullptr) RValue_SetString(&result, name);
}

void F_Bool(BUILTIN_ARGS)
{
    Library_SetResult(result, RValue_MakeBool(RValue_ToBool(&args[0])));
}
void F_Int64(BUILTIN_ARGS)
{
    Library_SetResult(result, RValue_MakeInt64(RValue_ToInt64(&args[0])));
}
void F_Real(BUILTIN_ARGS)
{
    // A value that is already a real is copied as it is; other kinds go through RValue_ToReal.
    if (RValue_Kind(&args[0]) == KIND_REAL) {
        Library_CopyValue(&result, &args[0]);
        return;
    }
    Library_SetResult(result, RValue_MakeReal(RValue_ToReal(&args[0])));
}
void F_Ptr(BUILTIN_ARGS)
{
    // The integer is first brought to pointer width through intptr_t, then reinterpreted as an
    // address.
    Library_SetResult(result,
                      RValue_MakePtr(reinterpret_cast<void*>(static_cast<intptr_t>(RValue_ToPointer(&args[0])))));
}

// Settles the target first and the function second, so a bad target id raises its error before the
// function argument is looked at. A struct target is taken directly, while an id goes through the
// target lookup.
void F_Method(BUILTIN_ARGS)
{
    // The target: unbound, an object, or an instance id.
    ZBObjectBase* boundSelf = nullptr;
    const RValue* target = &args[0];
    if (RValue_Kind(target) == KIND_OBJECT) {
        boundSelf = target->obj;
    } else if (RValue_Kind(target) != KIND_UNDEFINED) {
        int32_t id = Arg_GetInt32(args, 0);
        // The id -16 skips the lookup and leaves boundSelf null without an error, just as an
        // undefined target does.
        if (id != -16) {
            // A target that names several instances, such as -3, binds to the first one found. An
            // id that names nothing is an error, not an unbound method.
            boundSelf = Target_First(id, self, other);
            if (boundSelf == nullptr) {
                VM_ThrowError("Unable to find instance for id %d", id);
                return;
            }
        }
    }
    const RValue* function = &args[1];
    if (RValue_Kind(function) != KIND_OBJECT) (void)Arg_GetInt32(args, 1); // kind check of the function id
    MethodFunction f = Method_ResolveFunction(function);
    // An unresolved function raises no error here; result keeps its incoming value.
    if (!f.found) return;
    // A built-in becomes a native function object and boundSelf is not passed on, so the target
    // has no effect beyond the checks above.
    if (f.builtin != nullptr) {
        RValue_Free(&result);
        result = Library_ObjectValue(JS_NewBuiltinFunction(f.builtin, f.builtinArgumentCount, false));
        return;
    }
    Method_MakeForScript(&result, f.script, boundSelf);
}

void F_MethodGetIndex(BUILTIN_ARGS)
{
    // A value that cannot be called leaves result untouched. A callable object that is not a
    // script reference passes this test and gets -1 from Method_GetIndex.
    if (!JS_IsCallable(&args[0])) return;
    Library_SetResult(result, RValue_MakeReal(Method_GetIndex(args[0].obj)));
}

void F_MethodGetSelf(BUILTIN_ARGS)
{
    // The kind check guards the cast to CScriptRef below, since being callable does not by itself
    // prove that type.
    if (!JS_IsCallable(&args[0]) || args[0].obj->m_kind != OBJECT_KIND_SCRIPTREF) return;
    const CScriptRef* ref = static_cast<const CScriptRef*>(args[0].obj);
    const RValue& bound = ref->m_boundSelf;
    if (RValue_Kind(&bound) != KIND_OBJECT || bound.obj == nullptr) return;
    // A bound instance is reported by its id as a real, and a bound struct as the object itself.
    // Without an instance world the id is -1.
    if (bound.obj->m_kind == OBJECT_KIND_INSTANCE) {
        IInstanceWorld* world = Instance_World();
        int32_t id = world != nullptr ? world->IdOf(AsInstanceArg(bound.obj)) : -1;
        Library_SetResult(result, RValue_MakeReal(id));
        return;
    }
    Library_CopyValue(&result, &bound);
}

void F_WeakRefCreate(BUILTIN_ARGS)
{
    if (argc != 1) {
        VM_ThrowError("incorrect number of arguments to weak_ref_create");
        return;
    }
    // Instances and structs are both accepted, as only the object kind and a non-null pointer are
    // required.
    if (!IsObjectValue(&args[0])) {
        VM_ThrowError("invalid argument passed to weak_ref_create");
        return;
    }
    CWeakRef* ref = new CWeakRef();
    ref->Retarget(args[0].obj);
    RValue_Free(&result);
    result = Library_ObjectValue(ref);
}

void F_WeakRefAlive(BUILTIN_ARGS)
{
    if (argc != 1) {
        VM_ThrowError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // Something other than a weak reference raises no error and leaves result as it was, which
    // differs from the false given for a dead reference.
    if (!IsObjectValue(&args[0]) || args[0].obj->m_kind != OBJECT_KIND_WEAKREF) return;
    Library_SetResult(result, RValue_MakeBool(static_cast<CWeakRef*>(args[0].obj)->m_target != nullptr));
}

void F_WeakRefAnyAlive(BUILTIN_ARGS)
{
    if (argc < 1 || argc > 3) {
        VM_ThrowError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_Kind(&args[0]) != KIND_ARRAY) {
        VM_ThrowError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const RefDynamicArrayOfRValue* a = args[0].arr;
    // WeakRef_ScanRange needs real storage and a length above zero, so null or empty arrays end
    // here with an error.
    if (a == nullptr || a->m_elements == nullptr || a->m_length <= 0) {
        VM_ThrowError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    // Start defaults to 0 and count to the full length. With a start of 2 in an array of 5 and no
    // count, the scan gets count 5 and cuts it to the 3 elements that remain.
    int32_t start = argc > 1 ? Arg_GetInt32(args, 1) : 0;
    int32_t count = argc > 2 ? Arg_GetInt32(args, 2) : a->m_length;
    WeakRefScan scan = WeakRef_ScanRange(a->m_elements, a->m_length, start, count);
    // An empty range or an element that is not a weak reference leaves result untouched, so it can
    // be told apart from false.
    if (scan == WEAKREF_SCAN_UNDEFINED) return;
    Library_SetResult(result, RValue_MakeBool(scan == WEAKREF_SCAN_TRUE));
}

// Fetches argument 0 as a string and discards it; result is not written.
void F_ZbAsm(BUILTIN_ARGS)
{
    (void)Arg_GetString(args, 0);
}
