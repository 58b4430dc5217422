// obj_pause: the pause screen. It freezes the game by deactivating every instance but itself, the persistent
// manager and the background, pauses the music, and ends on the return action (the game goes on) or the retry
// action (the game goes on and every player dies).
#include "GameFunctions.h"
#include "GameScript.h"
#include "flow/flow_actions.h"

using game::Value;

void qil_Object_obj_pause_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_pause_PreCreate_0");
    B(event_inherited)();
}

void qil_Object_obj_pause_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_pause_Create_0");
    B(instance_deactivate_all)(true);
    B(instance_activate_object)(obj_persistent);
    B(instance_activate_object)(obj_background);
    I(counter) = 0;
    if (B(audio_is_playing)(G(music))) B(audio_pause_sound)(G(music));
}

namespace {

// Leaving the pause: the game is active again, the tunnel and the background rebuild their surfaces and the
// music goes on.
void Resume(CInstance* self, CInstance* other)
{
    B(instance_destroy)();
    B(instance_activate_all)();
    WITH(obj_tunnel)
    {
        M(I(recreate_surface))();
    }
    WITH(obj_background)
    {
        M(I(recreate_surface))();
    }
    if (B(audio_is_playing)(G(music))) B(audio_resume_sound)(G(music));
}

} // namespace

void qil_Object_obj_pause_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_pause_Step_0");
    if (FlowActionPressed(self, other, 7)) Resume(self, other);
    if (FlowActionPressed(self, other, 8)) {
        Resume(self, other);
        WITH(obj_player)
        {
            M(I(die))();
        }
    }
    if (I(counter) < Value(1))
        I(counter) += G(dt) / Value(60);
    else
        I(counter) = 1;
}

void qil_Object_obj_pause_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_pause_Draw_0");
    Value dark = G(color_dark);
    Value light = G(color_light);
    B(draw_set_color)(dark);
    B(draw_set_alpha)(0.5);
    B(draw_rectangle)(0, 0, I(room_width), I(room_height), false);
    B(draw_set_alpha)(1);
    B(draw_set_color)(light);
    B(draw_set_halign)(1);
    B(draw_set_valign)(1);
    Value scale = S(ease_out_bounce)(0, 3, I(counter));
    S(draw_text_transformed_fix)(I(room_width) / Value(2), I(room_height) / Value(2), "PAUSED", scale, scale, 0);
    Value prompt = Value("Press ") + S(input_action_get_name)(7, true) + Value(" to return.\nPress ") +
                   S(input_action_get_name)(8, true) + Value(" to retry.");
    B(draw_set_color)(B(merge_color)(light, dark, 0.25));
    S(draw_text_fix)(I(room_width) / Value(2), I(room_height) + S(ease_out_back)(0, -24, I(counter)), prompt);
    B(draw_set_valign)(0);
    B(draw_set_color)(16777215);
}
