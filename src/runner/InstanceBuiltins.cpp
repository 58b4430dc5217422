// Built-in shells of the instance built-ins.
#include <cstdint>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "datafile/GeneralInfo.h"
#include "room/CollisionQueries.h"
#include "room/InstanceOperations.h"
#include "runner/GameBuiltins.h"

namespace {

// Read from the game data on each call; it decides whether SetCreated hands out an object value or
// a number.
bool ScriptObjectResults()
{
    return (GeneralInfo_Get().infoFlags & INFO_SCRIPT_OBJECTS) != 0;
}

// The result of the creating built-ins and instance_find: the instance itself as an object value for games that
// ask for script objects (an object value holding no object when there is none), else its id or `missing`.
void SetCreated(RValue& result, CInstance* instance, double missing)
{
    // The old value is released before it is overwritten, whichever form the new one takes.
    RValue_Free(&result);
    if (ScriptObjectResults()) {
        result = RValue_MakeOfKind(KIND_OBJECT);
        result.obj = instance;
        return;
    }
    result = RValue_MakeReal(instance != nullptr ? instance->m_id : missing);
}

// No instance gives -1 here, while instance_create_layer and instance_find give -4. With script
// objects on, all three give an object value that holds null instead.
void F_InstanceCreateDepth(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1), depth = GameArg_Float(args, 2);
    int32_t object = GameArg_Int(args, 3);
    SetCreated(result, Instance_CreateAtDepth(object, x, y, depth, nullptr), -1);
}

// Argument 2 may be a layer name or a layer number, and its kind picks the creating function. The
// object index comes after it, at 3.
void F_InstanceCreateLayer(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1);
    int32_t object = GameArg_Int(args, 3);
    CInstance* created;
    // The kind is masked first, so bits outside the mask cannot hide a string.
    if ((args[2].kind & RVALUE_KIND_MASK) == KIND_STRING)
        created = Instance_CreateOnLayerNamed(object, x, y, Arg_GetString(args, 2), nullptr);
    else
        created = Instance_CreateOnLayer(object, x, y, GameArg_Int(args, 2), nullptr);
    SetCreated(result, created, -4);
}

// The number goes out directly through Game_SetReal and not through SetCreated, so the script
// object setting plays no part here.
void F_InstanceCopy(BUILTIN_ARGS)
{
    Game_SetReal(result, Instance_Copy(Game_SelfInstance(self), GameArg_Bool(args, 0)));
}

// Both arguments are read before the change starts, since the change can run events.
void F_InstanceChange(BUILTIN_ARGS)
{
    int32_t object = GameArg_Int(args, 0);
    bool events = GameArg_Bool(args, 1);
    Instance_ChangeTo(Game_SelfInstance(self), object, events);
}

// The only shell here without a fixed argument count (-1 in the table), so argc and args go on
// unread for Compiled_InstanceDestroy to sort out.
void F_InstanceDestroy(BUILTIN_ARGS)
{
    Compiled_InstanceDestroy(Game_SelfInstance(self), Game_SelfInstance(other), argc, args);
}

// Both self and other are passed along with the target, as in the other shells whose target is
// looked up relative to the caller.
void F_InstanceExists(BUILTIN_ARGS)
{
    Game_SetReal(result,
                 Instance_Exists(Game_SelfInstance(self), Game_SelfInstance(other), GameArg_Int(args, 0)) ? 1 : 0);
}

void F_InstanceNumber(BUILTIN_ARGS)
{
    Game_SetReal(result, Instance_Number(Game_SelfInstance(self), Game_SelfInstance(other), GameArg_Int(args, 0)));
}

// Argument 1 is the position among the instances that match argument 0. When there is none, the
// result is -4 or the empty object value.
void F_InstanceFind(BUILTIN_ARGS)
{
    int32_t target = GameArg_Int(args, 0), n = GameArg_Int(args, 1);
    SetCreated(result, Instance_Find(Game_SelfInstance(self), Game_SelfInstance(other), target, n), -4);
}

// The arguments are x, y and then the target. The result goes through Game_SetInstanceResult, not
// SetCreated, so ScriptObjectResults is not asked here.
void F_InstanceNearest(BUILTIN_ARGS)
{
    Game_SetInstanceResult(result,
                           Instance_Nearest(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Int(args, 2)));
}

void F_InstanceFurthest(BUILTIN_ARGS)
{
    Game_SetInstanceResult(result,
                           Instance_Furthest(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Int(args, 2)));
}

// The result is set to undefined first and stays so when the variable is not registered or has no
// getter. The index goes to the getter as given, with no range check here.
void F_InstanceIdGet(BUILTIN_ARGS)
{
    int32_t n = GameArg_Int(args, 0);
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    // The value of the built-in variable instance_id at n, read through its registered getter.
    const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("instance_id"));
    if (entry != nullptr && entry->getter != nullptr) entry->getter(Game_SelfInstance(self), n, &result);
}

// The calling instance goes along with the flag, so the flag can be applied to it.
void F_InstanceDeactivateAll(BUILTIN_ARGS)
{
    Instance_DeactivateAll(Game_SelfInstance(self), GameArg_Bool(args, 0));
}

void F_InstanceDeactivateObject(BUILTIN_ARGS)
{
    Instance_DeactivateObject(Game_SelfInstance(self), Game_SelfInstance(other), GameArg_Int(args, 0));
}

// The region is given as left, top, width and height, not as two corners. Self is needed for
// notMe, which has to know which instance is meant.
void F_InstanceDeactivateRegion(BUILTIN_ARGS)
{
    float left = GameArg_Float(args, 0), top = GameArg_Float(args, 1), width = GameArg_Float(args, 2),
          height = GameArg_Float(args, 3);
    bool inside = GameArg_Bool(args, 4), notMe = GameArg_Bool(args, 5);
    Instance_DeactivateRegion(Game_SelfInstance(self), left, top, width, height, inside, notMe);
}

// Takes no arguments and ignores self: unlike the deactivating form, it has no instance to make an
// exception for.
void F_InstanceActivateAll(BUILTIN_ARGS)
{
    Instance_ActivateAll();
}

void F_InstanceActivateObject(BUILTIN_ARGS)
{
    Instance_ActivateObject(Game_SelfInstance(self), Game_SelfInstance(other), GameArg_Int(args, 0));
}

// The same left, top, width, height order as in instance_deactivate_region, but with no notMe
// argument and so no self.
void F_InstanceActivateRegion(BUILTIN_ARGS)
{
    float left = GameArg_Float(args, 0), top = GameArg_Float(args, 1), width = GameArg_Float(args, 2),
          height = GameArg_Float(args, 3);
    Instance_ActivateRegion(left, top, width, height, GameArg_Bool(args, 4));
}

void F_PositionDestroy(BUILTIN_ARGS)
{
    Position_DestroyAt(GameArg_Float(args, 0), GameArg_Float(args, 1));
}

// All four arguments are read before any instance is changed.
void F_PositionChange(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1);
    int32_t object = GameArg_Int(args, 2);
    Position_ChangeAt(x, y, object, GameArg_Bool(args, 3));
}

// Only a target is given; the distance is measured from the calling instance, which is why self is
// passed first.
void F_DistanceToObject(BUILTIN_ARGS)
{
    Game_SetReal(result, Distance_ToObject(Game_SelfInstance(self), Game_SelfInstance(other), GameArg_Int(args, 0)));
}

// Each row gives the script name, the shell and its argument count. The shells index args without
// looking at argc, so the count must cover the highest index read: instance_deactivate_region
// reads args[5] and is listed with 6.
const BuiltinTableEntry kTable[] = {
    {"distance_to_object", F_DistanceToObject, 1},
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_nearest", F_InstanceNearest, 3},
    {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_create_depth", F_InstanceCreateDepth, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, -1},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_id_get", F_InstanceIdGet, 1},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
};

} // namespace

// The count comes from the array itself, so a new row needs no other edit here. The table is
// static and must not be freed by the caller.
const BuiltinTableEntry* InstanceBuiltins_Table(size_t* count)
{
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}
