// obj_swirl: an enemy of one wave, a spinning spiral that loops down the tunnel toward the viewer. Everything that
// makes it an enemy (its hits, death, fade and removal) comes from the enemy parent.
#include "GameFunctions.h"
#include "GameScript.h"
#include "library/MathFunctions.h"

using game::Value;

void qil_Object_obj_swirl_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_PreCreate_0");
    B(event_inherited)();
    LINE(1);
    I(dir) = 0;
    I(z) = 16;
}

void qil_Object_obj_swirl_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_Create_0");
    B(event_inherited)();
    LINE(2);
    I(dir) = 0;
    I(counter) = 0;
}

// Step: the loop, and the drift of 4 toward the viewer, both scaled by the game speed (so a faster game keeps
// the loop's shape: a swirl never goes deeper than where it was made).
void qil_Object_obj_swirl_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_Step_0");
    const Value gs = G(game_speed);
    LINE(1);
    I(counter) += gs / Value(64);
    const Value phase = I(counter) * Value(MATH_PI);
    I(x) += B(sin)(phase) * Value(4) * I(dir) * gs;
    I(y) += (B(cos)(phase) * Value(4) * I(dir) - Value(4)) * gs;
}

// User Event 0: 24 vertices of a spiral of nearly two turns in the swirl's cross-section.
void qil_Object_obj_swirl_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_Other_10");
    LINE(1);
    B(draw_set_colour)(G(color_alt));
    B(draw_set_alpha)(I(alpha));
    B(draw_primitive_begin)(3);
    const Value rot = I(current_time) * Value(0.17578125) * I(dir);
    const Value x = I(x), y = I(y), z = I(z);
    for (int32_t i = 0; i < 720; i += 30) {
        const Value a = Value(i) + rot;
        const Value zz = z + B(lengthdir_y)(Value(32 - i / 30.0), a);
        const Value xx = x + B(lengthdir_x)(Value(12) + zz / Value(12) - Value(i / 60.0), a);
        S(draw_vertex_3d)(xx, y, zz);
    }
    B(draw_primitive_end)();
    B(draw_set_alpha)(1);
    B(draw_set_colour)(16777215);
}
