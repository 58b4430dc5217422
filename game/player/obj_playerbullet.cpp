// obj_playerbullet: a shot of the player. It flies into the tunnel 8 units a step, ends beyond depth 512, takes
// its sideways drift from set_speed and is drawn as a line or a bar in the theme's light colour. Enemies look for
// it; it tests nothing itself.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

#define PLAYERBULLET_SET_SPEED                                                                                         \
    qil_Script_anon_qil_Object_obj_playerbullet_Create_0_set_speed_qil_Object_obj_playerbullet_Create_0

void qil_Object_obj_playerbullet_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_PreCreate_0");
    B(event_inherited)();
    LINE(1);
    I(size) = 0;
}

// set_speed = function(base, spread) { xspeed = base + random_range(-spread, spread); }
RValue* PLAYERBULLET_SET_SPEED(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_playerbullet_Create_0_set_speed_qil_Object_obj_playerbullet_Create_0");
    LINE(3);
    I(xspeed) = Arg(0) + B(random_range)(-Arg(1), Arg(1));
    return game::Return(result, Value());
}

void qil_Object_obj_playerbullet_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_Create_0");
    B(event_inherited)();
    LINE(2);
    I(set_speed) = game::Method(PLAYERBULLET_SET_SPEED, self);
}

void qil_Object_obj_playerbullet_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_Step_0");
    LINE(1);
    I(y) += Value(8) * G(game_speed);
    if (I(y).Get() > Value(512)) B(instance_destroy)();
}

// User Event 0: a line below size 1, else a bar size units wide; both 32 units deep.
void qil_Object_obj_playerbullet_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_Other_10");
    LINE(1);
    B(draw_set_colour)(G(color_light));
    const Value x = I(x), y = I(y), z = I(z), size = I(size);
    const Value none;
    if (size < Value(1)) {
        B(draw_primitive_begin)(2);
        S(draw_vertex_3d)(x, y - Value(16), z, true, none);
        S(draw_vertex_3d)(x, y + Value(16), z, true, none);
    } else {
        const Value half = size / Value(2);
        B(draw_primitive_begin)(5);
        S(draw_vertex_3d)(x - half, y - Value(16), z, true, none);
        S(draw_vertex_3d)(x - half, y + Value(16), z, true, none);
        S(draw_vertex_3d)(x + half, y - Value(16), z, true, none);
        S(draw_vertex_3d)(x + half, y + Value(16), z, true, none);
    }
    B(draw_primitive_end)();
    B(draw_set_colour)(16777215);
}
