// obj_swirl: an enemy of one wave, a spinning spiral that loops down the tunnel toward the viewer. Everything that
// makes it an enemy (its hits, death, fade and removal) comes from the enemy parent.
#include "GameFunctions.h"
#include "GameScript.h"
#include "library/MathFunctions.h"

using game::Value;

void qil_Object_obj_swirl_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}

void qil_Object_obj_swirl_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_Create_0");
    CALL_BUILTIN(event_inherited)();
    LINE(2);
    SELF_VAR(dir) = 0;
    SELF_VAR(counter) = 0;
}

// Step: the loop, and the drift of 4 toward the viewer, both scaled by the game speed (so a faster game keeps
// the loop's shape: a swirl never goes deeper than where it was made).
void qil_Object_obj_swirl_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_Step_0");
    const Value gs = GLOBAL_VAR(game_speed);
    LINE(1);
    SELF_VAR(counter) += gs / Value(64);
    const Value phase = SELF_VAR(counter) * Value(MATH_PI);
    SELF_VAR(x) += CALL_BUILTIN(sin)(phase) * Value(4) * SELF_VAR(dir) * gs;
    SELF_VAR(y) += (CALL_BUILTIN(cos)(phase) * Value(4) * SELF_VAR(dir) - Value(4)) * gs;
}

// User Event 0: 24 vertices of a spiral of nearly two turns in the swirl's cross-section.
void qil_Object_obj_swirl_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_swirl_Other_10");
    LINE(1);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt));
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(alpha));
    CALL_BUILTIN(draw_primitive_begin)(3);
    const Value rot = SELF_VAR(current_time) * Value(0.17578125) * SELF_VAR(dir);
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z);
    for (int32_t i = 0; i < 720; i += 30) {
        const Value a = Value(i) + rot;
        const Value zz = z + CALL_BUILTIN(lengthdir_y)(Value(32 - i / 30.0), a);
        const Value xx = x + CALL_BUILTIN(lengthdir_x)(Value(12) + zz / Value(12) - Value(i / 60.0), a);
        CALL_SCRIPT(draw_vertex_3d)(xx, y, zz);
    }
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(16777215);
}
