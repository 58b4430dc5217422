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
    CALL_BUILTIN(event_inherited)();
}

void qil_Object_obj_pause_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_pause_Create_0");
    CALL_BUILTIN(instance_deactivate_all)(true);
    CALL_BUILTIN(instance_activate_object)(obj_persistent);
    CALL_BUILTIN(instance_activate_object)(obj_background);
    SELF_VAR(counter) = 0;
    if (CALL_BUILTIN(audio_is_playing)(GLOBAL_VAR(music))) CALL_BUILTIN(audio_pause_sound)(GLOBAL_VAR(music));
}

namespace {

// Leaving the pause: the game is active again, the tunnel and the background rebuild their surfaces and the
// music goes on.
void Resume(CInstance* self, CInstance* other)
{
    CALL_BUILTIN(instance_destroy)();
    CALL_BUILTIN(instance_activate_all)();
    WITH(obj_tunnel)
    {
        CALL_METHOD(SELF_VAR(recreate_surface))();
    }
    WITH(obj_background)
    {
        CALL_METHOD(SELF_VAR(recreate_surface))();
    }
    if (CALL_BUILTIN(audio_is_playing)(GLOBAL_VAR(music))) CALL_BUILTIN(audio_resume_sound)(GLOBAL_VAR(music));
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
            CALL_METHOD(SELF_VAR(die))();
        }
    }
    if (SELF_VAR(counter) < Value(1))
        SELF_VAR(counter) += GLOBAL_VAR(dt) / Value(60);
    else
        SELF_VAR(counter) = 1;
}

void qil_Object_obj_pause_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_pause_Draw_0");
    Value dark = GLOBAL_VAR(color_dark);
    Value light = GLOBAL_VAR(color_light);
    CALL_BUILTIN(draw_set_color)(dark);
    CALL_BUILTIN(draw_set_alpha)(0.5);
    CALL_BUILTIN(draw_rectangle)(0, 0, SELF_VAR(room_width), SELF_VAR(room_height), false);
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_color)(light);
    CALL_BUILTIN(draw_set_halign)(1);
    CALL_BUILTIN(draw_set_valign)(1);
    Value scale = CALL_SCRIPT(ease_out_bounce)(0, 3, SELF_VAR(counter));
    CALL_SCRIPT(draw_text_transformed_fix)(SELF_VAR(room_width) / Value(2), SELF_VAR(room_height) / Value(2), "PAUSED",
                                           scale, scale, 0);
    Value prompt = Value("Press ") + CALL_SCRIPT(input_action_get_name)(7, true) + Value(" to return.\nPress ") +
                   CALL_SCRIPT(input_action_get_name)(8, true) + Value(" to retry.");
    CALL_BUILTIN(draw_set_color)(CALL_BUILTIN(merge_color)(light, dark, 0.25));
    CALL_SCRIPT(draw_text_fix)(SELF_VAR(room_width) / Value(2),
                               SELF_VAR(room_height) + CALL_SCRIPT(ease_out_back)(0, -24, SELF_VAR(counter)), prompt);
    CALL_BUILTIN(draw_set_valign)(0);
    CALL_BUILTIN(draw_set_color)(16777215);
}
