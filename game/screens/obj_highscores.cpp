// obj_highscores: the high-score screen. It shows the Arcade, Co-Op and Endless tables as three pages side by side,
// turns pages with player 0's direction actions, and returns to the main menu.
#include "GameFunctions.h"
#include "GameScript.h"
#include "core/RunTimeError.h"
#include "screens/screen_pages.h"

using game::Value;

namespace {

constexpr double kPi = 3.141592653589793;

// An entry text of a table as the struct it holds, or undefined when it is not the JSON of a full entry (only an
// altered save file holds such a text).
Value ParseEntry(CInstance* self, CInstance* other, const Value& text)
{
    if (!text.IsString()) return Value();
    Value entry;
    try {
        entry = B(json_parse)(text);
    } catch (const ZBQILException&) {
        return Value();
    }
    if (!entry.IsStruct() || !entry.Get(V(name)).IsString()) return Value();
    for (const game::Var* member :
         {&V(points), &V(starting_sector), &V(ending_sector), &V(time), &V(chains)})
        if (!entry.Get(*member).IsNumber()) return Value();
    return entry;
}

// Appends the eight best entries of a table to the list; false (the list holding what was read) when the table
// holds fewer than eight or one of them is no entry.
bool ReadBestEight(CInstance* self, CInstance* other, const Value& table, const Value& list)
{
    Value copy = B(ds_priority_create)();
    B(ds_priority_copy)(copy, table);
    bool whole = true;
    for (int i = 0; i < 8 && whole; ++i) {
        if (B(ds_priority_size)(copy) < 1) {
            whole = false;
            break;
        }
        Value entry = ParseEntry(self, other, B(ds_priority_delete_max)(copy));
        if (entry.IsUndefined())
            whole = false;
        else
            B(ds_list_add)(list, entry);
    }
    B(ds_priority_destroy)(copy);
    return whole;
}

} // namespace

// load_table(table): a new list of the table's eight best entries, highest first. A table that does not read as
// eight entries (a damaged or altered save) is shown as the default table instead.
RValue* qil_Script_anon_load_table_qil_Object_obj_highscores_Create_0(CInstance* self, CInstance* other,
                                                                       RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_load_table_qil_Object_obj_highscores_Create_0");
    Value table = Arg(0);
    Value list = B(ds_list_create)();
    if (!ReadBestEight(self, other, table, list)) {
        B(show_debug_message)("high-score table does not read; showing the default entries");
        B(ds_list_clear)(list);
        Value defaults = S(create_high_score_table)("");
        ReadBestEight(self, other, defaults, list);
        B(ds_priority_destroy)(defaults);
    }
    return game::Return(result, list);
}

void qil_Object_obj_highscores_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_PreCreate_0");
    B(event_inherited)();
}

void qil_Object_obj_highscores_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_Create_0");
    I(state) = 0;
    I(load_table) = game::Method(qil_Script_anon_load_table_qil_Object_obj_highscores_Create_0, self);
    I(scores_list)[0] = M(I(load_table))(G(scores_1p));
    I(scores_list)[1] = M(I(load_table))(G(scores_2p));
    I(scores_list)[2] = M(I(load_table))(G(scores_endless));
    I(page_title)[0] = "Arcade Mode";
    I(page_title)[1] = "Co-Op Mode";
    I(page_title)[2] = "Endless Mode";
    I(page_title_small)[0] = "Arcade";
    I(page_title_small)[1] = "Co-Op";
    I(page_title_small)[2] = "Endless";
    I(page) = 0;
    I(page_pos) = 0;
}

// Step: page turns (a press, or every eighth step while held long), the eased page position, and leaving.
void qil_Object_obj_highscores_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_Step_0");
    ScreenPages_Step(self, other, 2);
}

// Draw: the backdrop, the return prompt and the three pages with their titles, arrows, headers and rows.
void qil_Object_obj_highscores_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_Draw_0");
    const Value W = I(room_width), H = I(room_height);
    ScreenPages_DrawFrame(self, other);

    const Value column_scale = B(min)(W / 426, 1);
    const bool narrow_screen = W < 404.7;
    const Value block_top = (H - 240) / 2;
    const Value dimmed = B(merge_color)(G(color_light), G(color_dark), 0.5);
    const Value col1 = -190 * column_scale, col2 = -128 * column_scale, col3 = -46 * column_scale,
                col4 = 96 * column_scale;
    for (int i = 0; i < 3; ++i) {
        const Value page_x = W / 2 + (Value(i) - I(page_pos)) * W;
        B(draw_set_colour)(G(color_light));
        B(draw_set_halign)(1);
        Value title = narrow_screen ? I(page_title_small).At(i) : I(page_title).At(i);
        S(draw_text_transformed_fix)(page_x, block_top + 40, title, 3, 3, 0);
        const Value arrow_offset = (160 + B(sin)(I(current_time) * kPi / 512) * 4) * column_scale;
        if (i < 2) S(draw_text_transformed_fix)(page_x + arrow_offset, block_top + 40, ">", 3, 3, 0);
        if (i > 0) S(draw_text_transformed_fix)(page_x - arrow_offset, block_top + 40, "<", 3, 3, 0);
        B(draw_set_halign)(0);

        const Value list = I(scores_list).At(i);
        for (Value j = 0; j < B(min)(B(ds_list_size)(list), 8); j += 1) {
            const Value entry = B(ds_list_find_value)(list, j);
            const Value y = block_top + 88 + j * 16;
            auto dimmedText = [&](const Value& x, const char* text) {
                B(draw_set_colour)(dimmed);
                S(draw_text_wave)(x, y, text);
                B(draw_set_colour)(G(color_light));
            };
            Value name = entry.Get(V(name));
            S(draw_text_wave)(page_x + col1, y, name == "" ? Value("????") : name);
            S(draw_text_wave)(page_x + col2, y,
                              B(string_replace_all)(B(string_format)(entry.Get(V(points)), 6, 0), " ", "#"));
            if (i != 2) {
                Value start = entry.Get(V(starting_sector)), end = entry.Get(V(ending_sector));
                if (start < 0)
                    dimmedText(page_x + col3, "Unknown");
                else
                    S(draw_text_wave)(page_x + col3, y, Value("Sector ") + B(string)(start + 1));
                if (end < 0)
                    dimmedText(page_x + col4, "Unknown");
                else
                    S(draw_text_wave)(page_x + col4, y, Value("Sector ") + B(string)(end + 1));
            } else {
                Value time = entry.Get(V(time)), chains = entry.Get(V(chains));
                if (time == -1)
                    dimmedText(page_x + col3, "Unknown");
                else
                    S(draw_text_wave)(page_x + col3, y, S(format_time)(time));
                if (chains < 0)
                    dimmedText(page_x + col4, "Unknown");
                else
                    S(draw_text_wave)(page_x + col4, y, B(string)(chains));
            }
        }

        B(draw_set_colour)(G(color_alt2));
        const bool endless = i == 2;
        S(draw_text_fix)(page_x + col1, block_top + 68, "Name");
        S(draw_text_fix)(page_x + col2, block_top + 68, "Score");
        S(draw_text_fix)(page_x + col3, block_top + 68,
                         endless ? (narrow_screen ? "Sur. Time" : "Survival Time")
                                 : (narrow_screen ? "Starting Sec." : "Starting Sector"));
        S(draw_text_fix)(page_x + col4, block_top + 68,
                         endless ? (narrow_screen ? "Lev. Chains" : "Level Chains")
                                 : (narrow_screen ? "Ending Sec." : "Ending Sector"));
    }
    B(draw_set_colour)(16777215);
    B(draw_set_valign)(0);
}

// CleanUp: the three lists go with the screen.
void qil_Object_obj_highscores_CleanUp_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_CleanUp_0");
    for (int i = 0; i < 3; ++i)
        B(ds_list_destroy)(I(scores_list).At(i));
}
