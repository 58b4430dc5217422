// Built-in shells of the motion built-ins.
#include <cstdint>

#include "core/CInstance.h"
#include "runner/GameBuiltins.h"
#include "runner/Motion.h"

namespace {

GAME_BUILTIN(F_MotionSet)
{
    float direction = GameArg_Float(args, 0), speed = GameArg_Float(args, 1);
    if (CInstance* me = Game_SelfInstance(self)) {
        me->SetDirection(direction);
        me->SetSpeed(speed);
    }
}

GAME_BUILTIN(F_MotionAdd)
{
    float direction = GameArg_Float(args, 0), speed = GameArg_Float(args, 1);
    if (CInstance* me = Game_SelfInstance(self)) me->AddMotion(direction, speed);
}

GAME_BUILTIN(F_MoveTowardsPoint)
{
    Motion_TowardsPoint(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                        GameArg_Float(args, 2));
}

GAME_BUILTIN(F_MoveBounceSolid)
{
    Motion_Bounce(Game_SelfInstance(self), GameArg_Bool(args, 0), false);
}

GAME_BUILTIN(F_MoveBounceAll)
{
    Motion_Bounce(Game_SelfInstance(self), GameArg_Bool(args, 0), true);
}

GAME_BUILTIN(F_MoveContactSolid)
{
    Motion_Contact(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), false);
}

GAME_BUILTIN(F_MoveContactAll)
{
    Motion_Contact(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), true);
}

GAME_BUILTIN(F_MoveOutsideSolid)
{
    Motion_Outside(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), false);
}

GAME_BUILTIN(F_MoveOutsideAll)
{
    Motion_Outside(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), true);
}

GAME_BUILTIN(F_MoveSnap)
{
    Motion_Snap(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1));
}

GAME_BUILTIN(F_MoveWrap)
{
    Motion_Wrap(Game_SelfInstance(self), GameArg_Bool(args, 0), GameArg_Bool(args, 1), GameArg_Float(args, 2));
}

GAME_BUILTIN(F_MoveRandom)
{
    Motion_Random(Game_SelfInstance(self), GameArg_Int(args, 0), GameArg_Int(args, 1));
}

const GameBuiltinEntry kTable[] = {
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

const GameBuiltinEntry* MotionBuiltins_Table(int32_t* count)
{
    *count = static_cast<int32_t>(sizeof(kTable) / sizeof(kTable[0]));
    return kTable;
}
