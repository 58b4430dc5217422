// obj_highscores: the high-score screen. It shows the Arcade, Co-Op and Endless tables as three pages side by side,
// turns pages with player 0's direction actions, and returns to the main menu.
#include "GameFunctions.h"
#include "GameScript.h"
#include "core/RunTimeError.h"
#include "screens/screen_pages.h"

using game::Value;
using game::kPi;

namespace {

// An entry text of a table as the struct it holds, or undefined when it is not the JSON of a full entry (only an
// altered save file holds such a text).
Value ParseEntry(CInstance* self, CInstance* other, const Value& text)
{
    if (!text.IsString()) return Value();
    Value entry;
    try {
        entry = CALL_BUILTIN(json_parse)(text);
    } catch (const ZBQILException&) {
        return Value();
    }
    if (!entry.IsStruct() || !entry.Get(VAR_NAME(name)).IsString()) return Value();
    for (const game::Var* member :
         {&VAR_NAME(points), &VAR_NAME(starting_sector), &VAR_NAME(ending_sector), &VAR_NAME(time), &VAR_NAME(chains)})
        if (!entry.Get(*member).IsNumber()) return Value();
    return entry;
}

// Appends the eight best entries of a table to the list; false (the list holding what was read) when the table
// holds fewer than eight or one of them is no entry.
bool ReadBestEight(CInstance* self, CInstance* other, const Value& table, const Value& list)
{
    Value copy = CALL_BUILTIN(ds_priority_create)();
    CALL_BUILTIN(ds_priority_copy)(copy, table);
    bool whole = true;
    for (int i = 0; i < 8 && whole; ++i) {
        if (CALL_BUILTIN(ds_priority_size)(copy) < 1) {
            whole = false;
            break;
        }
        Value entry = ParseEntry(self, other, CALL_BUILTIN(ds_priority_delete_max)(copy));
        if (entry.IsUndefined())
            whole = false;
        else
            CALL_BUILTIN(ds_list_add)(list, entry);
    }
    CALL_BUILTIN(ds_priority_destroy)(copy);
    return whole;
}

} // namespace

// load_table(table): a new list of the table's eight best entries, highest first. A table that does not read as
// eight entries (a damaged or altered save) is shown as the default table instead.
RValue* qil_Script_anon_load_table_qil_Object_obj_highscores_Create_0(CInstance* self, CInstance* other,
                                                                       RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_load_table_qil_Object_obj_highscores_Create_0");
    Value table = ARG(0);
    Value list = CALL_BUILTIN(ds_list_create)();
    if (!ReadBestEight(self, other, table, list)) {
        CALL_BUILTIN(show_debug_message)("high-score table does not read; showing the default entries");
        CALL_BUILTIN(ds_list_clear)(list);
        Value defaults = CALL_SCRIPT(create_high_score_table)("");
        ReadBestEight(self, other, defaults, list);
        CALL_BUILTIN(ds_priority_destroy)(defaults);
    }
    return game::Return(result, list);
}

void qil_Object_obj_highscores_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

void qil_Object_obj_highscores_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_Create_0");
    SELF_VAR(state) = 0;
    SELF_VAR(load_table) = game::Method(qil_Script_anon_load_table_qil_Object_obj_highscores_Create_0, self);
    SELF_VAR(scores_list)[0] = CALL_METHOD(SELF_VAR(load_table))(GLOBAL_VAR(scores_1p));
    SELF_VAR(scores_list)[1] = CALL_METHOD(SELF_VAR(load_table))(GLOBAL_VAR(scores_2p));
    SELF_VAR(scores_list)[2] = CALL_METHOD(SELF_VAR(load_table))(GLOBAL_VAR(scores_endless));
    SELF_VAR(page_title)[0] = "Arcade Mode";
    SELF_VAR(page_title)[1] = "Co-Op Mode";
    SELF_VAR(page_title)[2] = "Endless Mode";
    SELF_VAR(page_title_small)[0] = "Arcade";
    SELF_VAR(page_title_small)[1] = "Co-Op";
    SELF_VAR(page_title_small)[2] = "Endless";
    SELF_VAR(page) = 0;
    SELF_VAR(page_pos) = 0;
}

// Step: page turns (a press, or every eighth step while held long), the eased page position, and leaving.
void qil_Object_obj_highscores_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_Step_0");
    ScreenPages_Step(self, other, 2);
}

namespace {

// Where the columns start, from the page's centre on a screen 426 wide or more: the name, the score and the two
// values of the page.
constexpr int kHighscoresColumns[4] = {-190, -128, -46, 96};

// What the three pages share: the columns (narrowed on a screen under 426 wide), the block's top, the dimmed
// colour of missing values, and whether the screen takes the short titles and headers.
struct HighscoresLayout
{
    Value columnScale;
    bool narrow;
    Value blockTop;
    Value dimmed;
    Value column[4];
};

// The layout of a screen of this width and height.
HighscoresLayout HighscoresLayout_For(CInstance* self, CInstance* other, const Value& W, const Value& H)
{
    HighscoresLayout l{CALL_BUILTIN(min)(W / 426, 1), W < 404.7, (H - 240) / 2,
                       CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_dark), 0.5), {}};
    for (int c = 0; c < 4; ++c)
        l.column[c] = kHighscoresColumns[c] * l.columnScale;
    return l;
}

// A page's title with the arrows to the pages beside it, which sway with the clock.
void HighscoresDraw_Title(CInstance* self, CInstance* other, const HighscoresLayout& l, int i, const Value& pageX)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    CALL_BUILTIN(draw_set_halign)(1);
    Value title = l.narrow ? SELF_VAR(page_title_small).At(i) : SELF_VAR(page_title).At(i);
    CALL_SCRIPT(draw_text_transformed_fix)(pageX, l.blockTop + 40, title, 3, 3, 0);
    const Value arrow_offset = (160 + CALL_BUILTIN(sin)(SELF_VAR(current_time) * kPi / 512) * 4) * l.columnScale;
    if (i < 2) CALL_SCRIPT(draw_text_transformed_fix)(pageX + arrow_offset, l.blockTop + 40, ">", 3, 3, 0);
    if (i > 0) CALL_SCRIPT(draw_text_transformed_fix)(pageX - arrow_offset, l.blockTop + 40, "<", 3, 3, 0);
    CALL_BUILTIN(draw_set_halign)(0);
}

// A value the entry does not have.
void HighscoresDraw_Unknown(CInstance* self, CInstance* other, const HighscoresLayout& l, const Value& x,
                            const Value& y)
{
    CALL_BUILTIN(draw_set_colour)(l.dimmed);
    CALL_SCRIPT(draw_text_wave)(x, y, "Unknown");
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
}

// One entry's row: the name ("????" for none) and the points in six places; then the starting and ending sectors
// (counted from 1), or on the endless page the survival time and the level chains.
void HighscoresDraw_Row(CInstance* self, CInstance* other, const HighscoresLayout& l, int i, const Value& pageX,
                        const Value& entry, const Value& y)
{
    Value name = entry.Get(VAR_NAME(name));
    CALL_SCRIPT(draw_text_wave)(pageX + l.column[0], y, name == "" ? Value("????") : name);
    CALL_SCRIPT(draw_text_wave)(pageX + l.column[1], y,
                                CALL_BUILTIN(string_replace_all)(
                                    CALL_BUILTIN(string_format)(entry.Get(VAR_NAME(points)), 6, 0), " ", "#"));
    if (i != 2) {
        Value start = entry.Get(VAR_NAME(starting_sector)), end = entry.Get(VAR_NAME(ending_sector));
        if (start < 0)
            HighscoresDraw_Unknown(self, other, l, pageX + l.column[2], y);
        else
            CALL_SCRIPT(draw_text_wave)(pageX + l.column[2], y, Value("Sector ") + CALL_BUILTIN(string)(start + 1));
        if (end < 0)
            HighscoresDraw_Unknown(self, other, l, pageX + l.column[3], y);
        else
            CALL_SCRIPT(draw_text_wave)(pageX + l.column[3], y, Value("Sector ") + CALL_BUILTIN(string)(end + 1));
    } else {
        Value time = entry.Get(VAR_NAME(time)), chains = entry.Get(VAR_NAME(chains));
        if (time == -1)
            HighscoresDraw_Unknown(self, other, l, pageX + l.column[2], y);
        else
            CALL_SCRIPT(draw_text_wave)(pageX + l.column[2], y, CALL_SCRIPT(format_time)(time));
        if (chains < 0)
            HighscoresDraw_Unknown(self, other, l, pageX + l.column[3], y);
        else
            CALL_SCRIPT(draw_text_wave)(pageX + l.column[3], y, CALL_BUILTIN(string)(chains));
    }
}

// The column headers above the rows.
void HighscoresDraw_Headers(CInstance* self, CInstance* other, const HighscoresLayout& l, int i, const Value& pageX)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt2));
    const bool endless = i == 2;
    const Value y = l.blockTop + 68;
    CALL_SCRIPT(draw_text_fix)(pageX + l.column[0], y, "Name");
    CALL_SCRIPT(draw_text_fix)(pageX + l.column[1], y, "Score");
    CALL_SCRIPT(draw_text_fix)(pageX + l.column[2], y,
                               endless ? (l.narrow ? "Sur. Time" : "Survival Time")
                                       : (l.narrow ? "Starting Sec." : "Starting Sector"));
    CALL_SCRIPT(draw_text_fix)(pageX + l.column[3], y,
                               endless ? (l.narrow ? "Lev. Chains" : "Level Chains")
                                       : (l.narrow ? "Ending Sec." : "Ending Sector"));
}

} // namespace

// Draw: the backdrop, the return prompt and the three pages with their titles, arrows, rows and headers.
void qil_Object_obj_highscores_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_Draw_0");
    const Value W = SELF_VAR(room_width), H = SELF_VAR(room_height);
    ScreenPages_DrawFrame(self, other);

    const HighscoresLayout layout = HighscoresLayout_For(self, other, W, H);
    for (int i = 0; i < 3; ++i) {
        const Value page_x = W / 2 + (Value(i) - SELF_VAR(page_pos)) * W;
        HighscoresDraw_Title(self, other, layout, i, page_x);
        const Value list = SELF_VAR(scores_list).At(i);
        for (Value j = 0; j < CALL_BUILTIN(min)(CALL_BUILTIN(ds_list_size)(list), 8); j += 1)
            HighscoresDraw_Row(self, other, layout, i, page_x, CALL_BUILTIN(ds_list_find_value)(list, j),
                               layout.blockTop + 88 + j * 16);
        HighscoresDraw_Headers(self, other, layout, i, page_x);
    }
    CALL_BUILTIN(draw_set_colour)(16777215);
    CALL_BUILTIN(draw_set_valign)(0);
}

// CleanUp: the three lists go with the screen.
void qil_Object_obj_highscores_CleanUp_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_highscores_CleanUp_0");
    for (int i = 0; i < 3; ++i)
        CALL_BUILTIN(ds_list_destroy)(SELF_VAR(scores_list).At(i));
}
