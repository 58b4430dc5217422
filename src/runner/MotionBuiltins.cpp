// Built-in shells of the motion built-ins.
#include <cstdint>

#include "core/CInstance.h"
#include "runner/GameBuiltins.h"
#include "runner/Motion.h"

namespace {

// Both arguments are read before the instance is looked up; when self is no instance, nothing is
// changed.
void F_MotionSet(BUILTIN_ARGS)
{
    float direction = GameArg_Float(args, 0), speed = GameArg_Float(args, 1);
    if (CInstance* me = Game_SelfInstance(self)) {
        me->SetDirection(direction);
        me->SetSpeed(speed);
    }
}

// Hands both values to AddMotion in one call, where motion_set overwrites direction and speed
// through separate setters.
void F_MotionAdd(BUILTIN_ARGS)
{
    float direction = GameArg_Float(args, 0), speed = GameArg_Float(args, 1);
    if (CInstance* me = Game_SelfInstance(self)) me->AddMotion(direction, speed);
}

void F_MoveTowardsPoint(BUILTIN_ARGS)
{
    Motion_TowardsPoint(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                        GameArg_Float(args, 2));
}

// A null self is passed on unchecked because Motion_Bounce raises the run-time error itself. The
// false keeps the bounce to solid instances.
void F_MoveBounceSolid(BUILTIN_ARGS)
{
    Motion_Bounce(Game_SelfInstance(self), GameArg_Bool(args, 0), false);
}

void F_MoveBounceAll(BUILTIN_ARGS)
{
    Motion_Bounce(Game_SelfInstance(self), GameArg_Bool(args, 0), true);
}

// The contact and outside shells take the direction first and the maximum second; the trailing
// flag, set here and not by the caller, separates the solid form from the all form.
void F_MoveContactSolid(BUILTIN_ARGS)
{
    Motion_Contact(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), false);
}

void F_MoveContactAll(BUILTIN_ARGS)
{
    Motion_Contact(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), true);
}

void F_MoveOutsideSolid(BUILTIN_ARGS)
{
    Motion_Outside(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), false);
}

void F_MoveOutsideAll(BUILTIN_ARGS)
{
    Motion_Outside(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), true);
}

void F_MoveSnap(BUILTIN_ARGS)
{
    Motion_Snap(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1));
}

// The two axes are switched separately, so a caller can wrap along one and leave the other alone.
void F_MoveWrap(BUILTIN_ARGS)
{
    Motion_Wrap(Game_SelfInstance(self), GameArg_Bool(args, 0), GameArg_Bool(args, 1), GameArg_Float(args, 2));
}

void F_MoveRandom(BUILTIN_ARGS)
{
    Motion_Random(Game_SelfInstance(self), GameArg_Int(args, 0), GameArg_Int(args, 1));
}

// The number in each row is one more than the highest argument index its shell reads: move_wrap
// reads 0 to 2 and has 3. Change both together.
const BuiltinTableEntry kTable[] = {
    {"move_random", F_MoveRandom, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact_solid", F_MoveContactSolid, 2},
    {"move_contact_all", F_MoveContactAll, 2},
    {"move_outside_solid", F_MoveOutsideSolid, 2},
    {"move_outside_all", F_MoveOutsideAll, 2},
    {"move_bounce_solid", F_MoveBounceSolid, 1},
    {"move_bounce_all", F_MoveBounceAll, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
};

} // namespace

// The table is static, so the returned pointer stays valid for the whole run.
const BuiltinTableEntry* MotionBuiltins_Table(size_t* count)
{
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}
