// What the high-score and credits screens share: the Step that turns pages with player 0's direction actions
// (a press, or every eighth step while held long), eases the page position and leaves for the main menu, and the
// corner triangles (which the menu draws too) and return prompt their Draw events start with.
#pragma once

#include "GameFunctions.h"
#include "GameScript.h"

inline void ScreenPages_Step(CInstance* self, CInstance* other, int lastPage)
{
    if (I(state) != 0) return;
    if (S(input_check_pressed)(9) || (S(input_check_long)(9) && S(wait)(8))) {
        if (I(page) > 0) {
            I(page) -= 1;
            S(sfx_play)(6);
        }
    }
    if (S(input_check_pressed)(10) || (S(input_check_long)(10) && S(wait)(8))) {
        if (I(page) < lastPage) {
            I(page) += 1;
            S(sfx_play)(6);
        }
    }
    I(page_pos) = B(lerp)(I(page_pos), I(page), 1 - B(power)(0.75, G(dt)));
    if (S(input_check_pressed)(5) || S(input_check_pressed)(6)) {
        I(state) = 1;
        S(transition_goto)(rm_menu);
        S(sfx_play)(2);
    }
}

// The two corner triangles in the theme's second colour, top left and bottom right, that the menu and these screens
// draw under their texts.
inline void ScreenPages_DrawCornerWedges(CInstance* self, CInstance* other, const game::Value& W, const game::Value& H)
{
    (void)self;
    (void)other;
    B(draw_set_colour)(G(color_alt));
    B(draw_primitive_begin)(4);
    B(draw_vertex)(0, 0);
    B(draw_vertex)(W / 3, 0);
    B(draw_vertex)(0, H / 8);
    B(draw_vertex)(W, H);
    B(draw_vertex)(W / 3 * 2, H);
    B(draw_vertex)(W, H - H / 8);
    B(draw_primitive_end)();
}

inline void ScreenPages_DrawFrame(CInstance* self, CInstance* other)
{
    const game::Value W = I(room_width), H = I(room_height);
    B(draw_set_halign)(1);
    B(draw_set_valign)(1);
    ScreenPages_DrawCornerWedges(self, other, W, H);
    game::Value prompt = game::Value("Press ") + S(input_action_get_name)(5, true, game::Value()) + " to return";
    B(draw_set_colour)(B(merge_color)(G(color_light), G(color_dark), 0.25));
    S(draw_text_fix)(W / 2, H - 13, prompt);
}
