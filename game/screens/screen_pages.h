// What the high-score and credits screens share: the Step that turns pages with player 0's direction actions
// (a press, or every eighth step while held long), eases the page position and leaves for the main menu, and the
// corner triangles (which the menu draws too) and return prompt their Draw events start with.
#pragma once

#include "GameFunctions.h"
#include "GameScript.h"

inline void ScreenPages_Step(CInstance* self, CInstance* other, int lastPage)
{
    if (SELF_VAR(state) != 0) return;
    if (CALL_SCRIPT(input_check_pressed)(9) || (CALL_SCRIPT(input_check_long)(9) && CALL_SCRIPT(wait)(8))) {
        if (SELF_VAR(page) > 0) {
            SELF_VAR(page) -= 1;
            CALL_SCRIPT(sfx_play)(6);
        }
    }
    if (CALL_SCRIPT(input_check_pressed)(10) || (CALL_SCRIPT(input_check_long)(10) && CALL_SCRIPT(wait)(8))) {
        if (SELF_VAR(page) < lastPage) {
            SELF_VAR(page) += 1;
            CALL_SCRIPT(sfx_play)(6);
        }
    }
    SELF_VAR(page_pos) =
        CALL_BUILTIN(lerp)(SELF_VAR(page_pos), SELF_VAR(page), 1 - CALL_BUILTIN(power)(0.75, GLOBAL_VAR(dt)));
    if (CALL_SCRIPT(input_check_pressed)(5) || CALL_SCRIPT(input_check_pressed)(6)) {
        SELF_VAR(state) = 1;
        CALL_SCRIPT(transition_goto)(rm_menu);
        CALL_SCRIPT(sfx_play)(2);
    }
}

// The two corner triangles in the theme's second colour, top left and bottom right, that the menu and these screens
// draw under their texts.
inline void ScreenPages_DrawCornerWedges(CInstance* self, CInstance* other, const game::Value& W, const game::Value& H)
{
    (void)self;
    (void)other;
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt));
    CALL_BUILTIN(draw_primitive_begin)(4);
    CALL_BUILTIN(draw_vertex)(0, 0);
    CALL_BUILTIN(draw_vertex)(W / 3, 0);
    CALL_BUILTIN(draw_vertex)(0, H / 8);
    CALL_BUILTIN(draw_vertex)(W, H);
    CALL_BUILTIN(draw_vertex)(W / 3 * 2, H);
    CALL_BUILTIN(draw_vertex)(W, H - H / 8);
    CALL_BUILTIN(draw_primitive_end)();
}

inline void ScreenPages_DrawFrame(CInstance* self, CInstance* other)
{
    const game::Value W = SELF_VAR(room_width), H = SELF_VAR(room_height);
    CALL_BUILTIN(draw_set_halign)(1);
    CALL_BUILTIN(draw_set_valign)(1);
    ScreenPages_DrawCornerWedges(self, other, W, H);
    game::Value prompt =
        game::Value("Press ") + CALL_SCRIPT(input_action_get_name)(5, true, game::Value()) + " to return";
    CALL_BUILTIN(draw_set_colour)(CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_dark), 0.25));
    CALL_SCRIPT(draw_text_fix)(W / 2, H - 13, prompt);
}
