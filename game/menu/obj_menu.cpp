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
    if (CALL_SCRIPT(input_check_pressed)(action)) return true;
    return CALL_SCRIPT(input_check_long)(action) && CALL_SCRIPT(wait)(8);
}

// v = lerp(v, target, 1 - power(base, dt)).
void Ease(CInstance* self, CInstance* other, const game::Var& name, double target, double base)
{
    game::Ref v(game::AsObject(self), name);
    v = CALL_BUILTIN(lerp)(v, target, 1 - CALL_BUILTIN(power)(base, GLOBAL_VAR(dt)));
}

// The ordinary intro timeline: states 2, 3 and 4 at 2000, 3000 and 4500 ms, the title sound at 3500 ms.
void StartIntroTimers(CInstance* self, CInstance* other)
{
    CALL_SCRIPT(timer_ms)(SELF_VAR(advance_state), 2000);
    CALL_SCRIPT(timer_ms)(SELF_VAR(advance_state), 3000);
    CALL_SCRIPT(timer_ms)(GLOBAL_VAR(sfx_play), 3500, false, 12);
    CALL_SCRIPT(timer_ms)(SELF_VAR(advance_state), 4500);
}

// The return from the options page to the main page, with the settings saved.
void ReturnToMainPage(CInstance* self, CInstance* other)
{
    SELF_VAR(state) = 4;
    CALL_SCRIPT(sfx_play)(2);
    CALL_METHOD(SELF_VAR(save_settings))();
    SELF_VAR(option) = 3;
    SELF_VAR(option_pos) = 6;
    SELF_VAR(item)[2] = "Endless\nMode";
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
        SELF_VAR(shake) = 8;
        CALL_SCRIPT(sfx_play)(6);
        if (speed) CALL_SCRIPT(set_game_speed)();
    }
    if (Steps(self, other, 10)) {
        v += e.step;
        Value high = e.highOf ? e.highOf(self, other) : Value(e.high);
        if (v > high) v = e.wrap ? Value(e.low) : high;
        if (e.effect) e.effect(self, other);
        SELF_VAR(shake) = 8;
        CALL_SCRIPT(sfx_play)(6);
        if (speed) CALL_SCRIPT(set_game_speed)();
    }
}

void MusicEffect(CInstance* self, CInstance* other)
{
    CALL_BUILTIN(audio_sound_gain)(GLOBAL_VAR(music), GLOBAL_VAR(play_music), 0);
    if (GLOBAL_VAR(play_music) == 0)
        CALL_BUILTIN(audio_stop_sound)(GLOBAL_VAR(music));
    else if (!CALL_BUILTIN(audio_is_playing)(GLOBAL_VAR(music)))
        GLOBAL_VAR(music) = CALL_SCRIPT(sfx_play)(10, true);
}

void ScreenSizeEffect(CInstance* self, CInstance* other)
{
    CALL_SCRIPT(resize_game)(true);
}

void SectorEffect(CInstance*, CInstance*)
{
    GLOBAL_VAR(starting_sector) = GLOBAL_VAR(sector);
    GLOBAL_VAR(current_color) = GLOBAL_VAR(sector);
}

Value ThemeHigh(CInstance* self, CInstance* other)
{
    return CALL_BUILTIN(min)(31, GLOBAL_VAR(max_sector));
}

Value SectorHigh(CInstance*, CInstance*)
{
    return GLOBAL_VAR(max_sector);
}

Value FrameLimitHigh(CInstance*, CInstance*)
{
    return GLOBAL_VAR(version) == 1 ? Value(3) : Value(4);
}

// Confirm and back of the option editors: both return to the options page.
void EditorLeave(CInstance* self, CInstance* other)
{
    if (CALL_SCRIPT(input_check_pressed)(5)) {
        SELF_VAR(shake) = 32;
        SELF_VAR(state) = 9;
        CALL_SCRIPT(sfx_play)(7);
    }
    if (CALL_SCRIPT(input_check_pressed)(6)) {
        SELF_VAR(shake) = 16;
        SELF_VAR(state) = 9;
        CALL_SCRIPT(sfx_play)(2);
    }
}

void LogoSteps(CInstance* self, CInstance* other)
{
    if (SELF_VAR(logo_counter) < 1)
        SELF_VAR(logo_counter) += GLOBAL_VAR(dt) / 120;
    else
        SELF_VAR(logo_counter) = 1;
    if (SELF_VAR(logo_rotation) > 0.0625)
        Ease(self, other, VAR_NAME(logo_rotation), 0, 0.9375);
    else
        SELF_VAR(logo_rotation) = 0;
}

// How long (in sixtieths of a second) both reset actions must be held: a fixed time whatever the frame rate.
constexpr double kResetHold = 120;

} // namespace

// save_settings(): the nine settings members written into the save file, every other member kept.
RValue* qil_Script_anon_save_settings_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_save_settings_qil_Object_obj_menu_Create_0");
    Value data = CALL_SCRIPT(load_save)();
    data.Set(VAR_NAME(music), GLOBAL_VAR(play_music));
    data.Set(VAR_NAME(sounds), GLOBAL_VAR(play_sounds));
    data.Set(VAR_NAME(difficulty), GLOBAL_VAR(difficulty));
    data.Set(VAR_NAME(theme), GLOBAL_VAR(forced_color));
    data.Set(VAR_NAME(shake), GLOBAL_VAR(enable_shake));
    data.Set(VAR_NAME(slow_transitions), GLOBAL_VAR(slow_transitions));
    data.Set(VAR_NAME(colorblind_mode), GLOBAL_VAR(colorblind));
    data.Set(VAR_NAME(framerate), GLOBAL_VAR(framerate));
    data.Set(VAR_NAME(screen_size), GLOBAL_VAR(screen_size));
    CALL_SCRIPT(save_save)(data);
    return game::Return(result, Value());
}

// advance_state(): the next menu state (the intro timers' callback).
RValue* qil_Script_anon_advance_state_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_advance_state_qil_Object_obj_menu_Create_0");
    SELF_VAR(state) += 1;
    return game::Return(result, Value());
}

// change_option(count): browsing a list of `count` entries with previous and next, wrapping, with the displayed
// position eased and moved by a whole list on a wrap.
RValue* qil_Script_anon_change_option_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_change_option_qil_Object_obj_menu_Create_0");
    Value count = ARG(0);
    if (Steps(self, other, 9)) {
        SELF_VAR(option) -= 1;
        if (SELF_VAR(option) < 0) {
            SELF_VAR(option) = count - 1;
            SELF_VAR(option_pos) += count;
        }
        CALL_SCRIPT(sfx_play)(6);
        SELF_VAR(shake) = 16;
    }
    if (Steps(self, other, 10)) {
        SELF_VAR(option) += 1;
        if (SELF_VAR(option) > count - 1) {
            SELF_VAR(option) = 0;
            SELF_VAR(option_pos) -= count;
        }
        CALL_SCRIPT(sfx_play)(6);
        SELF_VAR(shake) = 16;
    }
    SELF_VAR(option_pos) =
        CALL_BUILTIN(lerp)(SELF_VAR(option_pos), SELF_VAR(option), 1 - CALL_BUILTIN(power)(0.75, GLOBAL_VAR(dt)));
    return game::Return(result, Value());
}

// challenge_start(): an Endless challenge before Endless is unlocked is refused (the ordinary intro runs);
// any other starts the gameplay room 2500 ms later at difficulty 1.
RValue* qil_Script_anon_challenge_start_qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other,
                                                                      RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_challenge_start_qil_Object_obj_menu_Create_0");
    if (GLOBAL_VAR(game_mode) == 1 && GLOBAL_VAR(max_sector) < 9) {
        GLOBAL_VAR(challenge_type) = 0;
        GLOBAL_VAR(current_challenge) = "";
        GLOBAL_VAR(game_mode) = 0;
        StartIntroTimers(self, other);
        return game::Return(result, Value());
    }
    GLOBAL_VAR(difficulty) = 1;
    CALL_SCRIPT(timer_ms)(GLOBAL_VAR(transition_goto), 2500, false, rm_gameplay);
    return game::Return(result, Value());
}

namespace {

// The menu's first state, its eased positions and counters, and its methods.
void MenuCreate_State(CInstance* self, CInstance* other)
{
    SELF_VAR(state) = 0;
    SELF_VAR(option) = 0;
    SELF_VAR(option_pos) = 0;
    SELF_VAR(shake) = 0;
    SELF_VAR(options_z) = -256;
    SELF_VAR(options_dist) = SELF_VAR(room_width);
    SELF_VAR(slide_counter) = 0;
    SELF_VAR(logo_counter) = 0;
    SELF_VAR(logo_rotation) = 720;
    SELF_VAR(intro_scale) = 0;
    SELF_VAR(intro_alpha) = 1;
    SELF_VAR(save_settings) = game::Method(qil_Script_anon_save_settings_qil_Object_obj_menu_Create_0, self);
    SELF_VAR(advance_state) = game::Method(qil_Script_anon_advance_state_qil_Object_obj_menu_Create_0, self);
    SELF_VAR(change_option) = game::Method(qil_Script_anon_change_option_qil_Object_obj_menu_Create_0, self);
    SELF_VAR(challenge_start) = game::Method(qil_Script_anon_challenge_start_qil_Object_obj_menu_Create_0, self);
}

// A challenge id from the launch parameters: its mode and kind, and the challenge started; false when it names
// none. An empty id (no challenge) never matches, even when the service's ids are empty.
bool MenuCreate_LaunchChallenge(CInstance* self, CInstance* other)
{
    const Value challenge = GLOBAL_VAR(current_challenge);
    static const struct
    {
        const char* id;
        int mode; // -1: unchanged
        int type;
    } kChallenges[] = {{"ch_sa_am", -1, 1}, {"ch_lp_am", -1, 2}, {"ch_sj", -1, 4}, {"ch_sa_em", 1, 1},
                       {"ch_lp_em", 1, 2},  {"ch_sd", 1, 3},     {"ch_oc", 2, 5},  {"ch_br", 3, 6}};
    if (!challenge.IsString() || challenge == "") return false;
    for (const auto& c : kChallenges) {
        game::Var id{c.id};
        if (challenge == game::Ref(game::Global(), id).Get()) {
            if (c.mode >= 0) GLOBAL_VAR(game_mode) = c.mode;
            GLOBAL_VAR(challenge_type) = c.type;
            CALL_METHOD(SELF_VAR(challenge_start))();
            return true;
        }
    }
    return false;
}

// A later visit starts at the title; the first one runs the intro, or starts the challenge named at the launch.
void MenuCreate_Intro(CInstance* self, CInstance* other)
{
    if (GLOBAL_VAR(intro_played)) {
        SELF_VAR(state) = 3;
        CALL_SCRIPT(timer_ms)(GLOBAL_VAR(sfx_play), 500, false, 12);
        CALL_SCRIPT(timer_ms)(SELF_VAR(advance_state), 1500);
        return;
    }
    GLOBAL_VAR(intro_played) = true;
    CALL_SCRIPT(timer_ms)(SELF_VAR(advance_state), 500);
    CALL_SCRIPT(timer_ms)(GLOBAL_VAR(sfx_play), 500, false, 9);
    if (!MenuCreate_LaunchChallenge(self, other)) StartIntroTimers(self, other);
}

// The intro's, title's and version's texts, the main page's items and the options page's rows (the screen size
// only where the window can change it).
void MenuCreate_Texts(CInstance* self, CInstance* other)
{
    SELF_VAR(intro_text) = "Vosk Presents";
    SELF_VAR(title) = "Tavrine";
    SELF_VAR(top_text) = "Version 1.1.3 (native build)";
    const char* items[] = {"Arcade\nMode", "Co-Op\nMode", "Endless\nMode", "Options", "Story and\nCredits",
                           "High\nScores"};
    for (int i = 0; i < 6; ++i)
        SELF_VAR(item)[i] = items[i];
    const char* options[] = {"Music: ",         "Sounds: ",          "Difficulty: ", "Theme: ",
                             "Screen Shake: ", "Colorblind Mode: ", "Frame Limit: "};
    for (int i = 0; i < 7; ++i)
        SELF_VAR(item2)[i] = options[i];
    if (GLOBAL_VAR(version) == Value::Int32(0)) {
        SELF_VAR(item2)[7] = "Screen Size: ";
        SELF_VAR(item2)[8] = "Save and Return";
    } else {
        SELF_VAR(item2)[7] = "Save and Return";
    }
}

} // namespace

void qil_Object_obj_menu_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_Create_0");
    MenuCreate_State(self, other);
    MenuCreate_Intro(self, other);
    MenuCreate_Texts(self, other);
}

void qil_Object_obj_menu_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

// ---- Step ------------------------------------------------------------------------------------------------------

namespace {

// The menu music, started again whenever it is not playing.
void KeepMenuMusicPlaying(CInstance* self, CInstance* other)
{
    if (!CALL_BUILTIN(audio_is_playing)(10)) GLOBAL_VAR(music) = CALL_SCRIPT(sfx_play)(10, true);
}

// The way into a game: the confirm sound, the music faded out, the players and the mode, and the transition to the
// next room; the menu waits in `leavingState` meanwhile.
void StartGame(CInstance* self, CInstance* other, int leavingState, const Value& playerCount, int mode)
{
    SELF_VAR(shake) = 32;
    SELF_VAR(state) = leavingState;
    CALL_SCRIPT(sfx_play)(0);
    if (CALL_BUILTIN(audio_is_playing)(GLOBAL_VAR(music))) CALL_BUILTIN(audio_sound_gain)(GLOBAL_VAR(music), 0, 1);
    GLOBAL_VAR(player_count) = playerCount;
    GLOBAL_VAR(game_mode) = mode;
    CALL_SCRIPT(transition_next)();
}

// State 1: the intro caption grows.
void MenuStep_IntroCaption(CInstance* self, CInstance* other)
{
    if (SELF_VAR(intro_scale) < 0.875)
        SELF_VAR(intro_scale) += GLOBAL_VAR(dt) / 60;
    else
        SELF_VAR(intro_scale) = 1;
}

// State 2: the music starts and the intro caption fades.
void MenuStep_IntroFade(CInstance* self, CInstance* other)
{
    KeepMenuMusicPlaying(self, other);
    if (SELF_VAR(intro_alpha) > 0)
        SELF_VAR(intro_alpha) -= GLOBAL_VAR(dt) / 60;
    else
        SELF_VAR(intro_alpha) = 0;
}

// Confirm on the main page: the highlighted entry's page, game or screen.
void MenuStep_ChooseEntry(CInstance* self, CInstance* other)
{
    const Value option = SELF_VAR(option);
    if (option == 0 || option == 1) {
        // Arcade and Co-Op: the starting sector first.
        SELF_VAR(shake) = 16;
        SELF_VAR(state) = 5;
        CALL_SCRIPT(sfx_play)(7);
    } else if (option == 2) {
        if (GLOBAL_VAR(max_sector) < 9) {
            SELF_VAR(shake) = 16;
            CALL_SCRIPT(sfx_play)(13);
            SELF_VAR(item)[2] = "GET TO SECTOR 10\nTO UNLOCK";
        } else {
            StartGame(self, other, 7, 1, 1);
        }
    } else if (option == 3) {
        SELF_VAR(shake) = 16;
        SELF_VAR(state) = 9;
        SELF_VAR(option) = 0;
        CALL_SCRIPT(sfx_play)(7);
    } else if (option == 4) {
        SELF_VAR(shake) = 32;
        CALL_SCRIPT(transition_goto)(rm_credits);
        SELF_VAR(state) = 7;
        CALL_SCRIPT(sfx_play)(7);
    } else if (option == 5) {
        SELF_VAR(shake) = 32;
        CALL_SCRIPT(transition_goto)(rm_highscores);
        SELF_VAR(state) = 7;
        CALL_SCRIPT(sfx_play)(7);
    }
}

// State 4: the main page. The wheel of six entries browses and settles; confirm counts once the title has
// stopped turning; back opens the quit confirmation where the platform lets a game quit.
void MenuStep_MainPage(CInstance* self, CInstance* other)
{
    KeepMenuMusicPlaying(self, other);
    CALL_METHOD(SELF_VAR(change_option))(6);
    Ease(self, other, VAR_NAME(options_z), 0, 0.9375);
    Ease(self, other, VAR_NAME(options_dist), 48, 0.875);
    if (SELF_VAR(options_z) > -0.25) SELF_VAR(options_z) = 0;
    if (SELF_VAR(slide_counter) < 1)
        SELF_VAR(slide_counter) += GLOBAL_VAR(dt) / 64;
    else
        SELF_VAR(slide_counter) = 1;
    if (SELF_VAR(logo_rotation) == 0 && CALL_SCRIPT(input_check_pressed)(5)) MenuStep_ChooseEntry(self, other);
    if (GLOBAL_VAR(version) == 0 && CALL_SCRIPT(input_check_pressed)(6)) {
        SELF_VAR(shake) = 16;
        SELF_VAR(state) = 8;
        CALL_SCRIPT(sfx_play)(2);
    }
    LogoSteps(self, other);
}

// State 5: the starting sector of a sector game; confirm starts it with one player per entry (Arcade one,
// Co-Op two), back returns to the main page.
void MenuStep_SectorChoice(CInstance* self, CInstance* other)
{
    static const Editor sector{&VAR_NAME(sector), 1, 0, 0, false, SectorHigh, SectorEffect};
    RunEditor(self, other, sector, false);
    if (CALL_SCRIPT(input_check_pressed)(5)) StartGame(self, other, 6, SELF_VAR(option) + 1, 0);
    if (CALL_SCRIPT(input_check_pressed)(6)) {
        SELF_VAR(shake) = 16;
        SELF_VAR(state) = 4;
        CALL_SCRIPT(sfx_play)(2);
    }
}

// State 8: the quit confirmation; confirm ends the game, back returns to the main page.
void MenuStep_QuitConfirmation(CInstance* self, CInstance* other)
{
    Ease(self, other, VAR_NAME(options_dist), 12, 0.875);
    Ease(self, other, VAR_NAME(options_z), 64, 0.9375);
    Ease(self, other, VAR_NAME(slide_counter), 0, 0.875);
    Ease(self, other, VAR_NAME(logo_counter), 1.25, 0.875);
    if (CALL_SCRIPT(input_check_pressed)(5)) CALL_BUILTIN(game_end)();
    if (CALL_SCRIPT(input_check_pressed)(6)) {
        SELF_VAR(state) = 4;
        SELF_VAR(option_pos) += 6;
        CALL_SCRIPT(sfx_play)(2);
        SELF_VAR(logo_counter) = 0.5;
    }
}

// Confirm on the options page, once its list has opened out: the highlighted row's editor, the screen-shake
// toggle, or the return to the main page.
void MenuStep_ChooseRow(CInstance* self, CInstance* other)
{
    SELF_VAR(shake) = 16;
    const Value option = SELF_VAR(option);
    const bool sizes = GLOBAL_VAR(version) == 0;
    static const int kEditorOf[] = {11, 12, 13, 10, -1, 14, 15};
    if (option == 4) {
        GLOBAL_VAR(enable_shake) = GLOBAL_VAR(enable_shake) ? 0 : 1;
        CALL_SCRIPT(sfx_play)(7);
    } else if (option >= 0 && option <= 6) {
        SELF_VAR(state) = kEditorOf[option.I32()];
        CALL_SCRIPT(sfx_play)(7);
    } else if (option == 7 && sizes) {
        SELF_VAR(state) = 16;
        CALL_SCRIPT(sfx_play)(7);
    } else if ((option == 7 && !sizes) || (option == 8 && sizes)) {
        ReturnToMainPage(self, other);
    }
}

// The score reset: both actions held for a fixed time (hold steps weighed by the step length), so the frame rate
// does not shorten it. The saved scores and sector are cleared and the game starts again a second later.
void MenuStep_ScoreReset(CInstance* self, CInstance* other)
{
    if (!(CALL_SCRIPT(input_check_hold_time)(8) * GLOBAL_VAR(dt) > kResetHold &&
          CALL_SCRIPT(input_check_hold_time)(2) * GLOBAL_VAR(dt) > kResetHold))
        return;
    CALL_BUILTIN(audio_sound_gain)(GLOBAL_VAR(music), 0, 1000);
    CALL_SCRIPT(sfx_play)(16);
    Value data = CALL_SCRIPT(load_save)();
    data.Set(VAR_NAME(scores_endless), "");
    data.Set(VAR_NAME(max_score_endless), 0);
    data.Set(VAR_NAME(scores_2p), "");
    data.Set(VAR_NAME(max_score_2p), 0);
    data.Set(VAR_NAME(scores_1p), "");
    data.Set(VAR_NAME(max_score_1p), 0);
    data.Set(VAR_NAME(sector), 0);
    CALL_SCRIPT(save_save)(data);
    CALL_SCRIPT(timer_ms)(GLOBAL_VAR(transition_reset), 1000);
    SELF_VAR(shake) = 128;
    SELF_VAR(state) = 17;
}

// State 9: the options page (eight or nine rows); back saves the settings and returns to the main page.
void MenuStep_OptionsPage(CInstance* self, CInstance* other)
{
    CALL_METHOD(SELF_VAR(change_option))(GLOBAL_VAR(version) == 0 ? 9 : 8);
    Ease(self, other, VAR_NAME(options_dist), 12, 0.875);
    Ease(self, other, VAR_NAME(options_z), 64, 0.9375);
    if (CALL_SCRIPT(input_check_pressed)(5) && CALL_BUILTIN(floor)(SELF_VAR(options_dist) * 4) == 48)
        MenuStep_ChooseRow(self, other);
    MenuStep_ScoreReset(self, other);
    if (CALL_SCRIPT(input_check_pressed)(6)) {
        SELF_VAR(shake) = 16;
        ReturnToMainPage(self, other);
    }
}

// States 10 to 16: the editor of one options row, left with confirm or back. Frame limit and screen size set the
// game speed again after each change.
void MenuStep_OptionEditor(CInstance* self, CInstance* other, const Value& state)
{
    static const struct
    {
        int state;
        Editor editor;
        bool speed;
    } kEditors[] = {
        {10, {&VAR_NAME(forced_color), 1, -1, 0, false, ThemeHigh, nullptr}, false},
        {11, {&VAR_NAME(play_music), 0.1, 0, 1, true, nullptr, MusicEffect}, false},
        {12, {&VAR_NAME(play_sounds), 0.1, 0, 1, true, nullptr, nullptr}, false},
        {13, {&VAR_NAME(difficulty), 1, 0, 3, true, nullptr, nullptr}, false},
        {14, {&VAR_NAME(colorblind), 1, -1, 2, true, nullptr, nullptr}, false},
        {15, {&VAR_NAME(framerate), 1, 0, 4, true, FrameLimitHigh, nullptr}, true},
        {16, {&VAR_NAME(screen_size), 1, 0, 4, true, nullptr, ScreenSizeEffect}, true},
    };
    for (const auto& e : kEditors) {
        if (state == e.state) {
            RunEditor(self, other, e.editor, e.speed);
            EditorLeave(self, other);
            return;
        }
    }
}

} // namespace

// Step: the shake decay, then the current state's step. States 0, 6, 7 and 17 wait for a timer or the next room.
void qil_Object_obj_menu_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_Step_0");
    if (SELF_VAR(shake) > 0)
        SELF_VAR(shake) -= GLOBAL_VAR(dt);
    else
        SELF_VAR(shake) = 0;

    const Value state = SELF_VAR(state);
    if (state == 1)
        MenuStep_IntroCaption(self, other);
    else if (state == 2)
        MenuStep_IntroFade(self, other);
    else if (state == 3)
        LogoSteps(self, other);
    else if (state == 4)
        MenuStep_MainPage(self, other);
    else if (state == 5)
        MenuStep_SectorChoice(self, other);
    else if (state == 8)
        MenuStep_QuitConfirmation(self, other);
    else if (state == 9)
        MenuStep_OptionsPage(self, other);
    else
        MenuStep_OptionEditor(self, other, state);
}

// ---- Draw ------------------------------------------------------------------------------------------------------

namespace {

// Text in the flat 3D frame of the menu (the tunnel flag off).
void Text3D(CInstance* self, CInstance* other, const Value& h, const Value& depth, const Value& v, const Value& text,
            const Value& scale, const Value& angle)
{
    CALL_SCRIPT(draw_text_3d)(h, depth, v, text, scale, scale, angle, false);
}

// The text of one options row's value.
Value RowValue(CInstance* self, CInstance* other, int row)
{
    auto volume = [&](const Value& level) {
        return level > 0 ? CALL_BUILTIN(string_format)(level * 100, 1, 0) + "%" : Value("Disabled");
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
        if (!list.IsArray() || index < 0 || !(index < list.Length()) || index != CALL_BUILTIN(floor)(index))
            return Value("What?!");
        return list.At(index.I32()).Get(VAR_NAME(name));
    };
    switch (row) {
    case 0:
        return volume(GLOBAL_VAR(play_music));
    case 1:
        return volume(GLOBAL_VAR(play_sounds));
    case 2:
        return pick(GLOBAL_VAR(difficulty), {"Easy", "Normal", "Hard", "Insane"});
    case 3:
        return GLOBAL_VAR(forced_color) == -1 ? Value("Automatic")
                                              : paletteName(GLOBAL_VAR(colors), GLOBAL_VAR(forced_color));
    case 4:
        return GLOBAL_VAR(enable_shake) ? Value("Enabled") : Value("Disabled");
    case 5:
        return GLOBAL_VAR(colorblind) < 0 ? Value("Off") : paletteName(GLOBAL_VAR(colors2), GLOBAL_VAR(colorblind));
    case 6:
        return pick(GLOBAL_VAR(framerate), {"30", "60", "75", "120", "144"});
    case 7:
        return pick(GLOBAL_VAR(screen_size), {"Fullscreen", "1", "2", "3", "4"});
    default:
        return "";
    }
}

// A random jitter of the highlighted entry or row, when screen shake is on.
void Jitter(CInstance* self, CInstance* other, Value& x, Value& y)
{
    if (!GLOBAL_VAR(enable_shake)) return;
    const Value m = CALL_BUILTIN(min)(4, SELF_VAR(shake) / 8);
    x += CALL_BUILTIN(random_range)(-1, 1) * m;
    y += CALL_BUILTIN(random_range)(-1, 1) * m;
}

// The title ticker running along the top and bottom edges, faint.
void MenuDraw_TitleTicker(CInstance* self, CInstance* other, const Value& W, const Value& H)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    CALL_BUILTIN(draw_set_alpha)(0.0625);
    const Value cycle = CALL_BUILTIN(floor)(W / 32) * 32;
    for (Value i = 0; i < W * 2 / 64 - 1; i += 1) {
        Value p = (SELF_VAR(current_time) / 20 + i * 64) % (cycle * 2);
        CALL_SCRIPT(draw_text_fix)(cycle * 1.5 - p, H - 9, SELF_VAR(title));
        CALL_SCRIPT(draw_text_fix)(p - cycle * 0.5, 14, SELF_VAR(title));
    }
    CALL_BUILTIN(draw_set_alpha)(1);
}

// The point cloud at the turn `theta`: a turning sphere, a bobbing tower of rings and its spire.
void MenuDraw_PointCloud(CInstance* self, CInstance* other, const Value& W, const Value& H, const Value& theta)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt));
    CALL_BUILTIN(draw_primitive_begin)(1);
    const Value R = H / 3;
    for (Value phi = -90 + 11.25; phi < 90; phi += 11.25) {
        const Value c = CALL_BUILTIN(cos)(CALL_BUILTIN(degtorad)(phi)),
                    s = CALL_BUILTIN(sin)(CALL_BUILTIN(degtorad)(phi));
        const Value delta = Value(11.25) / CALL_BUILTIN(abs)(c);
        for (Value lambda = theta; lambda < theta + 360; lambda += delta) {
            CALL_SCRIPT(draw_vertex_3d)(-W / 4 + CALL_BUILTIN(cos)(CALL_BUILTIN(degtorad)(lambda)) * c * R,
                                        CALL_BUILTIN(sin)(CALL_BUILTIN(degtorad)(lambda)) * c * R, H / 6 + s * R, false,
                                        Value());
        }
    }
    const Value h = CALL_BUILTIN(sin)(SELF_VAR(current_time) / 4096 * game::kPi) * H / 8 - H / 16;
    for (Value a = theta; a < theta + 360; a += 15) {
        for (int j = 0; j < 4; ++j) {
            const Value f = CALL_BUILTIN(sin)(Value(j + 2) / 7 * game::kPi);
            CALL_SCRIPT(draw_vertex_3d)(W + CALL_BUILTIN(lengthdir_x)(H, a) * f,
                                        256 + CALL_BUILTIN(lengthdir_y)(H, a) * f, h - j * H / 4, false, Value());
        }
    }
    for (Value a = theta; a < theta + 360; a += 45) {
        for (int j = 0; j < 4; ++j) {
            const Value k = CALL_BUILTIN(sqrt)(1 - Value(j) / 4) / 4;
            CALL_SCRIPT(draw_vertex_3d)(W + CALL_BUILTIN(lengthdir_x)(H, a) * k,
                                        256 + CALL_BUILTIN(lengthdir_y)(H, a) * k, h - (j + 4) * H / 6, false, Value());
        }
    }
    CALL_BUILTIN(draw_primitive_end)();
}

// States 1 and 2: the intro caption, springing up and then fading, over its shadow.
void MenuDraw_IntroCaption(CInstance* self, CInstance* other, const Value& W, const Value& H)
{
    const Value s = CALL_SCRIPT(ease_out_elastic)(0, 2, SELF_VAR(intro_scale));
    CALL_BUILTIN(draw_set_alpha)(CALL_BUILTIN(power)(SELF_VAR(intro_alpha), 4));
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
    CALL_SCRIPT(draw_text_transformed_fix)(W / 2 + 6 + s / 2, H / 2 + 6, SELF_VAR(intro_text), s, s, 0);
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(intro_alpha));
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    CALL_SCRIPT(draw_text_transformed_fix)(W / 2 + s / 2, H / 2, SELF_VAR(intro_text), s, s, 0);
    CALL_BUILTIN(draw_set_alpha)(1);
}

// From state 3 on: the prompt lines sliding in at the top and the bottom, naming the confirm and back actions.
void MenuDraw_Prompts(CInstance* self, CInstance* other, const Value& W, const Value& H, const Value& confirmName,
                      const Value& backName)
{
    CALL_BUILTIN(draw_set_colour)(CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_dark), 0.25));
    CALL_SCRIPT(draw_text_fix)(W / 2, CALL_SCRIPT(ease_out_back)(-14, 18, SELF_VAR(slide_counter)),
                               SELF_VAR(top_text));
    CALL_SCRIPT(draw_text_fix)(W / 2, H + CALL_SCRIPT(ease_out_back)(19, -13, SELF_VAR(slide_counter)),
                               confirmName + " to select, " + backName + " to quit");
}

// From state 3 on: the title flying in from the distance ("Options" on the options page and its editors).
void MenuDraw_Title(CInstance* self, CInstance* other, const Value& H, const Value& state)
{
    const Value depth = CALL_SCRIPT(ease_out_back)(1024, 0, SELF_VAR(logo_counter));
    const Value title = state >= 9 ? SELF_VAR(item).At(3) : SELF_VAR(title).Get();
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
    Text3D(self, other, 6, depth, -H / 4.125 + 6, title, 4, SELF_VAR(logo_rotation));
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    Text3D(self, other, 2, depth, -H / 4.125 + 2, title, 4, SELF_VAR(logo_rotation));
}

// From state 4 on: the wheel of the six entries (held still behind the options page); the highlighted entry
// jitters, and shows the sector being chosen in states 5 and 6; Endless is dimmed while it is locked.
void MenuDraw_EntryWheel(CInstance* self, CInstance* other, const Value& H, const Value& state)
{
    CALL_BUILTIN(draw_set_alpha)(CALL_BUILTIN(min)((SELF_VAR(options_dist) - 12) / 12, 1));
    const Value wheel = state > 8 ? Value(3) : SELF_VAR(option_pos).Get();
    const Value radius = CALL_BUILTIN(max)(48, SELF_VAR(options_dist));
    for (int i = 0; i < 6; ++i) {
        const Value angle = (wheel - i + 1.5) / 6 * 360;
        Value x = CALL_BUILTIN(lengthdir_x)(radius, angle);
        Value y = CALL_BUILTIN(lengthdir_y)(radius, angle) + H / 8;
        Value text = SELF_VAR(item).At(i);
        const bool selected = SELF_VAR(option) == i;
        if (selected) {
            Jitter(self, other, x, y);
            if (state == 5 || state == 6)
                text = Value("Sector\n< ") + CALL_BUILTIN(string)(GLOBAL_VAR(sector) + 1) + " >";
        }
        CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
        Text3D(self, other, x + 4, SELF_VAR(options_z), y + 4, text, 1, 0);
        const Value base = (selected && state < 8) ? GLOBAL_VAR(color_alt2).Get() : GLOBAL_VAR(color_light).Get();
        const double amount = (i == 2 && GLOBAL_VAR(max_sector) < 9) ? 0.5 : 0;
        CALL_BUILTIN(draw_set_colour)(CALL_BUILTIN(merge_color)(base, GLOBAL_VAR(color_dark), amount));
        Text3D(self, other, x, SELF_VAR(options_z), y, text, 1, 0);
    }
    CALL_BUILTIN(draw_set_alpha)(1);
}

// State 8: the quit question and how to answer it, coming in from both sides.
void MenuDraw_QuitConfirmation(CInstance* self, CInstance* other, const Value& confirmName, const Value& backName)
{
    for (int i = 0; i < 2; ++i) {
        const Value x = (12 - SELF_VAR(options_dist)) * (i == 0 ? 8 : -8);
        const Value y = (Value(i) - 0.5) * SELF_VAR(options_dist) * 2;
        const Value text = i == 0 ? Value("Are you sure you want to quit?")
                                  : Value("Press ") + confirmName + " to quit\nPress " + backName + " to return";
        CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
        Text3D(self, other, x + 4, 0, y + 4, text, 1, 0);
        CALL_BUILTIN(draw_set_colour)(i == 0 ? GLOBAL_VAR(color_alt2).Get() : GLOBAL_VAR(color_light).Get());
        Text3D(self, other, x, 0, y, text, 1, 0);
    }
}

// State 9 and the editors: the options rows, as many as the page has labels (eight without the screen-size row),
// each with its value; the row being edited shows arrows, the closing row is dimmed and set apart.
void MenuDraw_OptionsRows(CInstance* self, CInstance* other, const Value& H, const Value& state)
{
    const Value labels = SELF_VAR(item2);
    const int rows = labels.Length();
    for (int i = 0; i < rows; ++i) {
        Value x = (12 - SELF_VAR(options_dist)) * (i % 2 == 0 ? 8 : -8);
        Value y = (Value(i) - 4) * SELF_VAR(options_dist) - 2 + H / 8;
        Value text = labels.At(i);
        const bool closing = i == rows - 1;
        static const int kArrowState[] = {11, 12, 13, 10, -1, 14, 15, 16};
        if (!closing) {
            text += RowValue(self, other, i);
            if (i != 4 && state == kArrowState[i] && SELF_VAR(option) == i) text = Value(" < ") + text + " >";
        } else {
            y += 4;
        }
        if (SELF_VAR(option) == i) Jitter(self, other, x, y);
        CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
        Text3D(self, other, x + 4, 0, y + 4, text, 1, 0);
        if (SELF_VAR(option) == i)
            CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt2));
        else
            CALL_BUILTIN(draw_set_colour)(
                CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_alt), closing ? 0.5 : 0));
        Text3D(self, other, x, 0, y, text, 1, 0);
    }
}

} // namespace

// Draw: the backdrop (ticker, point cloud, corner wedges), then what the current state shows over it.
void qil_Object_obj_menu_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_menu_Draw_0");
    const Value W = SELF_VAR(room_width), H = SELF_VAR(room_height);
    const Value state = SELF_VAR(state);

    CALL_BUILTIN(draw_set_halign)(1);
    CALL_BUILTIN(draw_set_valign)(1);
    // The point cloud's turn, read from the running clock before the ticker is drawn.
    const Value theta = SELF_VAR(current_time) / 1000 * 360 / 8;
    MenuDraw_TitleTicker(self, other, W, H);
    MenuDraw_PointCloud(self, other, W, H, theta);
    ScreenPages_DrawCornerWedges(self, other, W, H);

    if (state == 1 || state == 2) MenuDraw_IntroCaption(self, other, W, H);
    if (state > 2) {
        const Value confirmName = CALL_SCRIPT(input_action_get_name)(5, true),
                    backName = CALL_SCRIPT(input_action_get_name)(6, true);
        MenuDraw_Prompts(self, other, W, H, confirmName, backName);
        MenuDraw_Title(self, other, H, state);
        if (state > 3) MenuDraw_EntryWheel(self, other, H, state);
        if (state == 8) MenuDraw_QuitConfirmation(self, other, confirmName, backName);
        if (state > 8) MenuDraw_OptionsRows(self, other, H, state);
    }

    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(16777215);
    CALL_BUILTIN(draw_set_valign)(0);
}
