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
    I(scale) = 1;
    I(xspeed) = 0;
    I(yspeed) = 0;
    I(zspeed) = 0;
    I(grav) = 0;
    I(life) = 32;
    I(color) = -1;
}

void qil_Object_obj_particle_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Step_0");
    LINE(1);
    I(scale) = I(scale) - Value(1) / I(life) * G(game_speed);
    if (I(scale).Get() <= Value(0)) B(instance_destroy)();
}

// End Step: gravity, motion (the height only while above the wall) and the direction wrap.
void qil_Object_obj_particle_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Step_2");
    (void)other;
    const Value gs = G(game_speed);
    LINE(1);
    I(zspeed) = I(zspeed) - I(grav) * gs;
    I(x) = I(x) + I(xspeed) * gs;
    I(y) = I(y) + (I(yspeed) - Value(8)) * gs;
    if (I(z).Get() > Value(0)) I(z) = I(z) + I(zspeed) * gs;
    LINE(6);
    if (I(x).Get() < Value(0)) I(x) += 256;
    if (I(x).Get() > Value(256)) I(x) -= 256;
}

void qil_Object_obj_particle_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_particle_Other_10");
    LINE(1);
    S(draw_sprite_3d)(I(sprite_index), 0, I(x), I(y), I(z), I(scale), I(scale), I(image_angle),
                      S(get_color_from_type)(I(color)), I(image_alpha));
}
