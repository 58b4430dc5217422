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
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    SELF_VAR(size) = 0;
}

// set_speed = function(base, spread) { xspeed = base + random_range(-spread, spread); }
RValue* PLAYERBULLET_SET_SPEED(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_playerbullet_Create_0_set_speed_qil_Object_obj_playerbullet_Create_0");
    LINE(3);
    SELF_VAR(xspeed) = ARG(0) + CALL_BUILTIN(random_range)(-ARG(1), ARG(1));
    return game::Return(result, Value());
}

void qil_Object_obj_playerbullet_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_Create_0");
    CALL_BUILTIN(event_inherited)();
    LINE(2);
    SELF_VAR(set_speed) = game::Method(PLAYERBULLET_SET_SPEED, self);
}

void qil_Object_obj_playerbullet_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_Step_0");
    LINE(1);
    SELF_VAR(y) += Value(8) * GLOBAL_VAR(game_speed);
    if (SELF_VAR(y).Get() > Value(512)) CALL_BUILTIN(instance_destroy)();
}

// User Event 0: a line below size 1, else a bar size units wide; both 32 units deep.
void qil_Object_obj_playerbullet_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_playerbullet_Other_10");
    LINE(1);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z), size = SELF_VAR(size);
    const Value none;
    if (size < Value(1)) {
        CALL_BUILTIN(draw_primitive_begin)(2);
        CALL_SCRIPT(draw_vertex_3d)(x, y - Value(16), z, true, none);
        CALL_SCRIPT(draw_vertex_3d)(x, y + Value(16), z, true, none);
    } else {
        const Value half = size / Value(2);
        CALL_BUILTIN(draw_primitive_begin)(5);
        CALL_SCRIPT(draw_vertex_3d)(x - half, y - Value(16), z, true, none);
        CALL_SCRIPT(draw_vertex_3d)(x - half, y + Value(16), z, true, none);
        CALL_SCRIPT(draw_vertex_3d)(x + half, y - Value(16), z, true, none);
        CALL_SCRIPT(draw_vertex_3d)(x + half, y + Value(16), z, true, none);
    }
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_colour)(16777215);
}
