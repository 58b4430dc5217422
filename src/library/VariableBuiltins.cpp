// The variable_global_*, variable_instance_* and variable_struct_* built-ins.
#include "core/ArgumentFetch.h"
#include "core/ZBObjectBase.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "library/VariableFunctions.h"

namespace {

// The target argument: a struct value, else an id read as a 32-bit integer.
int32_t TargetId(RValue* args)
{
    // The 0 for a struct is a filler: the callers' functions check for an object value first and
    // then ignore the id.
    return RValue_Kind(&args[0]) == KIND_OBJECT ? 0 : Arg_GetInt32(args, 0);
}

ZBObjectBase* SingleTarget(RValue* args, CInstance* self, CInstance* other)
{
    return Variable_SingleTarget(&args[0], TargetId(args), self, other);
}

} // namespace

void F_VariableGlobalExists(BUILTIN_ARGS)
{
    Library_SetResult(result, RValue_MakeBool(Variable_GlobalExists(Arg_GetString(args, 0))));
}
void F_VariableGlobalGet(BUILTIN_ARGS)
{
    Variable_GlobalGet(Arg_GetString(args, 0), &result);
}
void F_VariableGlobalSet(BUILTIN_ARGS)
{
    Variable_GlobalSet(Arg_GetString(args, 0), &args[1]);
}

void F_VariableInstanceExists(BUILTIN_ARGS)
{
    // The target is converted before the name is fetched, which fixes the order in which argument
    // errors appear.
    int32_t target = TargetId(args);
    const char* name = Arg_GetString(args, 1);
    // Hands over the target id rather than one object, because every named instance may have to be
    // checked. The getters and setters use the first one alone.
    Library_SetResult(result, RValue_MakeBool(Variable_TargetExists(&args[0], target, name, self, other)));
}

void F_VariableInstanceGet(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    const char* name = Arg_GetString(args, 1);
    // Tested after the name has been fetched, so the name argument is read even when the target
    // names nothing. Result then stays as it was.
    if (object == nullptr) return;
    Variable_ObjectGet(object, name, &result);
}

void F_VariableInstanceSet(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    const char* name = Arg_GetString(args, 1);
    // A null object is passed on, as Variable_ObjectSet ignores it.
    Variable_ObjectSet(object, name, &args[2], nullptr);
}

void F_VariableStructSetPre(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    const char* name = Arg_GetString(args, 1);
    if (object == nullptr) return;
    Variable_ObjectSet(object, name, &args[2], nullptr);
    // Returns the value just assigned, whereas F_VariableStructSetPost returns the one that was
    // there before.
    Library_CopyValue(&result, &args[2]);
}

void F_VariableStructSetPost(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    const char* name = Arg_GetString(args, 1);
    if (object == nullptr) return;
    Variable_ObjectSet(object, name, &args[2], &result);
}

void F_VariableInstanceGetNames(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    // Without a target the result is still an array, an empty one.
    Variable_ObjectNames(object, &result);
}

void F_VariableInstanceNamesCount(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    // A target that names nothing gives -1, which keeps it apart from an object with 0 variables.
    Library_SetResult(result, RValue_MakeReal(Variable_ObjectNamesCount(object)));
}

void F_VariableStructRemove(BUILTIN_ARGS)
{
    ZBObjectBase* object = SingleTarget(args, self, other);
    Variable_ObjectRemove(object, Arg_GetString(args, 1));
}
