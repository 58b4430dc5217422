// obj_enemybullet: the shot of the cube and the bosses, flying down the tunnel towards the players as a small
// spinning hexagon. It tests no collisions itself: players, obstacles, rings and the sector change end it.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

// Step: towards the players at 4 depth units per unit of game speed; gone below -128.
void qil_Object_obj_enemybullet_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemybullet_Step_0");
    I(y) -= 4 * G(game_speed);
    if (I(y) < -128) B(instance_destroy)();
}

// User Event 0: a hexagon of radius 2 at height z as a closed line strip of seven vertices.
void qil_Object_obj_enemybullet_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_enemybullet_Other_10");
    Value a = I(current_time) * 2.8125;
    B(draw_set_colour)(G(color_alt));
    B(draw_primitive_begin)(3);
    for (Value i = a; i < a + 360; i += 60)
        S(draw_vertex_3d)(I(x) + B(lengthdir_x)(2, i), I(y) + B(lengthdir_y)(2, i), I(z));
    S(draw_vertex_3d)(I(x) + B(lengthdir_x)(2, a), I(y) + B(lengthdir_y)(2, a), I(z));
    B(draw_primitive_end)();
    B(draw_set_colour)(16777215);
}
