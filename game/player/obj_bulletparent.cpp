// obj_bulletparent: the parent of every bullet. It drifts its bullets sideways and removes the ones that have
// passed behind the viewer.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_bulletparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bulletparent_PreCreate_0");
    B(event_inherited)();
}

void qil_Object_obj_bulletparent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bulletparent_Create_0");
    (void)other;
    LINE(1);
    I(xspeed) = 0;
}

// End Step: the direction wrap first, then this step's drift.
void qil_Object_obj_bulletparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_bulletparent_Step_2");
    B(event_inherited)();
    LINE(2);
    I(x) += I(xspeed) * G(game_speed);
    if (I(y).Get() < Value(-128)) B(instance_destroy)();
}
