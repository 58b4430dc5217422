// obj_enemybullet: the shot of the cube and the bosses, flying down the tunnel towards the players as a small
// spinning hexagon. It tests no collisions itself: players, obstacles, rings and the sector change end it.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

// Step: towards the players at 4 depth units per unit of game speed; gone below -128.
void qil_Object_obj_enemybullet_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemybullet_Step_0");
    SELF_VAR(y) -= 4 * GLOBAL_VAR(game_speed);
    if (SELF_VAR(y) < -128) CALL_BUILTIN(instance_destroy)();
}

// User Event 0: a hexagon of radius 2 at height z as a closed line strip of seven vertices.
void qil_Object_obj_enemybullet_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemybullet_Other_10");
    Value a = SELF_VAR(current_time) * 2.8125;
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt));
    CALL_BUILTIN(draw_primitive_begin)(3);
    for (Value i = a; i < a + 360; i += 60)
        CALL_SCRIPT(draw_vertex_3d)(SELF_VAR(x) + CALL_BUILTIN(lengthdir_x)(2, i),
                                    SELF_VAR(y) + CALL_BUILTIN(lengthdir_y)(2, i), SELF_VAR(z));
    CALL_SCRIPT(draw_vertex_3d)(SELF_VAR(x) + CALL_BUILTIN(lengthdir_x)(2, a),
                                SELF_VAR(y) + CALL_BUILTIN(lengthdir_y)(2, a), SELF_VAR(z));
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_colour)(16777215);
}
