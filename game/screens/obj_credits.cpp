// obj_credits: the story and credits screen: two pages, turned with player 0's direction actions, and left for the
// main menu.
#include "GameFunctions.h"
#include "GameScript.h"
#include "screens/screen_pages.h"

using game::Value;
using game::kPi;

namespace {
// Adjacent literals join into one string, so "worse." continues its paragraph. Only "\n" breaks a
// line here; the long paragraphs are left to the wrapping in Draw.
const char* const kStory =
    "June 14th, 20XX\n"
    "\n"
    "At 3:12 in the afternoon, every computer on Earth lost its connection to the internet, all at once.\n"
    "\n"
    "At nearly the same moment, a huge flying object was sighted high in the atmosphere, and the panic grew even "
    "worse.\n"
    "\n"
    "Your task: fly into the UFO, cause as much damage as you possibly can, and bring the internet back to the "
    "world. Good luck!";

const char* const kCredits = "Vosk:\n"
                             "Programming, Design, Art\n"
                             "\n"
                             "Orla Fenwick:\n"
                             "Music, Sounds\n"
                             "\n"
                             "Special Thanks to:\n"
                             "Ines Marlow, Teo Brandt, Kasia Wren and Dario Quell\n"
                             "\n"
                             "vosk.example.net";
} // namespace

void qil_Object_obj_credits_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_credits_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

void qil_Object_obj_credits_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_credits_Create_0");
    SELF_VAR(state) = 0;
    // Draw reads the text and the title of a page with the same index, so the two arrays must stay
    // in step. Another page also needs a higher loop bound in Draw and a higher last page in Step.
    SELF_VAR(text)[0] = kStory;
    SELF_VAR(text)[1] = kCredits;
    SELF_VAR(page_title)[0] = "Story";
    SELF_VAR(page_title)[1] = "Credits";
    SELF_VAR(page) = 0;
    SELF_VAR(page_pos) = 0;
}

// Step: page turns (a press, or every eighth step while held long), the eased page position, and leaving.
void qil_Object_obj_credits_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_credits_Step_0");
    // The 1 is the index of the last page, not the number of pages.
    ScreenPages_Step(self, other, 1);
}

// Draw: the corner triangles, the return prompt and the two pages with their titles, arrows and wrapped text.
void qil_Object_obj_credits_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_credits_Draw_0");
    const Value W = SELF_VAR(room_width), H = SELF_VAR(room_height);
    ScreenPages_DrawFrame(self, other);

    // Narrow screens shrink the column, wide ones never stretch it: a width of 213 gives 0.5, and
    // anything from 426 up gives 1.
    const Value column_scale = CALL_BUILTIN(min)(W / 426, 1);
    const bool small_screen = W < 426;
    const Value block_top = (H - 240) / 2;
    for (int i = 0; i < 2; ++i) {
        // Pages lie one screen width apart. With W = 400 and page_pos = 0.5, halfway through a
        // turn, page 0 is centred at 0 and page 1 at 400.
        const Value page_x = W / 2 + (Value(i) - SELF_VAR(page_pos)) * W;
        CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
        CALL_BUILTIN(draw_set_halign)(1);
        CALL_BUILTIN(draw_set_valign)(1);
        CALL_SCRIPT(draw_text_transformed_fix)(page_x, block_top + 40, SELF_VAR(page_title).At(i), 3, 3, 0);
        // The sine sways the arrows between 156 and 164 units from the page's centre, before
        // scaling.
        const Value arrow_offset = (160 + CALL_BUILTIN(sin)(SELF_VAR(current_time) * kPi / 512) * 4) * column_scale;
        if (i < 1) CALL_SCRIPT(draw_text_transformed_fix)(page_x + arrow_offset, block_top + 40, ">", 3, 3, 0);
        if (i > 0) CALL_SCRIPT(draw_text_transformed_fix)(page_x - arrow_offset, block_top + 40, "<", 3, 3, 0);
        // The body text is placed by its left top corner, unlike the centred title and arrows, so
        // the alignment is switched on every pass.
        CALL_BUILTIN(draw_set_halign)(0);
        CALL_BUILTIN(draw_set_valign)(0);
        if (small_screen) CALL_BUILTIN(draw_set_font)(GLOBAL_VAR(font_small));
        // Starting 190 left of the centre with a width of 380 keeps the column centred at every
        // scale. The small font takes a line step of 8 instead of 12.
        CALL_SCRIPT(draw_text_ext_fix)(page_x - 190 * column_scale, block_top + (i == 0 ? 60 : 64),
                                       SELF_VAR(text).At(i), small_screen ? 8 : 12, 380 * column_scale);
        // Restored within the pass, or the next page's title would be drawn in the small font.
        if (small_screen) CALL_BUILTIN(draw_set_font)(GLOBAL_VAR(font));
    }
    CALL_BUILTIN(draw_set_colour)(16777215);
}
