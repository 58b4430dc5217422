// obj_3dparent: the ancestor of every object inside the tunnel. It gives its descendants the height z, keeps
// their direction x within one turn at the end of each step and, in debug mode, outlines each collision box on a
// small top-down map. Their models are drawn by the tunnel's draw pass, not here.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_3dparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_3dparent_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    SELF_VAR(z) = 0;
}

// End Step: one turn of correction at most per step.
void qil_Object_obj_3dparent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_3dparent_Step_2");
    (void)other;
    LINE(1);
    if (SELF_VAR(x).Get() < Value(0)) SELF_VAR(x) += 256;
    LINE(2);
    if (SELF_VAR(x).Get() > Value(256)) SELF_VAR(x) -= 256;
}

// Draw: the debug map at half scale, origin (128, 64).
void qil_Object_obj_3dparent_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_3dparent_Draw_0");
    LINE(1);
    if (SELF_VAR(debug_mode)) {
        LINE(2);
        CALL_BUILTIN(draw_rectangle)(
            SELF_VAR(bbox_left) / Value(2) + Value(128), SELF_VAR(bbox_top) / Value(2) + Value(64),
            SELF_VAR(bbox_right) / Value(2) + Value(128), SELF_VAR(bbox_bottom) / Value(2) + Value(64), true);
    }
}
