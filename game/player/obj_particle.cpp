// obj_particle: one spark of an explosion. It hops up and falls back under its own gravity, drifts toward the
// viewer, shrinks and is gone after its life.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_obj_particle_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Create_0");
    (void)other;
    LINE(1);
    SELF_VAR(scale) = 1;
    SELF_VAR(xspeed) = 0;
    SELF_VAR(yspeed) = 0;
    SELF_VAR(zspeed) = 0;
    SELF_VAR(grav) = 0;
    SELF_VAR(life) = 32;
    SELF_VAR(color) = -1;
}

void qil_Object_obj_particle_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Step_0");
    LINE(1);
    SELF_VAR(scale) = SELF_VAR(scale) - Value(1) / SELF_VAR(life) * GLOBAL_VAR(game_speed);
    if (SELF_VAR(scale).Get() <= Value(0)) CALL_BUILTIN(instance_destroy)();
}

// End Step: gravity, motion (the height only while above the wall) and the direction wrap.
void qil_Object_obj_particle_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Step_2");
    (void)other;
    const Value gs = GLOBAL_VAR(game_speed);
    LINE(1);
    SELF_VAR(zspeed) = SELF_VAR(zspeed) - SELF_VAR(grav) * gs;
    SELF_VAR(x) = SELF_VAR(x) + SELF_VAR(xspeed) * gs;
    SELF_VAR(y) = SELF_VAR(y) + (SELF_VAR(yspeed) - Value(8)) * gs;
    if (SELF_VAR(z).Get() > Value(0)) SELF_VAR(z) = SELF_VAR(z) + SELF_VAR(zspeed) * gs;
    LINE(6);
    if (SELF_VAR(x).Get() < Value(0)) SELF_VAR(x) += 256;
    if (SELF_VAR(x).Get() > Value(256)) SELF_VAR(x) -= 256;
}

void qil_Object_obj_particle_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Other_10");
    LINE(1);
    CALL_SCRIPT(draw_sprite_3d)(SELF_VAR(sprite_index), 0, SELF_VAR(x), SELF_VAR(y), SELF_VAR(z), SELF_VAR(scale),
                                SELF_VAR(scale), SELF_VAR(image_angle),
                                CALL_SCRIPT(get_color_from_type)(SELF_VAR(color)), SELF_VAR(image_alpha));
}
