// obj_menu: the title screen and every menu page: the intro on the first visit, the main page with its six
// entries, the starting-sector choice, the options page with its setting editors, the quit confirmation and the
// start of a web-service challenge. The Create event, the methods and the Step event; the Draw event follows.
#include "GameFunctions.h"
#include "GameScript.h"
#include "screens/screen_pages.h"

using game::Value;

namespace {

// An action steps on its press, or on every eighth step once it has been held long.
bool Steps(CInstance* self, CInstance* other, int action)
{
    if (S(input_check_pressed)(action)) return true;
    return S(input_check_long)(action) && S(wait)(8);
}

// v = lerp(v, target, 1 - power(base, dt)).
void Ease(CInstance* self, CInstance* other, const game::Var& name, double target, double base)
{
    game::Ref v(game::AsObject(self), name);
    v = B(lerp)(v, target, 1 - B(power)(base, G(dt)));
}

// The ordinary intro timeline: states 2, 3 and 4 at 2000, 3000 and 4500 ms, the title sound at 3500 ms.
void StartIntroTimers(CInstance* self, CInstance* other)
{
    S(timer_ms)(I(advance_state), 2000);
    S(timer_ms)(I(advance_state), 3000);
    S(timer_ms)(G(sfx_play), 3500, false, 12);
    S(timer_ms)(I(advance_state), 4500);
}

// The return from the options page to the main page, with the settings saved.
void ReturnToMainPage(CInstance* self, CInstance* other)
{
    I(state) = 4;
    S(sfx_play)(2);
    M(I(save_settings))();
    I(option) = 3;
    I(option_pos) = 6;
    I(item)[2] = "Endless\nMode";
}

// Steps of one editor: previous and next with their end rule, the member's effect, shake and sound; confirm and
// back. `wrap` false holds the value at its ends instead of wrapping.
struct Editor
{
    const game::Var* value;
    double step;
    double low;
    double high; // recomputed by `highOf` when set
    bool wrap;
    Value (*highOf)(CInstance*, CInstance*);
    void (*effect)(CInstance*, CInstance*);
};

void RunEditor(CInstance* self, CInstance* other, const Editor& e, bool speed)
{
    game::Ref v(game::Global(), *e.value);
    if (Steps(self, other, 9)) {
        v -= e.step;
        if (v < e.low) v = e.wrap ? (e.highOf ? e.highOf(self, other) : Value(e.high)) : Value(e.low);
        if (e.effect) e.effect(self, other);
        I(shake) = 8;
        S(sfx_play)(6);
        if (speed) S(set_game_speed)();
    }
    if (Steps(self, other, 10)) {
        v += e.step;
        Value high = e.highOf ? e.highOf(self, other) : Value(e.high);
        if (v > high) v = e.wrap ? Value(e.low) : high;
        if (e.effect) e.effect(self, other);
        I(shake) = 8;
        S(sfx_play)(6);
        if (speed) S(set_game_speed)();
    }
}

void MusicEffect(CInstance* self, CInstance* other)
{
    B(audio_sound_gain)(G(music), G(play_music), 0);
    if (G(play_music) == 0)
        B(audio_stop_sound)(G(music));
    else if (!B(audio_is_playing)(G(music)))
        G(music) = S(sfx_play)(10, true);
}

void ScreenSizeEffect(CInstance* self, CInstance* other)
{
    S(resize_game)(true);
}

void SectorEffect(CInstance*, CInstance*)
{
    G(starting_sector) = G(sector);
    G(current_color) = G(sector);
}

Value ThemeHigh(CInstance* self, CInstance* other)
{
    return B(min)(31, G(max_sector));
}

Value SectorHigh(CInstance*, CInstance*)
{
    return G(max_sector);
}

Value FrameLimitHigh(CInstance*, CInstance*)
{
    return G(version) == 1 ? Value(3) : Value(4);
}

// Confirm and back of the option editors: both return to the options page.
void EditorLeave(CInstance* self, CInstance* other)
{
    if (S(input_check_pressed)(5)) {
        I(shake) = 32;
        I(state) = 9;
        S(sfx_play)(7);
    }
    if (S(input_check_pressed)(6)) {
        I(shake) = 16;
        I(state) = 9;
        S(sfx_play)(2);
    }
}

void LogoSteps(CInstance* self, CInstance* other)
{
    if (I(logo_counter) < 1)
        I(logo_counter) += G(dt) / 120;
    else
        I(logo_counter) = 1;
    if (I(logo_rotation) > 0.0625)
        Ease(self, other, V(logo_rotation), 0, 0.9375);
    else
        I(logo_rotation) = 0;
}

// How long (in sixtieths of a second) both reset actions must be held: a fixed time whatever the frame rate.
constexpr double kResetHold = 120;

} // namespace

// save_settings(): the nine settings members written into the save file, every other member kept.
RValue* qil_Script_anon_save_settings_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_save_settings_qil_Object_obj_menu_Create_0");
    Value data = S(load_save)();
    data.Set(V(music), G(play_music));
    data.Set(V(sounds), G(play_sounds));
    data.Set(V(difficulty), G(difficulty));
    data.Set(V(theme), G(forced_color));
    data.Set(V(shake), G(enable_shake));
    data.Set(V(slow_transitions), G(slow_transitions));
    data.Set(V(colorblind_mode), G(colorblind));
    data.Set(V(framerate), G(framerate));
    data.Set(V(screen_size), G(screen_size));
    S(save_save)(data);
    return game::Return(result, Value());
}

// advance_state(): the next menu state (the intro timers' callback).
RValue* qil_Script_anon_advance_state_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_advance_state_qil_Object_obj_menu_Create_0");
    I(state) += 1;
    return game::Return(result, Value());
}

// change_option(count): browsing a list of `count` entries with previous and next, wrapping, with the displayed
// position eased and moved by a whole list on a wrap.
RValue* qil_Script_anon_change_option_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_change_option_qil_Object_obj_menu_Create_0");
    Value count = Arg(0);
    if (Steps(self, other, 9)) {
        I(option) -= 1;
        if (I(option) < 0) {
            I(option) = count - 1;
            I(option_pos) += count;
        }
        S(sfx_play)(6);
        I(shake) = 16;
    }
    if (Steps(self, other, 10)) {
        I(option) += 1;
        if (I(option) > count - 1) {
            I(option) = 0;
            I(option_pos) -= count;
        }
        S(sfx_play)(6);
        I(shake) = 16;
    }
    I(option_pos) = B(lerp)(I(option_pos), I(option), 1 - B(power)(0.75, G(dt)));
    return game::Return(result, Value());
}

// challenge_start(): an Endless challenge before Endless is unlocked is refused (the ordinary intro runs);
// any other starts the gameplay room 2500 ms later at difficulty 1.
RValue* qil_Script_anon_challenge_start_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other,
                                                                      RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_challenge_start_qil_Object_obj_menu_Create_0");
    if (G(game_mode) == 1 && G(max_sector) < 9) {
        G(challenge_type) = 0;
        G(current_challenge) = "";
        G(game_mode) = 0;
        StartIntroTimers(self, other);
        return game::Return(result, Value());
    }
    G(difficulty) = 1;
    S(timer_ms)(G(transition_goto), 2500, false, rm_gameplay);
    return game::Return(result, Value());
}

void qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_Create_0");
    I(state) = 0;
    I(option) = 0;
    I(option_pos) = 0;
    I(shake) = 0;
    I(options_z) = -256;
    I(options_dist) = I(room_width);
    I(slide_counter) = 0;
    I(logo_counter) = 0;
    I(logo_rotation) = 720;
    I(intro_scale) = 0;
    I(intro_alpha) = 1;
    I(save_settings) = game::Method(qil_Script_anon_save_settings_qil_Object_obj_menu_Create_0, self);
    I(advance_state) = game::Method(qil_Script_anon_advance_state_qil_Object_obj_menu_Create_0, self);
    I(change_option) = game::Method(qil_Script_anon_change_option_qil_Object_obj_menu_Create_0, self);
    I(challenge_start) = game::Method(qil_Script_anon_challenge_start_qil_Object_obj_menu_Create_0, self);

    if (G(intro_played)) {
        I(state) = 3;
        S(timer_ms)(G(sfx_play), 500, false, 12);
        S(timer_ms)(I(advance_state), 1500);
    } else {
        G(intro_played) = true;
        S(timer_ms)(I(advance_state), 500);
        S(timer_ms)(G(sfx_play), 500, false, 9);
        // A challenge id from the launch parameters; an empty id (no challenge) never matches, even when the
        // service's ids are empty.
        const Value challenge = G(current_challenge);
        static const struct
        {
            const char* id;
            int mode; // -1: unchanged
            int type;
        } kChallenges[] = {{"ch_sa_am", -1, 1}, {"ch_lp_am", -1, 2}, {"ch_sj", -1, 4}, {"ch_sa_em", 1, 1},
                           {"ch_lp_em", 1, 2},  {"ch_sd", 1, 3},     {"ch_oc", 2, 5},  {"ch_br", 3, 6}};
        bool matched = false;
        if (challenge.IsString() && challenge != "") {
            for (const auto& c : kChallenges) {
                game::Var id{c.id};
                if (challenge == game::Ref(game::Global(), id).Get()) {
                    if (c.mode >= 0) G(game_mode) = c.mode;
                    G(challenge_type) = c.type;
                    M(I(challenge_start))();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) StartIntroTimers(self, other);
    }

    I(intro_text) = "Vosk Presents";
    I(title) = "Tavrine";
    I(top_text) = "Version 1.1.3 (native build)";
    const char* items[] = {"Arcade\nMode", "Co-Op\nMode", "Endless\nMode", "Options", "Story and\nCredits",
                           "High\nScores"};
    for (int i = 0; i < 6; ++i)
        I(item)[i] = items[i];
    const char* options[] = {"Music: ",         "Sounds: ",          "Difficulty: ", "Theme: ",
                             "Screen Shake: ", "Colorblind Mode: ", "Frame Limit: "};
    for (int i = 0; i < 7; ++i)
        I(item2)[i] = options[i];
    if (G(version) == Value::Int32(0)) {
        I(item2)[7] = "Screen Size: ";
        I(item2)[8] = "Save and Return";
    } else {
        I(item2)[7] = "Save and Return";
    }
}

void qil_Object_obj_menu_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_PreCreate_0");
    B(event_inherited)();
}

// Step: the shake decay, then the block of the current state.
void qil_Object_obj_menu_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_Step_0");
    if (I(shake) > 0)
        I(shake) -= G(dt);
    else
        I(shake) = 0;

    const Value state = I(state);
    if (state == 1) {
        if (I(intro_scale) < 0.875)
            I(intro_scale) += G(dt) / 60;
        else
            I(intro_scale) = 1;
    } else if (state == 2) {
        if (!B(audio_is_playing)(10)) G(music) = S(sfx_play)(10, true);
        if (I(intro_alpha) > 0)
            I(intro_alpha) -= G(dt) / 60;
        else
            I(intro_alpha) = 0;
    } else if (state == 4) {
        // The main page.
        if (!B(audio_is_playing)(10)) G(music) = S(sfx_play)(10, true);
        M(I(change_option))(6);
        Ease(self, other, V(options_z), 0, 0.9375);
        Ease(self, other, V(options_dist), 48, 0.875);
        if (I(options_z) > -0.25) I(options_z) = 0;
        if (I(slide_counter) < 1)
            I(slide_counter) += G(dt) / 64;
        else
            I(slide_counter) = 1;
        if (I(logo_rotation) == 0 && S(input_check_pressed)(5)) {
            const Value option = I(option);
            if (option == 0 || option == 1) {
                I(shake) = 16;
                I(state) = 5;
                S(sfx_play)(7);
            } else if (option == 2) {
                if (G(max_sector) < 9) {
                    I(shake) = 16;
                    S(sfx_play)(13);
                    I(item)[2] = "GET TO SECTOR 10\nTO UNLOCK";
                } else {
                    I(shake) = 32;
                    I(state) = 7;
                    S(sfx_play)(0);
                    if (B(audio_is_playing)(G(music))) B(audio_sound_gain)(G(music), 0, 1);
                    G(player_count) = 1;
                    G(game_mode) = 1;
                    S(transition_next)();
                }
            } else if (option == 3) {
                I(shake) = 16;
                I(state) = 9;
                I(option) = 0;
                S(sfx_play)(7);
            } else if (option == 4) {
                I(shake) = 32;
                S(transition_goto)(rm_credits);
                I(state) = 7;
                S(sfx_play)(7);
            } else if (option == 5) {
                I(shake) = 32;
                S(transition_goto)(rm_highscores);
                I(state) = 7;
                S(sfx_play)(7);
            }
        }
        if (G(version) == 0 && S(input_check_pressed)(6)) {
            I(shake) = 16;
            I(state) = 8;
            S(sfx_play)(2);
        }
        LogoSteps(self, other);
    } else if (state == 3) {
        LogoSteps(self, other);
    } else if (state == 5) {
        // The starting sector of a sector game.
        static const Editor sector{&V(sector), 1, 0, 0, false, SectorHigh, SectorEffect};
        RunEditor(self, other, sector, false);
        if (S(input_check_pressed)(5)) {
            I(shake) = 32;
            I(state) = 6;
            S(sfx_play)(0);
            if (B(audio_is_playing)(G(music))) B(audio_sound_gain)(G(music), 0, 1);
            G(player_count) = I(option) + 1;
            G(game_mode) = 0;
            S(transition_next)();
        }
        if (S(input_check_pressed)(6)) {
            I(shake) = 16;
            I(state) = 4;
            S(sfx_play)(2);
        }
    } else if (state == 8) {
        // The quit confirmation.
        Ease(self, other, V(options_dist), 12, 0.875);
        Ease(self, other, V(options_z), 64, 0.9375);
        Ease(self, other, V(slide_counter), 0, 0.875);
        Ease(self, other, V(logo_counter), 1.25, 0.875);
        if (S(input_check_pressed)(5)) B(game_end)();
        if (S(input_check_pressed)(6)) {
            I(state) = 4;
            I(option_pos) += 6;
            S(sfx_play)(2);
            I(logo_counter) = 0.5;
        }
    } else if (state == 9) {
        // The options page.
        M(I(change_option))(G(version) == 0 ? 9 : 8);
        Ease(self, other, V(options_dist), 12, 0.875);
        Ease(self, other, V(options_z), 64, 0.9375);
        if (S(input_check_pressed)(5) && B(floor)(I(options_dist) * 4) == 48) {
            I(shake) = 16;
            const Value option = I(option);
            const bool sizes = G(version) == 0;
            static const int kEditorOf[] = {11, 12, 13, 10, -1, 14, 15};
            if (option == 4) {
                G(enable_shake) = G(enable_shake) ? 0 : 1;
                S(sfx_play)(7);
            } else if (option >= 0 && option <= 6) {
                I(state) = kEditorOf[option.I32()];
                S(sfx_play)(7);
            } else if (option == 7 && sizes) {
                I(state) = 16;
                S(sfx_play)(7);
            } else if ((option == 7 && !sizes) || (option == 8 && sizes)) {
                ReturnToMainPage(self, other);
            }
        }
        // The score reset: both actions held for a fixed time (hold steps weighed by the step length), so the
        // frame rate does not shorten it.
        if (S(input_check_hold_time)(8) * G(dt) > kResetHold && S(input_check_hold_time)(2) * G(dt) > kResetHold) {
            B(audio_sound_gain)(G(music), 0, 1000);
            S(sfx_play)(16);
            Value data = S(load_save)();
            data.Set(V(scores_endless), "");
            data.Set(V(max_score_endless), 0);
            data.Set(V(scores_2p), "");
            data.Set(V(max_score_2p), 0);
            data.Set(V(scores_1p), "");
            data.Set(V(max_score_1p), 0);
            data.Set(V(sector), 0);
            S(save_save)(data);
            S(timer_ms)(G(transition_reset), 1000);
            I(shake) = 128;
            I(state) = 17;
        }
        if (S(input_check_pressed)(6)) {
            I(shake) = 16;
            ReturnToMainPage(self, other);
        }
    } else if (state == 10) {
        static const Editor theme{&V(forced_color), 1, -1, 0, false, ThemeHigh, nullptr};
        RunEditor(self, other, theme, false);
        EditorLeave(self, other);
    } else if (state == 11) {
        static const Editor music{&V(play_music), 0.1, 0, 1, true, nullptr, MusicEffect};
        RunEditor(self, other, music, false);
        EditorLeave(self, other);
    } else if (state == 12) {
        static const Editor sounds{&V(play_sounds), 0.1, 0, 1, true, nullptr, nullptr};
        RunEditor(self, other, sounds, false);
        EditorLeave(self, other);
    } else if (state == 13) {
        static const Editor difficulty{&V(difficulty), 1, 0, 3, true, nullptr, nullptr};
        RunEditor(self, other, difficulty, false);
        EditorLeave(self, other);
    } else if (state == 14) {
        static const Editor colorblind{&V(colorblind), 1, -1, 2, true, nullptr, nullptr};
        RunEditor(self, other, colorblind, false);
        EditorLeave(self, other);
    } else if (state == 15) {
        static const Editor framerate{&V(framerate), 1, 0, 4, true, FrameLimitHigh, nullptr};
        RunEditor(self, other, framerate, true);
        EditorLeave(self, other);
    } else if (state == 16) {
        static const Editor size{&V(screen_size), 1, 0, 4, true, nullptr, ScreenSizeEffect};
        RunEditor(self, other, size, true);
        EditorLeave(self, other);
    }
}

// ---- Draw ------------------------------------------------------------------------------------------------------

namespace {

// Text in the flat 3D frame of the menu (the tunnel flag off).
void Text3D(CInstance* self, CInstance* other, const Value& h, const Value& depth, const Value& v, const Value& text,
            const Value& scale, const Value& angle)
{
    S(draw_text_3d)(h, depth, v, text, scale, scale, angle, false);
}

// The text of one options row's value.
Value RowValue(CInstance* self, CInstance* other, int row)
{
    auto volume = [&](const Value& level) {
        return level > 0 ? B(string_format)(level * 100, 1, 0) + "%" : Value("Disabled");
    };
    auto pick = [](const Value& v, std::initializer_list<const char*> names) {
        int i = 0;
        for (const char* n : names) {
            if (v == i) return Value(n);
            ++i;
        }
        return Value("What?!");
    };
    // A palette name by index, or "What?!" for an index the list does not hold (only an edited save file gives
    // one).
    auto paletteName = [&](const Value& list, const Value& index) {
        if (!list.IsArray() || index < 0 || !(index < list.Length()) || index != B(floor)(index))
            return Value("What?!");
        return list.At(index.I32()).Get(V(name));
    };
    switch (row) {
    case 0:
        return volume(G(play_music));
    case 1:
        return volume(G(play_sounds));
    case 2:
        return pick(G(difficulty), {"Easy", "Normal", "Hard", "Insane"});
    case 3:
        return G(forced_color) == -1 ? Value("Automatic") : paletteName(G(colors), G(forced_color));
    case 4:
        return G(enable_shake) ? Value("Enabled") : Value("Disabled");
    case 5:
        return G(colorblind) < 0 ? Value("Off") : paletteName(G(colors2), G(colorblind));
    case 6:
        return pick(G(framerate), {"30", "60", "75", "120", "144"});
    case 7:
        return pick(G(screen_size), {"Fullscreen", "1", "2", "3", "4"});
    default:
        return "";
    }
}

// A random jitter of the highlighted entry or row, when screen shake is on.
void Jitter(CInstance* self, CInstance* other, Value& x, Value& y)
{
    if (!G(enable_shake)) return;
    const Value m = B(min)(4, I(shake) / 8);
    x += B(random_range)(-1, 1) * m;
    y += B(random_range)(-1, 1) * m;
}

} // namespace

void qil_Object_obj_menu_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_Draw_0");
    const Value W = I(room_width), H = I(room_height);
    const Value state = I(state);

    // Backdrop: the title ticker along the top and bottom edges.
    B(draw_set_halign)(1);
    B(draw_set_valign)(1);
    B(draw_set_colour)(G(color_light));
    B(draw_set_alpha)(0.0625);
    const Value theta = I(current_time) / 1000 * 360 / 8;
    const Value cycle = B(floor)(W / 32) * 32;
    for (Value i = 0; i < W * 2 / 64 - 1; i += 1) {
        Value p = (I(current_time) / 20 + i * 64) % (cycle * 2);
        S(draw_text_fix)(cycle * 1.5 - p, H - 9, I(title));
        S(draw_text_fix)(p - cycle * 0.5, 14, I(title));
    }
    B(draw_set_alpha)(1);
    B(draw_set_colour)(G(color_alt));

    // The point cloud: a turning sphere, a bobbing tower of rings and its spire.
    B(draw_primitive_begin)(1);
    const Value R = H / 3;
    for (Value phi = -90 + 11.25; phi < 90; phi += 11.25) {
        const Value c = B(cos)(B(degtorad)(phi)), s = B(sin)(B(degtorad)(phi));
        const Value delta = Value(11.25) / B(abs)(c);
        for (Value lambda = theta; lambda < theta + 360; lambda += delta) {
            S(draw_vertex_3d)(-W / 4 + B(cos)(B(degtorad)(lambda)) * c * R, B(sin)(B(degtorad)(lambda)) * c * R,
                              H / 6 + s * R, false, Value());
        }
    }
    const Value h = B(sin)(I(current_time) / 4096 * 3.141592653589793) * H / 8 - H / 16;
    for (Value a = theta; a < theta + 360; a += 15) {
        for (int j = 0; j < 4; ++j) {
            const Value f = B(sin)(Value(j + 2) / 7 * 3.141592653589793);
            S(draw_vertex_3d)(W + B(lengthdir_x)(H, a) * f, 256 + B(lengthdir_y)(H, a) * f, h - j * H / 4, false,
                              Value());
        }
    }
    for (Value a = theta; a < theta + 360; a += 45) {
        for (int j = 0; j < 4; ++j) {
            const Value k = B(sqrt)(1 - Value(j) / 4) / 4;
            S(draw_vertex_3d)(W + B(lengthdir_x)(H, a) * k, 256 + B(lengthdir_y)(H, a) * k, h - (j + 4) * H / 6,
                              false, Value());
        }
    }
    B(draw_primitive_end)();

    // Corner wedges.
    ScreenPages_DrawCornerWedges(self, other, W, H);

    // The intro caption.
    if (state == 1 || state == 2) {
        const Value s = S(ease_out_elastic)(0, 2, I(intro_scale));
        B(draw_set_alpha)(B(power)(I(intro_alpha), 4));
        B(draw_set_colour)(G(color_dark));
        S(draw_text_transformed_fix)(W / 2 + 6 + s / 2, H / 2 + 6, I(intro_text), s, s, 0);
        B(draw_set_alpha)(I(intro_alpha));
        B(draw_set_colour)(G(color_light));
        S(draw_text_transformed_fix)(W / 2 + s / 2, H / 2, I(intro_text), s, s, 0);
        B(draw_set_alpha)(1);
    }

    if (state > 2) {
        // The prompt lines sliding in at the top and the bottom.
        const Value name5 = S(input_action_get_name)(5, true), name6 = S(input_action_get_name)(6, true);
        B(draw_set_colour)(B(merge_color)(G(color_light), G(color_dark), 0.25));
        S(draw_text_fix)(W / 2, S(ease_out_back)(-14, 18, I(slide_counter)), I(top_text));
        S(draw_text_fix)(W / 2, H + S(ease_out_back)(19, -13, I(slide_counter)),
                         name5 + " to select, " + name6 + " to quit");

        // The title flying in from the distance.
        const Value depth = S(ease_out_back)(1024, 0, I(logo_counter));
        const Value title = state >= 9 ? I(item).At(3) : I(title).Get();
        B(draw_set_colour)(G(color_dark));
        Text3D(self, other, 6, depth, -H / 4.125 + 6, title, 4, I(logo_rotation));
        B(draw_set_colour)(G(color_light));
        Text3D(self, other, 2, depth, -H / 4.125 + 2, title, 4, I(logo_rotation));

        // The wheel of the six entries.
        if (state > 3) {
            B(draw_set_alpha)(B(min)((I(options_dist) - 12) / 12, 1));
            const Value wheel = state > 8 ? Value(3) : I(option_pos).Get();
            const Value radius = B(max)(48, I(options_dist));
            for (int i = 0; i < 6; ++i) {
                const Value angle = (wheel - i + 1.5) / 6 * 360;
                Value x = B(lengthdir_x)(radius, angle);
                Value y = B(lengthdir_y)(radius, angle) + H / 8;
                Value text = I(item).At(i);
                const bool selected = I(option) == i;
                if (selected) {
                    Jitter(self, other, x, y);
                    if (state == 5 || state == 6) text = Value("Sector\n< ") + B(string)(G(sector) + 1) + " >";
                }
                B(draw_set_colour)(G(color_dark));
                Text3D(self, other, x + 4, I(options_z), y + 4, text, 1, 0);
                const Value base = (selected && state < 8) ? G(color_alt2).Get() : G(color_light).Get();
                const double amount = (i == 2 && G(max_sector) < 9) ? 0.5 : 0;
                B(draw_set_colour)(B(merge_color)(base, G(color_dark), amount));
                Text3D(self, other, x, I(options_z), y, text, 1, 0);
            }
            B(draw_set_alpha)(1);
        }

        // The quit confirmation.
        if (state == 8) {
            for (int i = 0; i < 2; ++i) {
                const Value x = (12 - I(options_dist)) * (i == 0 ? 8 : -8);
                const Value y = (Value(i) - 0.5) * I(options_dist) * 2;
                const Value text = i == 0 ? Value("Are you sure you want to quit?")
                                          : Value("Press ") + name5 + " to quit\nPress " + name6 + " to return";
                B(draw_set_colour)(G(color_dark));
                Text3D(self, other, x + 4, 0, y + 4, text, 1, 0);
                B(draw_set_colour)(i == 0 ? G(color_alt2).Get() : G(color_light).Get());
                Text3D(self, other, x, 0, y, text, 1, 0);
            }
        }

        // The options rows: as many as the page has labels (eight without the screen-size row).
        if (state > 8) {
            const Value labels = I(item2);
            const int rows = labels.Length();
            for (int i = 0; i < rows; ++i) {
                Value x = (12 - I(options_dist)) * (i % 2 == 0 ? 8 : -8);
                Value y = (Value(i) - 4) * I(options_dist) - 2 + H / 8;
                Value text = labels.At(i);
                const bool closing = i == rows - 1;
                static const int kArrowState[] = {11, 12, 13, 10, -1, 14, 15, 16};
                if (!closing) {
                    text += RowValue(self, other, i);
                    if (i != 4 && state == kArrowState[i] && I(option) == i) text = Value(" < ") + text + " >";
                } else {
                    y += 4;
                }
                if (I(option) == i) Jitter(self, other, x, y);
                B(draw_set_colour)(G(color_dark));
                Text3D(self, other, x + 4, 0, y + 4, text, 1, 0);
                if (I(option) == i)
                    B(draw_set_colour)(G(color_alt2));
                else
                    B(draw_set_colour)(B(merge_color)(G(color_light), G(color_alt), closing ? 0.5 : 0));
                Text3D(self, other, x, 0, y, text, 1, 0);
            }
        }
    }

    B(draw_set_alpha)(1);
    B(draw_set_colour)(16777215);
    B(draw_set_valign)(0);
}
