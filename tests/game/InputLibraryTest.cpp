// The input-action library on the running game: registration and settings, the per-step update from the keyboard,
// gamepad and mouse (driven through the input layer one step at a time), the queries, links and rebinding, names,
// and recording and playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "input/Gamepad.h"
#include "input/InputState.h"
#include "library/DsBuiltins.h"
#include "platform/gamepad/FakeGamepad.h"
#include "platform/window/HeadlessWindow.h"
#include "render/WindowOperations.h"
#include "room/InstanceVariables.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;
using librarytest::ErrorOf;
using librarytest::Fn;

namespace {

constexpr int32_t kLeft = 37, kRight = 39, kUp = 38, kDown = 40, kSpace = 32, kEscape = 27, kReturn = 13;
constexpr uint16_t kPadLeft = 0x0004, kPadA = 0x1000;

int g_callbacks = 0;
RValue* CountCallback(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    ++g_callbacks;
    return result;
}

class InputLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_callbacks = 0;
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        other = self;
        SetFocus(true);
        // The input layer's first merge starts from its frame copy: make it before any key goes down.
        IO_Update();
    }
    void TearDown() override
    {
        for (int32_t key : held)
            IO_OnKeyUp(key);
        IO_Update();
    }

    Value Run(CompiledScriptRoutine f, std::initializer_list<Value> args = {}) { return Call(f, self, args); }

    // Two players, the way the game registers its actions: 13 for player 0 and 8 for player 1.
    void StartGameLike()
    {
        Run(qil_Script_input_system_init, {2});
        const int32_t keys[13] = {kLeft, kRight, kUp, kDown, kSpace, kEscape, kReturn, 65, 66, 67, 68, 69, 70};
        for (int32_t a = 0; a < 13; ++a)
            Run(qil_Script_input_action_add, {0, a, keys[a], a == 0 ? Value(32783) : Value(), a == 4 ? Value(1) : Value()});
        for (int32_t a = 0; a < 8; ++a)
            Run(qil_Script_input_action_add, {1, a, 71 + a});
        Run(qil_Script_input_system_start);
    }
    // One step: the input layer's merge (keyboard, mouse, gamepads) and the library's update.
    void Step()
    {
        IO_Update();
        Run(qil_Script_input_system_update);
    }
    void Down(int32_t key)
    {
        IO_OnKeyDown(key, false);
        held.push_back(key);
    }
    void Up(int32_t key) { IO_OnKeyUp(key); }
    double CellOf(int32_t player, int32_t column, int32_t row)
    {
        Value grid = GLOBAL_VAR(__input_state).Get().At(player);
        Value out;
        DsGrid_Get(out.ptr(), grid.I32(), column, row);
        return out.Real();
    }
    // A recording's entries, read back through a queue.
    std::vector<std::string> Entries(const Value& text)
    {
        Value q = CALL_BUILTIN(ds_queue_create)();
        CALL_BUILTIN(ds_queue_read)(q, text);
        std::vector<std::string> entries;
        while (!CALL_BUILTIN(ds_queue_empty)(q).Bool())
            entries.push_back(CALL_BUILTIN(ds_queue_dequeue)(q).Text());
        CALL_BUILTIN(ds_queue_destroy)(q);
        return entries;
    }
    void SetFocus(bool focus)
    {
        auto* w = dynamic_cast<platform::window::HeadlessWindow*>(Window_Platform());
        ASSERT_NE(w, nullptr);
        platform::window::Event e;
        e.type = focus ? platform::window::EventType::FocusGained : platform::window::EventType::FocusLost;
        w->PushEvent(e);
        platform::window::Event out;
        while (w->PollEvent(&out)) {
        }
    }
    // Gamepad slot 0: the back end's state, and the slot's record given the same values the way the XInput poll
    // gives them (whether or not the game's options let the poll run).
    void Pad(uint16_t buttons, int16_t lx = 0)
    {
        auto& pad = d.Pads().pads[0];
        pad.connected = true;
        pad.state.buttons = buttons;
        pad.state.thumbLX = lx;
        CGamepad* record = Gamepad_Get(0);
        ASSERT_NE(record, nullptr);
        if (!record->Connected()) record->SetConnected(true);
        float values[16];
        for (int32_t j = 0; j < 16; ++j)
            values[j] = (buttons & (1u << j)) ? 1.0f : 0.0f;
        values[10] = values[11] = 0.0f;
        const float axes[4] = {lx / 32768.0f, 0.0f, 0.0f, 0.0f};
        record->Update(values, axes);
    }

    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<int32_t> held;
};

TEST_F(InputLibrary, InitGivesTheDefaultsAndRegistrationsSizeTheGrids)
{
    Run(qil_Script_input_system_init);
    EXPECT_EQ(Run(qil_Script_input_system_get_player_count).Real(), 1);
    StartGameLike();
    EXPECT_EQ(Run(qil_Script_input_system_get_analog_threshold).Real(), 0.5);
    EXPECT_EQ(Run(qil_Script_input_system_get_double_press_delay).Real(), 15);
    EXPECT_EQ(Run(qil_Script_input_system_get_long_press_threshold).Real(), 25);
    EXPECT_EQ(Run(qil_Script_input_system_get_tick_speed).Real(), 1);
    Value block = Run(qil_Script_input_system_get_block_mouse_input_when_unfocused);
    EXPECT_EQ(block.Kind(), static_cast<uint32_t>(KIND_BOOL));
    EXPECT_TRUE(block.Bool());
    EXPECT_EQ(Run(qil_Script_input_system_get_axis_deadzone).Real(), 0.0625);
    for (int32_t p = 0; p < 2; ++p) {
        int32_t grid = GLOBAL_VAR(__input_state).Get().At(p).I32();
        EXPECT_EQ(CALL_BUILTIN(ds_grid_width)(grid).Real(), 8) << p;
        EXPECT_EQ(CALL_BUILTIN(ds_grid_height)(grid).Real(), 13) << p;
        EXPECT_EQ(GLOBAL_VAR(__last_pressed).Get().At(p).Real(), -1);
    }
    Run(qil_Script_input_system_set_axis_deadzone, {0.1});
    EXPECT_EQ(Run(qil_Script_input_system_get_axis_deadzone).Real(), 0.10000000149011612);

    // A second registration of an action keeps the first record and adds a row; for player 1 it changes nothing.
    Run(qil_Script_input_action_add, {0, 0, 99});
    Run(qil_Script_input_action_add, {1, 0, 99});
    EXPECT_EQ(GLOBAL_VAR(__action_size).Get().Real(), 14);
    EXPECT_EQ(Run(qil_Script_input_action_get_keyboard_key, {0}).Real(), kLeft);
    EXPECT_EQ(Run(qil_Script_input_action_get_keyboard_key, {0, 1}).Real(), 71);
    // Only the player and the action: nothing bound.
    Run(qil_Script_input_action_add, {0, 20});
    for (CompiledScriptRoutine getter : {qil_Script_input_action_get_keyboard_key,
                                         qil_Script_input_action_get_gamepad_button,
                                         qil_Script_input_action_get_mouse_button})
        EXPECT_EQ(Run(getter, {20}).Real(), -2);
    // A player without an action map.
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_action_add, {2, 0, 1}); }),
              "index out of bounds request 2 maximum size is 2");
}

TEST_F(InputLibrary, AKeyHeldForFourStepsFillsTheColumns)
{
    StartGameLike();
    Down(kSpace); // action 4
    std::vector<double> pressed, heldCol, hold;
    for (int i = 0; i < 4; ++i) {
        Step();
        pressed.push_back(CellOf(0, 0, 4));
        heldCol.push_back(CellOf(0, 1, 4));
        hold.push_back(CellOf(0, 6, 4));
    }
    EXPECT_EQ(pressed, (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(heldCol, (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(hold, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), 4);
    Up(kSpace);
    Step();
    EXPECT_EQ(CellOf(0, 2, 4), 1);
    EXPECT_EQ(CellOf(0, 1, 4), 0);
    EXPECT_EQ(CellOf(0, 6, 4), 0);
    // Queries read the same cells, whatever the player argument looks like.
    Down(kSpace);
    Step();
    for (Value v : {Run(qil_Script_input_check, {4}), Run(qil_Script_input_check, {4, 0}),
                    Run(qil_Script_input_check, {4, Value()}), Run(qil_Script_input_check, {4.9})})
        EXPECT_EQ(v.Real(), 1);
    EXPECT_EQ(Run(qil_Script_input_check_pressed, {4}).Real(), 1);
    EXPECT_EQ(Run(qil_Script_input_check_hold_time, {4}).Real(), 1);
    EXPECT_TRUE(Run(qil_Script_input_check, {13}).IsUndefined());
    Value longPress = Run(qil_Script_input_check_long, {13});
    EXPECT_EQ(longPress.Kind(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(longPress.Real(), 0);
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_check, {4, 5}); }), "array_get :: Index [5] out of range [2]");
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_check, {Value()}); }), "REAL argument is undefined");
}

TEST_F(InputLibrary, LongPressesCountFromTheThreshold)
{
    StartGameLike();
    Down(kSpace);
    for (int i = 0; i < 24; ++i)
        Step();
    EXPECT_EQ(Run(qil_Script_input_check_long, {4}).Real(), 0);
    Step();
    EXPECT_EQ(Run(qil_Script_input_check_long, {4}).Real(), 1);
    Run(qil_Script_input_system_set_long_press_threshold, {25.000005 + 1});
    EXPECT_EQ(Run(qil_Script_input_check_long, {4}).Real(), 0);
    Run(qil_Script_input_system_set_long_press_threshold, {25.000005});
    EXPECT_EQ(Run(qil_Script_input_check_long, {4}).Real(), 1);
    Up(kSpace);
    Step();
    EXPECT_EQ(Run(qil_Script_input_check_long, {4}).Real(), 0);
}

TEST_F(InputLibrary, DoublePressesWithinTheWindow)
{
    struct Case
    {
        int32_t secondPress;
        bool isDouble;
    };
    for (Case c : {Case{4, true}, Case{16, true}, Case{17, false}}) {
        StartGameLike();
        std::vector<double> col3;
        for (int32_t step = 0; step <= c.secondPress + 1; ++step) {
            if (step == 0 || step == c.secondPress) Down(kSpace);
            if (step == 2 || step == c.secondPress + 1) Up(kSpace);
            Step();
            col3.push_back(CellOf(0, 3, 4));
            if (step == c.secondPress) {
                EXPECT_EQ(CellOf(0, 4, 4), c.isDouble ? 1 : 0) << c.secondPress;
            }
            if (step == c.secondPress + 1) {
                EXPECT_EQ(CellOf(0, 5, 4), c.isDouble ? 1 : 0) << c.secondPress;
            }
        }
        for (int32_t step = 0; step < static_cast<int32_t>(col3.size()); ++step)
            EXPECT_EQ(col3[step], step == c.secondPress && c.isDouble ? 1 : 0) << c.secondPress << " step " << step;
    }
}

TEST_F(InputLibrary, LinksAddTheSourceIntoTheTarget)
{
    StartGameLike();
    Run(qil_Script_input_action_link, {0, 9});
    Run(qil_Script_input_action_link, {2, 9});
    Run(qil_Script_input_action_link, {11, 9});
    Down(kLeft);
    std::vector<double> pressed9, held9, hold0, hold9;
    for (int i = 0; i < 3; ++i) {
        Step();
        pressed9.push_back(CellOf(0, 0, 9));
        held9.push_back(CellOf(0, 1, 9));
        hold0.push_back(CellOf(0, 6, 0));
        hold9.push_back(CellOf(0, 6, 9));
    }
    EXPECT_EQ(pressed9, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(held9, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(hold0, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(hold9, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(CellOf(0, 0, 0), 0);
    EXPECT_EQ(CellOf(0, 1, 0), 1);
    Down(kUp);
    Step();
    EXPECT_EQ(Run(qil_Script_input_check, {9}).Real(), 2);
    // Linking a source again replaces its target.
    Run(qil_Script_input_action_link, {0, 10});
    Step();
    EXPECT_EQ(Run(qil_Script_input_check, {9}).Real(), 1);
    EXPECT_EQ(Run(qil_Script_input_check, {10}).Real(), 1);
}

TEST_F(InputLibrary, RemapReplacesTheRecordAndGettersReadIt)
{
    StartGameLike();
    Value before = CALL_BUILTIN(ds_map_find_value)(GLOBAL_VAR(__action_map).Get().At(0), 3);
    Run(qil_Script_input_action_remap, {0, 3, kSpace, 32770});
    Run(qil_Script_input_action_remap, {0, 3, kReturn});
    EXPECT_EQ(Run(qil_Script_input_action_get_keyboard_key, {3}).Real(), kReturn);
    EXPECT_EQ(Run(qil_Script_input_action_get_gamepad_button, {3}).Real(), -2);
    EXPECT_EQ(before.Get(VAR_NAME(kk)).Real(), kDown);
    Down(kReturn);
    Step();
    EXPECT_EQ(Run(qil_Script_input_check_pressed, {3}).Real(), 1);
    EXPECT_EQ(Run(qil_Script_input_action_get_keyboard_key, {50}).Real(), -1);
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_action_get_gamepad_button, {50}); }), "I32 argument is undefined");
}

TEST_F(InputLibrary, GamepadButtonsAndSticksCrossTheThreshold)
{
    StartGameLike();
    Run(qil_Script_input_system_set_axis_deadzone, {0});
    Run(qil_Script_input_action_remap, {0, 1, -2, 101});
    Run(qil_Script_input_action_remap, {0, 2, -2, 108});
    Pad(0, 16384); // exactly 0.5
    Step();
    EXPECT_EQ(CellOf(0, 1, 1), 0);
    EXPECT_EQ(CellOf(0, 1, 2), 0);
    Pad(0, 16712); // 0.51
    Step();
    EXPECT_EQ(CellOf(0, 0, 1), 1);
    EXPECT_EQ(CellOf(0, 1, 1), 1);
    EXPECT_EQ(CellOf(0, 0, 2), 1); // any gamepad input
    EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 1);
    Pad(0, 0);
    Step();
    EXPECT_EQ(CellOf(0, 2, 1), 1);
    EXPECT_EQ(CellOf(0, 2, 2), 1);
    // The d-pad button of action 0; the key of the same action pressed while the button is down.
    Down(kLeft);
    Step();
    EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 0);
    EXPECT_EQ(CellOf(0, 0, 0), 1);
    Pad(kPadLeft);
    Step();
    EXPECT_EQ(CellOf(0, 0, 0), 1); // the gamepad side reports its own press
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), 0);
    Pad(kPadA);
    Step();
    EXPECT_EQ(CellOf(0, 0, 2), 0); // still held through another button
    EXPECT_EQ(CellOf(0, 1, 2), 1);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), 0); // any input never becomes the last pressed
}

// Actions added by a remap change the order in which the update visits a player's actions; each action's gamepad
// state of the previous step still belongs to that action, so a held button reports no new press or release.
TEST_F(InputLibrary, AddingActionsKeepsEachActionsGamepadHistory)
{
    Run(qil_Script_input_system_init, {1});
    Run(qil_Script_input_action_add, {0, 0});
    Run(qil_Script_input_action_add, {0, 1, -2, 32769});
    Run(qil_Script_input_action_add, {0, 2});
    for (int i = 0; i < 5; ++i)
        Run(qil_Script_input_action_add, {0, 0}); // rows for the actions the remaps add
    Run(qil_Script_input_system_start);
    Pad(kPadA);
    Step();
    EXPECT_EQ(CellOf(0, 0, 1), 1);
    Step();
    for (int32_t a = 3; a < 8; ++a)
        Run(qil_Script_input_action_remap, {0, a, -2, 32769});
    Step();
    EXPECT_EQ(CellOf(0, 0, 1), 0);
    EXPECT_EQ(CellOf(0, 1, 1), 1);
    for (int32_t a = 0; a < 8; ++a)
        EXPECT_EQ(CellOf(0, 2, a), 0) << a;
    for (int32_t a = 3; a < 8; ++a)
        EXPECT_EQ(CellOf(0, 0, a), 1) << a; // the new actions see the held button go down once
    Step();
    for (int32_t a = 0; a < 8; ++a)
        EXPECT_EQ(CellOf(0, 0, a), 0) << a;
}

TEST_F(InputLibrary, ClearsAndPlayerCountKeepWhatTheyShould)
{
    StartGameLike();
    Down(kSpace);
    Down(71); // player 1's action 0
    Step();
    Step();
    // The partial clear keeps the hold times; the full clear drops them and the last pressed actions.
    Run(qil_Script___input_system_clear, {1});
    EXPECT_EQ(CellOf(0, 1, 4), 0);
    EXPECT_EQ(CellOf(0, 6, 4), 2);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), 4);
    Run(qil_Script___input_system_clear);
    EXPECT_EQ(CellOf(0, 6, 4), 0);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), -1);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed, {1}).Real(), -1);
    Step();
    // One player from here: player 1's grid stays as the last update left it.
    Run(qil_Script_input_system_set_player_count, {1});
    EXPECT_EQ(CellOf(0, 6, 4), 0);
    EXPECT_EQ(Run(qil_Script_input_check, {0, 1}).Real(), 1);
    Step();
    Step();
    EXPECT_EQ(Run(qil_Script_input_check, {0, 1}).Real(), 1);
    EXPECT_EQ(Run(qil_Script_input_check_hold_time, {0, 1}).Real(), 1);
    EXPECT_EQ(Run(qil_Script_input_check_hold_time, {4}).Real(), 2);
}

TEST_F(InputLibrary, HalfTickRecordingsWriteTwoDecimals)
{
    StartGameLike();
    Run(qil_Script_input_system_set_tick_speed, {0.5});
    Run(qil_Script_input_recording_start);
    Down(kSpace);
    for (int i = 0; i < 4; ++i)
        Step();
    Value text = Run(qil_Script_input_recording_stop);
    std::vector<std::string> entries = Entries(text);
    EXPECT_EQ(entries, (std::vector<std::string>{"0|P|4", "0.50|H|4", "1|H|4", "1.50|H|4", "2|"}));
    // Played back with the same tick speed, every entry matches its frame.
    Up(kSpace);
    Run(qil_Script_input_recording_play, {text, Fn(&CountCallback)});
    std::vector<double> heldCol;
    for (int i = 0; i < 6; ++i) {
        Step();
        heldCol.push_back(CellOf(0, 1, 4));
    }
    EXPECT_EQ(heldCol, (std::vector<double>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(g_callbacks, 1);
}

TEST_F(InputLibrary, MouseButtonsAreBlockedAcrossAFocusLoss)
{
    StartGameLike();
    Run(qil_Script_input_action_remap, {0, 5, -2, -2, 1});
    Step();
    SetFocus(false);
    Step(); // the update finds the window unfocused
    IO_OnMouseButtonDown(1, 5, 5);
    Step();
    EXPECT_EQ(CellOf(0, 0, 5), 0);
    EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 0); // the press still names the kind of input
    SetFocus(true);
    Step(); // focused, but the button is held: still blocked
    EXPECT_EQ(CellOf(0, 1, 5), 0);
    IO_OnMouseButtonUp(1, 5, 5);
    Step(); // neither the release counts; the block ends with this update
    EXPECT_EQ(CellOf(0, 2, 5), 0);
    IO_OnMouseButtonDown(1, 5, 5);
    Step();
    EXPECT_EQ(CellOf(0, 0, 5), 1);
    IO_OnMouseButtonUp(1, 5, 5);
    Step();
    EXPECT_EQ(CellOf(0, 2, 5), 1);
    // Turning the setting on again lifts a block at once.
    SetFocus(false);
    Step();
    EXPECT_TRUE(GLOBAL_VAR(__mouse_input_blocked).Get().Bool());
    Run(qil_Script_input_system_set_block_mouse_input_when_unfocused, {true});
    EXPECT_FALSE(GLOBAL_VAR(__mouse_input_blocked).Get().Bool());
    SetFocus(true);
}

TEST_F(InputLibrary, NamesOfKeysButtonsAndActions)
{
    struct Row
    {
        CompiledScriptRoutine f;
        Value code;
        const char* name;
    };
    const Row rows[] = {
        {qil_Script_keyboard_get_key_name, 32, "SPACE"},  {qil_Script_keyboard_get_key_name, 27, "ESCAPE"},
        {qil_Script_keyboard_get_key_name, 13, "ENTER"},  {qil_Script_keyboard_get_key_name, 37, "LEFT"},
        {qil_Script_keyboard_get_key_name, 65, "A"},      {qil_Script_keyboard_get_key_name, 96, "NUMPAD 0"},
        {qil_Script_keyboard_get_key_name, 112, "p"},     {qil_Script_keyboard_get_key_name, 1, "ANY KEY"},
        {qil_Script_keyboard_get_key_name, 0, ""},        {qil_Script_keyboard_get_key_name, -2, ""},
        {qil_Script_keyboard_get_key_name, 160, ""},      {qil_Script_keyboard_get_key_name, Value(), ""},
        {qil_Script_gamepad_get_button_name, 32775, "LT"}, {qil_Script_gamepad_get_button_name, 32774, "R"},
        {qil_Script_gamepad_get_button_name, 103, "LEFT STICK DOWN"},
        {qil_Script_gamepad_get_button_name, 108, "ANY"}, {qil_Script_gamepad_get_button_name, 32786, "A"},
        {qil_Script_gamepad_get_button_name, 32780, ""},  {qil_Script_gamepad_get_button_name, 32783, "D-PAD LEFT"},
        {qil_Script_mouse_get_button_name, 0, "NO"},      {qil_Script_mouse_get_button_name, -1, "ANY"},
        {qil_Script_mouse_get_button_name, 2, "RIGHT"},   {qil_Script_mouse_get_button_name, 4, ""},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(Run(r.f, {r.code}).Text(), r.name) << r.code.Real();

    StartGameLike();
    Run(qil_Script_input_action_remap, {0, 4, kSpace, 32769});
    Run(qil_Script_input_action_remap, {0, 5, kEscape});
    struct Decorated
    {
        int64_t type;
        int32_t action;
        const char* name;
    };
    for (Decorated c : {Decorated{0, 4, "<SPACE>"}, Decorated{1, 4, "(A)"}, Decorated{2, 4, "SPACE"},
                        Decorated{1, 5, "(ESCAPE)"}}) {
        GLOBAL_VAR(__input_type) = Value::Int64(c.type);
        EXPECT_STREQ(Run(qil_Script_input_action_get_name, {c.action, true}).Text(), c.name) << c.type;
    }
    GLOBAL_VAR(__input_type) = Value::Int64(1);
    EXPECT_STREQ(Run(qil_Script_input_action_get_name, {4}).Text(), "A");
    EXPECT_STREQ(Run(qil_Script_input_action_get_name, {40, true}).Text(), "");
    EXPECT_STREQ(Run(qil_Script_input_action_get_name, {7, false, 1}).Text(), "N");
}

TEST_F(InputLibrary, GamepadEventsSwitchTheKindOfInput)
{
    StartGameLike();
    int32_t map = CALL_BUILTIN(ds_map_create)().I32();
    auto event = [&](const char* type) {
        CALL_BUILTIN(ds_map_replace)(map, "event_type", type);
        InstanceVariables_SetAsyncLoad(map);
        std::string error = ErrorOf([&] { Run(qil_Script_input_system_async); });
        InstanceVariables_SetAsyncLoad(-1);
        EXPECT_EQ(error, "") << type;
    };
    event("gamepad discovered");
    EXPECT_EQ(Run(qil_Script_input_get_type, {7}).I64(), 1);
    event("gamepad lost");
    EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 0);
    event("something else");
    EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 0);
    // Outside an asynchronous event async_load names no map.
    std::string error = ErrorOf([&] { Run(qil_Script_input_system_async); });
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    // While a player is played back the events change nothing.
    Run(qil_Script_input_recording_play, {"", -1, 1});
    event("gamepad discovered");
    EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 0);
    CALL_BUILTIN(ds_map_destroy)(map);
}

TEST_F(InputLibrary, TheMouseIsInTheWindowFromItsTopLeftEdge)
{
    auto* w = dynamic_cast<platform::window::HeadlessWindow*>(Window_Platform());
    ASSERT_NE(w, nullptr);
    w->SetPosition(100, 50);
    int32_t width = CALL_BUILTIN(window_get_width)().I32(), height = CALL_BUILTIN(window_get_height)().I32();
    int32_t wx = CALL_BUILTIN(window_get_x)().I32(), wy = CALL_BUILTIN(window_get_y)().I32();
    ASSERT_GT(width, 0);
    struct Case
    {
        int32_t x, y;
        double inside;
    };
    for (Case c : {Case{wx, wy, 1}, Case{wx + width - 1, wy + height - 1, 1}, Case{wx - 1, wy, 0},
                   Case{wx, wy - 1, 0}, Case{wx + width, wy, 0}, Case{wx, wy + height, 0}}) {
        w->SetCursorScreenPos(c.x, c.y);
        Value v = Run(qil_Script_mouse_in_window);
        EXPECT_EQ(v.Kind(), static_cast<uint32_t>(KIND_REAL));
        EXPECT_EQ(v.Real(), c.inside) << c.x << "," << c.y;
    }
}

TEST_F(InputLibrary, RecordingAndPlaybackReproduceTheGrid)
{
    StartGameLike();
    EXPECT_STREQ(Run(qil_Script_input_recording_stop).Text(), "");
    Run(qil_Script_input_recording_start);
    EXPECT_EQ(Run(qil_Script_input_is_recording).Real(), 1);
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_recording_start); }),
              "You can't record inputs for the same player twice at once.");
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_recording_play, {"x"}); }),
              "You can't play an input recording while also recording another one.");
    // Keys for four steps, with the left stick off-centre all along (action 0 is bound to a d-pad button).
    Pad(0, 12000);
    std::vector<std::vector<double>> live;
    auto grab = [&] {
        std::vector<double> g;
        for (int32_t row = 0; row < 13; ++row)
            for (int32_t c : {0, 1, 2, 6})
                g.push_back(CellOf(0, c, row));
        live.push_back(g);
    };
    Down(kLeft);
    Step();
    grab();
    Down(kSpace);
    Step();
    grab();
    Up(kLeft);
    Step();
    grab();
    Up(kSpace);
    Step();
    grab();
    Value text = Run(qil_Script_input_recording_stop);
    EXPECT_EQ(Run(qil_Script_input_is_recording).Real(), 0);
    ASSERT_TRUE(text.IsString());

    std::vector<std::string> entries = Entries(text);
    // Within a step the entries follow the action map's order; the steps follow each other.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"0|P|0", "1|H|0", "1|P|4", "2|H|4", "2|R|0", "3|R|4", "4|"}));

    Pad(0, 0);
    Run(qil_Script_input_recording_play, {text, Fn(&CountCallback)});
    EXPECT_EQ(Run(qil_Script_input_is_playing).Real(), 1);
    std::vector<std::vector<double>> played;
    for (int i = 0; i < 4; ++i) {
        Step();
        std::vector<double> g;
        for (int32_t row = 0; row < 13; ++row)
            for (int32_t c : {0, 1, 2, 6})
                g.push_back(CellOf(0, c, row));
        played.push_back(g);
        EXPECT_EQ(Run(qil_Script_input_get_type).I64(), 2);
    }
    EXPECT_EQ(played, live);
    EXPECT_EQ(g_callbacks, 0);
    Step(); // the end entry, then the end of the playback at the next action
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(Run(qil_Script_input_is_playing).Real(), 0);
    Step();
    EXPECT_EQ(g_callbacks, 1);
}

TEST_F(InputLibrary, AnEmptyRecordingPlaysBackAtRest)
{
    StartGameLike();
    Run(qil_Script_input_recording_start);
    Value text = Run(qil_Script_input_recording_stop);
    EXPECT_EQ(Entries(text), (std::vector<std::string>{"0|"}));
    Run(qil_Script_input_recording_play, {text, Fn(&CountCallback)});
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_recording_play, {text}); }),
              "You can't play 2 input recordings of the same player at once.");
    EXPECT_EQ(ErrorOf([&] { Run(qil_Script_input_recording_start); }),
              "You can't record inputs while also playing an input recording of the same player.");
    Down(kLeft);
    Step();
    EXPECT_EQ(g_callbacks, 1); // consumed at the first action, ended at the second
    EXPECT_EQ(Run(qil_Script_input_is_playing).Real(), 0);
}

// A binding to a stick axis reads the stick's position into the analogue column; a recording writes that position
// in place of the flags, and its playback gives the position back.
TEST_F(InputLibrary, StickAxisPositionsSurviveARecording)
{
    StartGameLike();
    Run(qil_Script_input_system_set_axis_deadzone, {0});
    Run(qil_Script_input_action_remap, {0, 9, -2, 32785}); // the left stick's horizontal axis
    Run(qil_Script_input_recording_start);
    const int16_t positions[] = {16384, -8192, 0};
    std::vector<double> live;
    for (int16_t x : positions) {
        Pad(0, x);
        Step();
        live.push_back(CellOf(0, 7, 9));
    }
    EXPECT_EQ(live, (std::vector<double>{0.5, -0.25, 0}));
    EXPECT_EQ(Run(qil_Script_input_check_analogue, {9}).Real(), 0);
    Value text = Run(qil_Script_input_recording_stop);
    std::vector<std::string> entries = Entries(text);
    EXPECT_EQ(entries, (std::vector<std::string>{"0|0.5000000000000000|9", "1|-0.2500000000000000|9", "3|"}));

    Run(qil_Script_input_recording_play, {text});
    std::vector<double> played;
    for (int i = 0; i < 3; ++i) {
        Step();
        played.push_back(CellOf(0, 7, 9));
        EXPECT_EQ(CellOf(0, 1, 9), 0) << i; // a position is no press
    }
    EXPECT_EQ(played, live);
}

// Presses through an "any key" or "any mouse button" binding fill their action's cells but never become the last
// pressed action; a press of a bound key in the same step does.
TEST_F(InputLibrary, AnyKeyAndAnyButtonPressesAreNotTheLastPressed)
{
    Run(qil_Script_input_system_init, {1});
    Run(qil_Script_input_action_add, {0, 0, 1});          // any key
    Run(qil_Script_input_action_add, {0, 1, -2, -2, -1}); // any mouse button
    Run(qil_Script_input_action_add, {0, 2, kSpace});
    Run(qil_Script_input_system_start);
    Down(65);
    Step();
    EXPECT_EQ(CellOf(0, 0, 0), 1);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), -1);
    IO_OnMouseButtonDown(1, 5, 5);
    Step();
    IO_OnMouseButtonUp(1, 5, 5);
    EXPECT_EQ(CellOf(0, 0, 1), 1);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), -1);
    Down(kSpace);
    Step();
    EXPECT_EQ(CellOf(0, 0, 0), 1);
    EXPECT_EQ(CellOf(0, 0, 2), 1);
    EXPECT_EQ(Run(qil_Script_input_get_last_pressed).Real(), 2);
}

TEST_F(InputLibrary, TheFileBodyPublishesEveryFunction)
{
    for (const char* name : {"input_system_init", "input_action_add", "input_system_start", "__create_input_states",
                             "__input_system_clear", "input_system_update", "input_check", "input_check_long",
                             "input_action_link", "input_action_get_name", "input_recording_play", "mouse_in_window"})
        EXPECT_TRUE(d.Global(name).IsMethod()) << name;
}

} // namespace
