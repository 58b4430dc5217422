// The input-action library: numbered actions per player, each bound to a keyboard key, a gamepad input and a
// mouse button. Once per step input_system_update evaluates every binding into one grid of states per player
// (8 columns, one row per action); the queries read that grid. The library also links and rebinds actions,
// names keys and buttons for display, and records and plays back a player's inputs.
//
// Grid columns: 0 pressed, 1 held, 2 released, 3 double pressed, 4 double held, 5 double released, 6 hold time,
// 7 analogue value. Gamepad codes 100 to 107 are stick directions (left stick left, right, up, down, then the same
// for the right stick) and 108 is any gamepad input.
#include "GameFunctions.h"
#include "GameScript.h"

#include "core/RunTimeError.h"
#include "library/ArrayFunctions.h"
#include "library/DsBuiltins.h"

using game::Value;

namespace {

constexpr int32_t kColumns = 8;
constexpr double kNoBinding = -2;
constexpr double kAxisLH = 32785, kAxisLV = 32786, kAxisRH = 32787, kAxisRV = 32788;

// ---- arrays of the library's globals ---------------------------------------------------------------------------

// Element p of a per-player global (the bounds-tested read).
Value Elem(const game::Ref& global, const Value& p)
{
    return global[p].Get();
}

// Element j of element p of a per-player array of arrays.
Value Elem2(const game::Ref& global, const Value& p, const Value& j)
{
    return global[p].Get().At(j.I32());
}

// Writes element j of element p; either array comes into being or grows with the write.
void SetElem2(const game::Ref& global, const Value& p, const Value& j, const Value& v)
{
    Value outer = global.Get();
    int32_t pi = p.I32();
    Value inner = (outer.IsArray() && pi >= 0 && pi < outer.Length()) ? outer.At(pi) : Value();
    inner.SetAt(j.I32(), v);
    global[p] = inner;
}

// The plain array read (undefined for a value that is no array; an index out of range is an error).
Value ArrayGet(const Value& array, const Value& index)
{
    Value out;
    Value source(array);
    Array_Get(out.ptr(), source.ptr(), index.I32(), false);
    return out;
}

// The grid of a player, as the queries find it.
int32_t GridOf(const Value& player)
{
    return ArrayGet(GLOBAL_VAR(__input_state).Get(), Value(player.I32())).I32();
}

Value Cell(int32_t grid, int32_t column, int32_t row)
{
    Value out;
    DsGrid_Get(out.ptr(), grid, column, row);
    return out;
}

void SetCell(int32_t grid, int32_t column, int32_t row, const Value& v)
{
    DsGrid_Set(grid, column, row, v.ptr());
}

Value Truth(bool b)
{
    return Value(b ? 1 : 0);
}

// A parameter's default: an omitted or undefined argument takes it.
Value Or(const Value& argument, const Value& fallback)
{
    return argument == Value() ? fallback : argument;
}

// ---- the update's pieces ---------------------------------------------------------------------------------------

// The gamepad state of a binding's gamepad code for player p's pad: 1 for a stick direction or button past the
// threshold, 2 for any gamepad input, else 0.
Value GamepadState(CInstance* self, CInstance* other, const Value& p, const Value& gb)
{
    Value threshold = GLOBAL_VAR(__analog_threshold).Get();
    auto axis = [&](double code) { return CALL_BUILTIN(gamepad_axis_value)(p, code); };
    if (gb == Value(100)) return Truth(axis(kAxisLH) < -threshold);
    if (gb == Value(101)) return Truth(axis(kAxisLH) > threshold);
    if (gb == Value(102)) return Truth(axis(kAxisLV) < -threshold);
    if (gb == Value(103)) return Truth(axis(kAxisLV) > threshold);
    if (gb == Value(104)) return Truth(axis(kAxisRH) < -threshold);
    if (gb == Value(105)) return Truth(axis(kAxisRH) > threshold);
    if (gb == Value(106)) return Truth(axis(kAxisRV) < -threshold);
    if (gb == Value(107)) return Truth(axis(kAxisRV) > threshold);
    if (gb == Value(108)) {
        Value state = 0;
        for (int32_t c = 32769; c < 32788; ++c) {
            if (CALL_BUILTIN(gamepad_button_value)(p, c) > threshold)
                state = 2;
            else if (axis(c) > threshold)
                state = 2;
            else if (axis(c) < -threshold)
                state = 2;
        }
        return state;
    }
    return Truth(CALL_BUILTIN(gamepad_button_value)(p, gb) > threshold);
}

// The step values of one action.
struct StepValues
{
    Value pressed = 0, held = 0, released = 0, analogue = 0;
};

// Playback: the entry at the head of the player's queue sets the action's step values when it belongs to this
// frame and action; an exhausted queue ends the playback and calls the player's callback.
void PlaybackHook(CInstance* self, CInstance* other, const Value& p, const Value& key, StepValues* step)
{
    Value queue = Elem(GLOBAL_VAR(__playing_queue), p);
    if (CALL_BUILTIN(ds_queue_empty)(queue).Bool()) {
        CALL_BUILTIN(ds_queue_destroy)(queue);
        GLOBAL_VAR(__playing_queue)[p] = -1;
        GLOBAL_VAR(__recording_frame)[p] = 0;
        Value callback = Elem(GLOBAL_VAR(__recording_callback), p);
        if (callback != Value(-1)) CALL_METHOD(callback)();
        return;
    }
    Value e = CALL_BUILTIN(ds_queue_head)(queue);
    Value last = CALL_BUILTIN(string_last_pos)("|", e);
    Value length = CALL_BUILTIN(string_length)(e);
    Value frame = Elem(GLOBAL_VAR(__recording_frame), p);
    if (last != length) {
        Value first = CALL_BUILTIN(string_pos)("|", e);
        Value entryFrame = CALL_BUILTIN(real)(CALL_BUILTIN(string_copy)(e, 1, first));
        Value state = CALL_BUILTIN(string_copy)(e, first + Value(1), (last - first) - Value(1));
        Value action = CALL_BUILTIN(real)(CALL_BUILTIN(string_copy)(e, last + Value(1), length - last));
        if (entryFrame == frame && action == key) {
            step->pressed = Truth(state == Value("P"));
            step->held = Truth(state == Value("H") || state == Value("P"));
            step->released = Truth(state == Value("R"));
            if (CALL_BUILTIN(string_digits)(state) != Value("")) {
                step->analogue = CALL_BUILTIN(real)(state);
                CALL_BUILTIN(show_debug_message)(step->analogue);
            }
            CALL_BUILTIN(ds_queue_dequeue)(queue);
        }
    } else if (CALL_BUILTIN(real)(e) == frame) {
        CALL_BUILTIN(ds_queue_dequeue)(queue);
    }
}

// Recording: one entry per action and step that is not at rest. The analogue value is written in place of the
// flags only for a binding to a stick axis, the only inputs whose analogue value means a position; a button's
// analogue cell reads the left stick, whose resting drift would otherwise replace every press of the button.
void RecordingHook(CInstance* self, CInstance* other, const Value& p, const Value& key, const Value& gb,
                   const StepValues& step)
{
    Value state = "";
    bool axisBinding = gb == Value(kAxisLH) || gb == Value(kAxisLV) || gb == Value(kAxisRH) || gb == Value(kAxisRV);
    if (axisBinding && step.analogue != Value(0))
        state = CALL_BUILTIN(string_format)(step.analogue, 1, 16);
    else if (step.pressed.Bool())
        state = "P";
    else if (step.held.Bool())
        state = "H";
    else if (step.released.Bool())
        state = "R";
    if (state != Value(""))
        CALL_BUILTIN(ds_queue_enqueue)(Elem(GLOBAL_VAR(__recording_queue), p),
                                       CALL_BUILTIN(string)(Elem(GLOBAL_VAR(__recording_frame), p)) + Value("|") +
                                           state + Value("|") + CALL_BUILTIN(string)(key));
}

// The binding record literal of input_action_add and input_action_remap.
void AssignBinding(CInstance* self, int32_t argc, RValue** args)
{
    SELF_VAR(kk) = ARG(0);
    SELF_VAR(gb) = ARG(1);
    SELF_VAR(mb) = ARG(2);
}

// A name from a table of (code, name) rows: the first row whose code equals the argument, else "".
struct NameRow
{
    double code;
    const char* name;
};

template <size_t N> Value NameOf(const NameRow (&table)[N], const Value& code)
{
    for (const NameRow& row : table)
        if (Value(row.code) == code) return Value(row.name);
    return Value("");
}

const NameRow kKeyNames[] = {
    {16, "SHIFT"},       {17, "CONTROL"},    {18, "ALT"},          {9, "TAB"},           {8, "BACKSPACE"},
    {13, "ENTER"},       {32, "SPACE"},      {27, "ESCAPE"},       {46, "DELETE"},       {45, "INSERT"},
    {35, "END"},         {36, "HOME"},       {33, "PAGE UP"},      {34, "PAGE DOWN"},    {38, "UP"},
    {40, "DOWN"},        {37, "LEFT"},       {39, "RIGHT"},        {96, "NUMPAD 0"},     {97, "NUMPAD 1"},
    {98, "NUMPAD 2"},    {99, "NUMPAD 3"},   {100, "NUMPAD 4"},    {101, "NUMPAD 5"},    {102, "NUMPAD 6"},
    {103, "NUMPAD 7"},   {104, "NUMPAD 8"},  {105, "NUMPAD 9"},    {107, "NUMPAD +"},    {109, "NUMPAD -"},
    {111, "NUMPAD /"},   {106, "NUMPAD *"},  {164, "LEFT ALT"},    {162, "LEFT CONTROL"}, {165, "RIGHT ALT"},
    {163, "RIGHT CONTROL"}, {1, "ANY KEY"},
};

const NameRow kGamepadNames[] = {
    {32769, "A"},           {32786, "A"},          {32770, "B"},          {32771, "X"},
    {32772, "Y"},           {32773, "L"},          {32775, "LT"},         {32774, "R"},
    {32776, "RT"},          {32777, "SELECT"},     {32778, "START"},      {32779, "LEFT STICK"},
    {32781, "D-PAD UP"},    {32782, "D-PAD DOWN"}, {32783, "D-PAD LEFT"}, {32784, "D-PAD RIGHT"},
    {102, "LEFT STICK UP"}, {103, "LEFT STICK DOWN"}, {100, "LEFT STICK LEFT"}, {101, "LEFT STICK RIGHT"},
    {106, "RIGHT STICK UP"}, {107, "RIGHT STICK DOWN"}, {104, "RIGHT STICK LEFT"}, {105, "RIGHT STICK RIGHT"},
    {108, "ANY"},
};

const NameRow kMouseNames[] = {{1, "LEFT"}, {3, "MIDDLE"}, {2, "RIGHT"}, {0, "NO"}, {-1, "ANY"}};

} // namespace

// ---- binding records -------------------------------------------------------------------------------------------

RValue* qil_Script____struct___0_input_action_add_qil_GlobalScript_scr_winput(CInstance* self, CInstance* other,
                                                                              RValue* result, int32_t argc,
                                                                              RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___0_input_action_add_qil_GlobalScript_scr_winput");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___0_input_action_add_qil_GlobalScript_scr_winput",
                              qil_Script____struct___0_input_action_add_qil_GlobalScript_scr_winput);
    AssignBinding(self, argc, args);
    return result;
}

RValue* qil_Script____struct___1_input_action_remap_qil_GlobalScript_scr_winput(CInstance* self, CInstance* other,
                                                                                RValue* result, int32_t argc,
                                                                                RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___1_input_action_remap_qil_GlobalScript_scr_winput");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___1_input_action_remap_qil_GlobalScript_scr_winput",
                              qil_Script____struct___1_input_action_remap_qil_GlobalScript_scr_winput);
    AssignBinding(self, argc, args);
    return result;
}

// ---- state, actions and settings -------------------------------------------------------------------------------

// input_system_init(players = 1): the settings at their defaults, one empty action map per player, every player
// idle, and each player's gamepad dead zone at 0.0625.
RValue* qil_Script_input_system_init(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_init");
    Value players = Or(ARG(0), 1);
    GLOBAL_VAR(__last_pressed) = 0;
    GLOBAL_VAR(__input_type) = 0;
    GLOBAL_VAR(__analog_threshold) = 0.5;
    GLOBAL_VAR(__double_press_delay) = 15;
    GLOBAL_VAR(__long_press_threshold) = 25;
    GLOBAL_VAR(__tick_speed) = 1;
    GLOBAL_VAR(__block_mouse_input_when_unfocused) = true;
    GLOBAL_VAR(__mouse_input_blocked) = Truth(!CALL_BUILTIN(window_has_focus)().Bool());
    GLOBAL_VAR(__action_size) = 0;
    GLOBAL_VAR(__action_map) = 0;
    GLOBAL_VAR(__action_link) = CALL_BUILTIN(ds_map_create)();
    GLOBAL_VAR(__players) = players;
    for (Value p = 0; p < players; p += Value(1)) {
        GLOBAL_VAR(__action_map)[p] = CALL_BUILTIN(ds_map_create)();
        GLOBAL_VAR(__recording_queue)[p] = -1;
        GLOBAL_VAR(__playing_queue)[p] = -1;
        GLOBAL_VAR(__recording_frame)[p] = 0;
        CALL_BUILTIN(gamepad_set_axis_deadzone)(p, 0.0625);
    }
    return result;
}

// input_action_add(player, action, key = -2, gamepad_button = -2, mouse_button_code = -2): the first registration
// of an action stays; every registration for player 0 adds a grid row.
RValue* qil_Script_input_action_add(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_add");
    Value key = Or(ARG(2), kNoBinding);
    Value button = Or(ARG(3), kNoBinding);
    Value mouse = Or(ARG(4), kNoBinding);
    Value binding = NEW(___struct___0_input_action_add_qil_GlobalScript_scr_winput, key, button, mouse);
    Value map = Elem(GLOBAL_VAR(__action_map), Value(ARG(0).I32()));
    CALL_BUILTIN(ds_map_add)(map, ARG(1), binding);
    if (ARG(0) == Value(0)) GLOBAL_VAR(__action_size) += Value(1);
    return result;
}

RValue* qil_Script___create_input_states(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script___create_input_states");
    (void)other;
    (void)argc;
    (void)args;
    for (Value p = 0; p < GLOBAL_VAR(__players).Get(); p += Value(1)) {
        GLOBAL_VAR(__input_state)[p] = DsGrid_Create(kColumns, GLOBAL_VAR(__action_size).Get().I32());
        for (Value j = 0; j < GLOBAL_VAR(__action_size).Get(); j += Value(1))
            SetElem2(GLOBAL_VAR(__gb_last), p, j, 0);
    }
    return result;
}

// __input_system_clear(partial): the partial clear keeps the hold times; the full clear also resets them, the
// last-pressed actions, the playback callbacks and the double-press state.
RValue* qil_Script___input_system_clear(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script___input_system_clear");
    bool partial = ARG(0).Bool();
    for (Value p = 0; p < GLOBAL_VAR(__players).Get(); p += Value(1)) {
        int32_t grid = Elem(GLOBAL_VAR(__input_state), p).I32();
        if (!partial) {
            CALL_BUILTIN(ds_grid_clear)(grid, 0);
            GLOBAL_VAR(__last_pressed)[p] = -1;
            GLOBAL_VAR(__recording_callback)[p] = -1;
        }
        for (Value j = 0; j < GLOBAL_VAR(__action_size).Get(); j += Value(1)) {
            if (partial) {
                Value zero = 0;
                for (int32_t c = 0; c < kColumns; ++c)
                    if (c != 6) SetCell(grid, c, j.I32(), zero);
            } else {
                SetElem2(GLOBAL_VAR(__double_press_timer), p, j, 0);
                SetElem2(GLOBAL_VAR(__can_double_press), p, j, 0);
            }
        }
    }
    return result;
}

RValue* qil_Script_input_system_start(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_start");
    (void)argc;
    (void)args;
    CALL_SCRIPT(__create_input_states)();
    CALL_SCRIPT(__input_system_clear)(false);
    return result;
}

RValue* qil_Script_input_system_destroy(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_destroy");
    (void)argc;
    (void)args;
    CALL_BUILTIN(ds_map_destroy)(GLOBAL_VAR(__action_link));
    for (Value p = 0; p < GLOBAL_VAR(__players).Get(); p += Value(1))
        CALL_BUILTIN(ds_map_destroy)(Elem(GLOBAL_VAR(__action_map), p));
    return result;
}

RValue* qil_Script_input_system_set_player_count(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_set_player_count");
    GLOBAL_VAR(__players) = ARG(0);
    CALL_SCRIPT(__create_input_states)();
    return result;
}

RValue* qil_Script_input_system_set_axis_deadzone(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_set_axis_deadzone");
    for (Value p = 0; p < GLOBAL_VAR(__players).Get(); p += Value(1))
        CALL_BUILTIN(gamepad_set_axis_deadzone)(p, ARG(0));
    return result;
}

RValue* qil_Script_input_system_get_axis_deadzone(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_get_axis_deadzone");
    (void)argc;
    (void)args;
    return game::Return(result, CALL_BUILTIN(gamepad_get_axis_deadzone)(0));
}

RValue* qil_Script_input_system_set_block_mouse_input_when_unfocused(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_set_block_mouse_input_when_unfocused");
    (void)other;
    GLOBAL_VAR(__block_mouse_input_when_unfocused) = ARG(0);
    GLOBAL_VAR(__mouse_input_blocked) = false;
    return result;
}

// The plain setters and getters: one global each, stored and returned as they are.
#define INPUT_SETTING(setter, getter, global)                                                                          \
    RValue* qil_Script_##setter(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)        \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script_" #setter);                                                                            \
        (void)other;                                                                                                   \
        GLOBAL_VAR(global) = ARG(0);                                                                                   \
        return result;                                                                                                 \
    }                                                                                                                  \
    RValue* qil_Script_##getter(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)        \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script_" #getter);                                                                            \
        (void)other;                                                                                                   \
        (void)argc;                                                                                                    \
        (void)args;                                                                                                    \
        return game::Return(result, GLOBAL_VAR(global).Get());                                                         \
    }

INPUT_SETTING(input_system_set_analog_threshold, input_system_get_analog_threshold, __analog_threshold)
INPUT_SETTING(input_system_set_double_press_delay, input_system_get_double_press_delay, __double_press_delay)
INPUT_SETTING(input_system_set_long_press_threshold, input_system_get_long_press_threshold, __long_press_threshold)
INPUT_SETTING(input_system_set_tick_speed, input_system_get_tick_speed, __tick_speed)
#undef INPUT_SETTING

RValue* qil_Script_input_system_get_player_count(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_get_player_count");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, GLOBAL_VAR(__players).Get());
}

RValue* qil_Script_input_system_get_block_mouse_input_when_unfocused(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_get_block_mouse_input_when_unfocused");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, GLOBAL_VAR(__block_mouse_input_when_unfocused).Get());
}

// ---- the per-step update ---------------------------------------------------------------------------------------

namespace {

// One action's step: its step values, and the gamepad side of them (the state and the new press, which tell the
// last pressed action and the kind of input).
struct ActionStep
{
    StepValues step;
    Value gamepadState = 0;
    Value gamepadPressed = 0;
};

// The live inputs of one binding: the keyboard key, the gamepad input (a change of its state since the action's
// last step is a press of the new state and a release of the old) and the mouse button, which counts only while
// the mouse is not blocked; the analogue value is the binding's gamepad axis.
void InputUpdate_ReadDevices(CInstance* self, CInstance* other, const Value& p, const Value& key, const Value& kk,
                             const Value& gb, const Value& mb, ActionStep* a)
{
    Value gamepadReleased = 0;
    a->gamepadState = GamepadState(self, other, p, gb);
    Value previous = Elem2(GLOBAL_VAR(__gb_last), p, key);
    if (a->gamepadState != previous) {
        a->gamepadPressed = a->gamepadState;
        gamepadReleased = previous;
    }
    SetElem2(GLOBAL_VAR(__gb_last), p, key, a->gamepadState);
    bool mouseFree = !GLOBAL_VAR(__mouse_input_blocked).Get().Bool();
    a->step.pressed = Truth(CALL_BUILTIN(keyboard_check_pressed)(kk).Bool() || a->gamepadPressed.Bool() ||
                            (CALL_BUILTIN(mouse_check_button_pressed)(mb).Bool() && mouseFree));
    a->step.held = Truth(CALL_BUILTIN(keyboard_check)(kk).Bool() || a->gamepadState.Bool() ||
                         (CALL_BUILTIN(mouse_check_button)(mb).Bool() && mouseFree));
    a->step.released = Truth(CALL_BUILTIN(keyboard_check_released)(kk).Bool() || gamepadReleased.Bool() ||
                             (CALL_BUILTIN(mouse_check_button_released)(mb).Bool() && mouseFree));
    a->step.analogue = CALL_BUILTIN(gamepad_axis_value)(p, gb);
}

// The step values into the action's row: pressed, held, released and the analogue value.
void InputUpdate_WriteCells(int32_t grid, int32_t row, const StepValues& step)
{
    SetCell(grid, 0, row, step.pressed);
    SetCell(grid, 1, row, step.held);
    SetCell(grid, 2, row, step.released);
    SetCell(grid, 7, row, step.analogue);
}

// Double presses: while a double press is possible the step's flags also fill the double columns. A press opens
// the window of the double-press delay; a release within it makes a double press possible (or ends one), and
// outside it, an action no longer held can make none.
void InputUpdate_DoublePress(CInstance* self, CInstance* other, const Value& p, const Value& key, int32_t grid,
                             int32_t row, const StepValues& step)
{
    bool pressed = step.pressed.Bool(), held = step.held.Bool(), released = step.released.Bool();
    Value canDouble = Elem2(GLOBAL_VAR(__can_double_press), p, key);
    if (canDouble.Bool()) {
        if (pressed) SetCell(grid, 3, row, 1);
        if (held) SetCell(grid, 4, row, 1);
        if (released) SetCell(grid, 5, row, 1);
    }
    Value timer = Elem2(GLOBAL_VAR(__double_press_timer), p, key);
    if (timer > Value(0)) {
        if (canDouble.Bool() && released)
            SetElem2(GLOBAL_VAR(__can_double_press), p, key, 0);
        else if (!canDouble.Bool() && released)
            SetElem2(GLOBAL_VAR(__can_double_press), p, key, 1);
        SetElem2(GLOBAL_VAR(__double_press_timer), p, key, timer - GLOBAL_VAR(__tick_speed).Get());
    } else {
        if (pressed) SetElem2(GLOBAL_VAR(__double_press_timer), p, key, GLOBAL_VAR(__double_press_delay).Get());
        if (!held) SetElem2(GLOBAL_VAR(__can_double_press), p, key, 0);
    }
}

// The hold time grows by the tick speed while held and starts again at a release.
void InputUpdate_HoldTime(CInstance* self, CInstance* other, int32_t grid, int32_t row, const StepValues& step)
{
    if (step.held.Bool()) SetCell(grid, 6, row, Cell(grid, 6, row) + GLOBAL_VAR(__tick_speed).Get());
    if (step.released.Bool()) SetCell(grid, 6, row, 0);
}

// The kind of input: a playback, else the gamepad for a new gamepad press, else the keyboard and mouse for a
// press of the binding's key or button (blocked or not).
void InputUpdate_InputType(CInstance* self, CInstance* other, const Value& p, const Value& kk, const Value& mb,
                           const Value& gamepadPressed)
{
    if (Elem(GLOBAL_VAR(__playing_queue), p) != Value(-1))
        GLOBAL_VAR(__input_type) = Value::Int64(2);
    else if (gamepadPressed.Bool())
        GLOBAL_VAR(__input_type) = Value::Int64(1);
    else if (CALL_BUILTIN(keyboard_check_pressed)(kk).Bool() || CALL_BUILTIN(mouse_check_button_pressed)(mb).Bool())
        GLOBAL_VAR(__input_type) = Value::Int64(0);
}

// One action of player p: its step values from the playback or from the devices, its cells, double press, last
// pressed action (never through any key, any mouse button or any gamepad input), hold time and kind of input, and
// its recording entry. A playback that runs out at this action leaves the devices to be read for it.
void InputUpdate_Action(CInstance* self, CInstance* other, const Value& p, int32_t grid, const Value& map,
                        const Value& key)
{
    ActionStep a;
    Value binding = CALL_BUILTIN(ds_map_find_value)(map, key);
    if (Elem(GLOBAL_VAR(__playing_queue), p) != Value(-1)) PlaybackHook(self, other, p, key, &a.step);
    Value kk = binding.Get(VAR_NAME(kk));
    Value gb = binding.Get(VAR_NAME(gb));
    Value mb = binding.Get(VAR_NAME(mb));
    if (Elem(GLOBAL_VAR(__playing_queue), p) == Value(-1)) InputUpdate_ReadDevices(self, other, p, key, kk, gb, mb, &a);
    int32_t row = key.I32();
    InputUpdate_WriteCells(grid, row, a.step);
    InputUpdate_DoublePress(self, other, p, key, grid, row, a.step);
    if (a.step.pressed.Bool() && kk != Value(1) && mb != Value(-1) && a.gamepadState != Value(2))
        GLOBAL_VAR(__last_pressed)[p] = key;
    InputUpdate_HoldTime(self, other, grid, row, a.step);
    InputUpdate_InputType(self, other, p, kk, mb, a.gamepadPressed);
    if (Elem(GLOBAL_VAR(__recording_queue), p) != Value(-1)) RecordingHook(self, other, p, key, gb, a.step);
}

// Links: a source's flags add into its target's; a held source gives the target its hold time, and a released
// source or a pressed target starts both hold times again.
void InputUpdate_Links(CInstance* self, CInstance* other, int32_t grid)
{
    Value links = GLOBAL_VAR(__action_link).Get();
    Value k = CALL_BUILTIN(ds_map_find_first)(links);
    for (int32_t m = 0; Value(m) < CALL_BUILTIN(ds_map_size)(links); ++m) {
        int32_t t = CALL_BUILTIN(ds_map_find_value)(links, k).I32();
        int32_t s = k.I32();
        for (int32_t c = 0; c <= 5; ++c)
            SetCell(grid, c, t, Cell(grid, c, t) + Cell(grid, c, s));
        if (Cell(grid, 1, s).Bool()) SetCell(grid, 6, t, Cell(grid, 6, s));
        if (Cell(grid, 2, s).Bool() || Cell(grid, 0, t).Bool()) {
            SetCell(grid, 6, s, 0);
            SetCell(grid, 6, t, 0);
        }
        k = CALL_BUILTIN(ds_map_find_next)(links, k);
    }
}

// A player being recorded or played back moves on by the tick speed.
void InputUpdate_RecordingFrame(CInstance* self, CInstance* other, const Value& p)
{
    if (Elem(GLOBAL_VAR(__playing_queue), p) != Value(-1) || Elem(GLOBAL_VAR(__recording_queue), p) != Value(-1))
        GLOBAL_VAR(__recording_frame)[p] = Elem(GLOBAL_VAR(__recording_frame), p) + GLOBAL_VAR(__tick_speed).Get();
}

// With the setting on, the mouse is blocked while the window has no focus, and stays blocked after it comes back
// until no mouse button is held.
void InputUpdate_MouseBlock(CInstance* self, CInstance* other)
{
    if (!GLOBAL_VAR(__block_mouse_input_when_unfocused).Get().Bool()) return;
    bool focus = CALL_BUILTIN(window_has_focus)().Bool();
    if (focus && !CALL_BUILTIN(mouse_check_button)(-1).Bool()) GLOBAL_VAR(__mouse_input_blocked) = false;
    if (!focus) GLOBAL_VAR(__mouse_input_blocked) = true;
}

} // namespace

// Once per step: every player's actions from the keyboard, gamepad and mouse (or from a playback), the double
// presses, hold times, last pressed action and kind of input; then the links, the recording frame counters, and
// the mouse block while the window has no focus. A gamepad state of the previous step is kept per action number.
RValue* qil_Script_input_system_update(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_update");
    (void)argc;
    (void)args;
    CALL_SCRIPT(__input_system_clear)(1);
    for (Value p = 0; p < GLOBAL_VAR(__players).Get(); p += Value(1)) {
        Value map = Elem(GLOBAL_VAR(__action_map), p);
        int32_t grid = Elem(GLOBAL_VAR(__input_state), p).I32();
        Value key = CALL_BUILTIN(ds_map_find_first)(map);
        for (int32_t n = 0; Value(n) < CALL_BUILTIN(ds_map_size)(map); ++n) {
            InputUpdate_Action(self, other, p, grid, map, key);
            key = CALL_BUILTIN(ds_map_find_next)(map, key);
        }
        InputUpdate_Links(self, other, grid);
        InputUpdate_RecordingFrame(self, other, p);
    }
    InputUpdate_MouseBlock(self, other);
    return result;
}

// ---- gamepad events and mouse position -------------------------------------------------------------------------

// From an asynchronous system event: a gamepad plugged in makes the gamepad the kind of input, one pulled out the
// keyboard; nothing while any player is played back.
RValue* qil_Script_input_system_async(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_system_async");
    (void)argc;
    (void)args;
    for (Value p = 0; p < GLOBAL_VAR(__players).Get(); p += Value(1))
        if (Elem(GLOBAL_VAR(__playing_queue), p) != Value(-1)) return result;
    Value type = CALL_BUILTIN(ds_map_find_value)(SELF_VAR(async_load), "event_type");
    if (type == Value("gamepad discovered")) GLOBAL_VAR(__input_type) = Value::Int64(1);
    if (type == Value("gamepad lost")) GLOBAL_VAR(__input_type) = Value::Int64(0);
    return result;
}

RValue* qil_Script_mouse_in_window(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_mouse_in_window");
    (void)argc;
    (void)args;
    Value x = CALL_BUILTIN(display_mouse_get_x)();
    Value y = CALL_BUILTIN(display_mouse_get_y)();
    Value wx = CALL_BUILTIN(window_get_x)();
    Value wy = CALL_BUILTIN(window_get_y)();
    bool inside =
        x >= wx && y >= wy && x < wx + CALL_BUILTIN(window_get_width)() && y < wy + CALL_BUILTIN(window_get_height)();
    return game::Return(result, Truth(inside));
}

// ---- queries ---------------------------------------------------------------------------------------------------

namespace {
// A plain check: one cell of the action's row in the player's grid, as stored.
RValue* CheckColumn(RValue* result, int32_t argc, RValue** args, int32_t column)
{
    Value player = Or(ARG(1), 0);
    double action = ARG(0).Real();
    int32_t grid = GridOf(player);
    return game::Return(result, Cell(grid, column, static_cast<int32_t>(action)));
}
} // namespace

#define INPUT_CHECK(name, column)                                                                                      \
    RValue* qil_Script_##name(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)          \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script_" #name);                                                                              \
        (void)self;                                                                                                    \
        (void)other;                                                                                                   \
        return CheckColumn(result, argc, args, column);                                                                \
    }

INPUT_CHECK(input_check, 1)
INPUT_CHECK(input_check_pressed, 0)
INPUT_CHECK(input_check_released, 2)
INPUT_CHECK(input_check_double, 4)
INPUT_CHECK(input_check_double_pressed, 3)
INPUT_CHECK(input_check_double_released, 5)
INPUT_CHECK(input_check_hold_time, 6)
INPUT_CHECK(input_check_analogue, 7)
#undef INPUT_CHECK

// A long press: held, and held for the threshold or longer (within the epsilon).
RValue* qil_Script_input_check_long(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_check_long");
    (void)other;
    Value threshold = GLOBAL_VAR(__long_press_threshold).Get();
    Value player = Or(ARG(1), 0);
    double action = ARG(0).Real();
    int32_t grid = GridOf(player);
    int32_t row = static_cast<int32_t>(action);
    if (!Cell(grid, 1, row).Bool()) return game::Return(result, Value(0));
    return game::Return(result, Truth(!(Cell(grid, 6, row) < threshold)));
}

RValue* qil_Script_input_get_last_pressed(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_get_last_pressed");
    (void)other;
    Value player = Or(ARG(0), 0);
    return game::Return(result, Elem(GLOBAL_VAR(__last_pressed), Value(player.I32())));
}

RValue* qil_Script_input_get_type(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_get_type");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, GLOBAL_VAR(__input_type).Get());
}

// ---- rebinding and links ---------------------------------------------------------------------------------------

// input_action_remap(player, action, new_key = -2, new_gamepad_button = -2, new_mouse_button = -2): a new record
// replaces the action's binding (or is added).
RValue* qil_Script_input_action_remap(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_remap");
    Value key = Or(ARG(2), kNoBinding);
    Value button = Or(ARG(3), kNoBinding);
    Value mouse = Or(ARG(4), kNoBinding);
    Value binding = NEW(___struct___1_input_action_remap_qil_GlobalScript_scr_winput, key, button, mouse);
    Value map = Elem(GLOBAL_VAR(__action_map), Value(ARG(0).I32()));
    CALL_BUILTIN(ds_map_replace)(map, ARG(1), binding);
    return result;
}

RValue* qil_Script_input_action_link(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_link");
    CALL_BUILTIN(ds_map_set)(GLOBAL_VAR(__action_link), ARG(0), ARG(1));
    return result;
}

namespace {
// The player's binding record of an action (undefined when the map has none).
Value BindingOf(CInstance* self, CInstance* other, const Value& action, const Value& player)
{
    Value map = ArrayGet(GLOBAL_VAR(__action_map).Get(), Value(player.I32()));
    return CALL_BUILTIN(ds_map_find_value)(map, action);
}
} // namespace

RValue* qil_Script_input_action_get_keyboard_key(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_get_keyboard_key");
    Value binding = BindingOf(self, other, ARG(0), Or(ARG(1), 0));
    if (CALL_BUILTIN(is_struct)(binding).Bool()) return game::Return(result, TARGET_VAR(binding, kk).Get());
    return game::Return(result, Value(-1));
}

RValue* qil_Script_input_action_get_gamepad_button(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_get_gamepad_button");
    Value binding = BindingOf(self, other, ARG(0), Or(ARG(1), 0));
    return game::Return(result, TARGET_VAR(binding, gb).Get());
}

RValue* qil_Script_input_action_get_mouse_button(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_get_mouse_button");
    Value binding = BindingOf(self, other, ARG(0), Or(ARG(1), 0));
    return game::Return(result, TARGET_VAR(binding, mb).Get());
}

// ---- names -----------------------------------------------------------------------------------------------------

// A key's name; codes without a row from 65 to 126 are their character.
RValue* qil_Script_keyboard_get_key_name(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_keyboard_get_key_name");
    Value key = ARG(0);
    Value name = NameOf(kKeyNames, key);
    if (name != Value("")) return game::Return(result, name);
    if (key > Value(64) && key < Value(127)) return game::Return(result, CALL_BUILTIN(chr)(key));
    return game::Return(result, Value(""));
}

RValue* qil_Script_gamepad_get_button_name(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_gamepad_get_button_name");
    (void)self;
    (void)other;
    return game::Return(result, NameOf(kGamepadNames, ARG(0)));
}

RValue* qil_Script_mouse_get_button_name(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_mouse_get_button_name");
    (void)self;
    (void)other;
    return game::Return(result, NameOf(kMouseNames, ARG(0)));
}

// input_action_get_name(action, brackets = false, player = 0): the gamepad name while the gamepad was used last
// (the key name when the gamepad code has none), else the key name; in brackets of the kind of input.
RValue* qil_Script_input_action_get_name(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_action_get_name");
    Value brackets = Or(ARG(1), false);
    Value binding = BindingOf(self, other, ARG(0), Or(ARG(2), 0));
    if (binding == Value()) return game::Return(result, Value(""));
    Value type = GLOBAL_VAR(__input_type).Get();
    Value name = "";
    if (type == Value(1)) name = CALL_SCRIPT(gamepad_get_button_name)(binding.Get(VAR_NAME(gb)));
    if (name == Value("") || type == Value(0)) name = CALL_SCRIPT(keyboard_get_key_name)(binding.Get(VAR_NAME(kk)));
    if (brackets.Bool()) {
        if (type == Value(1))
            name = Value("(") + name + Value(")");
        else if (type == Value(0))
            name = Value("<") + name + Value(">");
    }
    return game::Return(result, name);
}

// ---- recording and playback ------------------------------------------------------------------------------------

namespace {
void Throw(const char* message)
{
    throw ZBQILException(Value(message).raw());
}
} // namespace

RValue* qil_Script_input_recording_start(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_recording_start");
    Value player = Or(ARG(0), 0);
    if (Elem(GLOBAL_VAR(__recording_queue), player) != Value(-1))
        Throw("You can't record inputs for the same player twice at once.");
    if (Elem(GLOBAL_VAR(__playing_queue), player) != Value(-1))
        Throw("You can't record inputs while also playing an input recording of the same player.");
    GLOBAL_VAR(__recording_queue)[player] = CALL_BUILTIN(ds_queue_create)();
    return result;
}

// The recording as the queue's text, ended by the frame counter and "|"; "" when the player is not recorded.
RValue* qil_Script_input_recording_stop(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_recording_stop");
    Value player = Or(ARG(0), 0);
    Value queue = Elem(GLOBAL_VAR(__recording_queue), player);
    if (queue == Value(-1)) return game::Return(result, Value(""));
    CALL_BUILTIN(ds_queue_enqueue)(queue,
                                   CALL_BUILTIN(string)(Elem(GLOBAL_VAR(__recording_frame), player)) + Value("|"));
    Value text = CALL_BUILTIN(ds_queue_write)(queue);
    CALL_BUILTIN(ds_queue_destroy)(queue);
    GLOBAL_VAR(__recording_queue)[player] = -1;
    GLOBAL_VAR(__recording_frame)[player] = 0;
    return game::Return(result, text);
}

// input_recording_play(recording, callback = -1, player = 0): every player's input cleared, then the player's
// actions come from the recording until it runs out.
RValue* qil_Script_input_recording_play(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_recording_play");
    Value callback = Or(ARG(1), -1);
    Value player = Or(ARG(2), 0);
    if (Elem(GLOBAL_VAR(__recording_queue), player) != Value(-1))
        Throw("You can't play an input recording while also recording another one.");
    if (Elem(GLOBAL_VAR(__playing_queue), player) != Value(-1))
        Throw("You can't play 2 input recordings of the same player at once.");
    CALL_SCRIPT(__input_system_clear)(false);
    GLOBAL_VAR(__playing_queue)[player] = CALL_BUILTIN(ds_queue_create)();
    CALL_BUILTIN(ds_queue_read)(Elem(GLOBAL_VAR(__playing_queue), player), ARG(0));
    GLOBAL_VAR(__recording_callback)[player] = callback;
    return result;
}

RValue* qil_Script_input_is_recording(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_is_recording");
    (void)other;
    return game::Return(result, Truth(Elem(GLOBAL_VAR(__recording_queue), Or(ARG(0), 0)) != Value(-1)));
}

RValue* qil_Script_input_is_playing(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_input_is_playing");
    (void)other;
    return game::Return(result, Truth(Elem(GLOBAL_VAR(__playing_queue), Or(ARG(0), 0)) != Value(-1)));
}

// The file body: every function bound to the global of its name. It creates none of the library's state.
RValue* qil_GlobalScript_scr_winput(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_winput");
    (void)other;
    (void)argc;
    (void)args;
    GLOBAL_VAR(input_system_init) = game::Method(qil_Script_input_system_init, self);
    GLOBAL_VAR(input_action_add) = game::Method(qil_Script_input_action_add, self);
    GLOBAL_VAR(input_system_start) = game::Method(qil_Script_input_system_start, self);
    GLOBAL_VAR(__create_input_states) = game::Method(qil_Script___create_input_states, self);
    GLOBAL_VAR(__input_system_clear) = game::Method(qil_Script___input_system_clear, self);
    GLOBAL_VAR(input_system_destroy) = game::Method(qil_Script_input_system_destroy, self);
    GLOBAL_VAR(input_system_set_player_count) = game::Method(qil_Script_input_system_set_player_count, self);
    GLOBAL_VAR(input_system_set_analog_threshold) = game::Method(qil_Script_input_system_set_analog_threshold, self);
    GLOBAL_VAR(input_system_set_axis_deadzone) = game::Method(qil_Script_input_system_set_axis_deadzone, self);
    GLOBAL_VAR(input_system_set_double_press_delay) =
        game::Method(qil_Script_input_system_set_double_press_delay, self);
    GLOBAL_VAR(input_system_set_long_press_threshold) =
        game::Method(qil_Script_input_system_set_long_press_threshold, self);
    GLOBAL_VAR(input_system_set_tick_speed) = game::Method(qil_Script_input_system_set_tick_speed, self);
    GLOBAL_VAR(input_system_set_block_mouse_input_when_unfocused) =
        game::Method(qil_Script_input_system_set_block_mouse_input_when_unfocused, self);
    GLOBAL_VAR(input_system_get_player_count) = game::Method(qil_Script_input_system_get_player_count, self);
    GLOBAL_VAR(input_system_get_analog_threshold) = game::Method(qil_Script_input_system_get_analog_threshold, self);
    GLOBAL_VAR(input_system_get_axis_deadzone) = game::Method(qil_Script_input_system_get_axis_deadzone, self);
    GLOBAL_VAR(input_system_get_double_press_delay) =
        game::Method(qil_Script_input_system_get_double_press_delay, self);
    GLOBAL_VAR(input_system_get_long_press_threshold) =
        game::Method(qil_Script_input_system_get_long_press_threshold, self);
    GLOBAL_VAR(input_system_get_tick_speed) = game::Method(qil_Script_input_system_get_tick_speed, self);
    GLOBAL_VAR(input_system_get_block_mouse_input_when_unfocused) =
        game::Method(qil_Script_input_system_get_block_mouse_input_when_unfocused, self);
    GLOBAL_VAR(input_system_update) = game::Method(qil_Script_input_system_update, self);
    GLOBAL_VAR(input_system_async) = game::Method(qil_Script_input_system_async, self);
    GLOBAL_VAR(mouse_in_window) = game::Method(qil_Script_mouse_in_window, self);
    GLOBAL_VAR(input_check) = game::Method(qil_Script_input_check, self);
    GLOBAL_VAR(input_check_pressed) = game::Method(qil_Script_input_check_pressed, self);
    GLOBAL_VAR(input_check_released) = game::Method(qil_Script_input_check_released, self);
    GLOBAL_VAR(input_check_double) = game::Method(qil_Script_input_check_double, self);
    GLOBAL_VAR(input_check_double_pressed) = game::Method(qil_Script_input_check_double_pressed, self);
    GLOBAL_VAR(input_check_double_released) = game::Method(qil_Script_input_check_double_released, self);
    GLOBAL_VAR(input_check_hold_time) = game::Method(qil_Script_input_check_hold_time, self);
    GLOBAL_VAR(input_check_analogue) = game::Method(qil_Script_input_check_analogue, self);
    GLOBAL_VAR(input_check_long) = game::Method(qil_Script_input_check_long, self);
    GLOBAL_VAR(input_get_last_pressed) = game::Method(qil_Script_input_get_last_pressed, self);
    GLOBAL_VAR(input_get_type) = game::Method(qil_Script_input_get_type, self);
    GLOBAL_VAR(input_action_remap) = game::Method(qil_Script_input_action_remap, self);
    GLOBAL_VAR(input_action_link) = game::Method(qil_Script_input_action_link, self);
    GLOBAL_VAR(input_action_get_keyboard_key) = game::Method(qil_Script_input_action_get_keyboard_key, self);
    GLOBAL_VAR(input_action_get_gamepad_button) = game::Method(qil_Script_input_action_get_gamepad_button, self);
    GLOBAL_VAR(input_action_get_mouse_button) = game::Method(qil_Script_input_action_get_mouse_button, self);
    GLOBAL_VAR(keyboard_get_key_name) = game::Method(qil_Script_keyboard_get_key_name, self);
    GLOBAL_VAR(gamepad_get_button_name) = game::Method(qil_Script_gamepad_get_button_name, self);
    GLOBAL_VAR(mouse_get_button_name) = game::Method(qil_Script_mouse_get_button_name, self);
    GLOBAL_VAR(input_action_get_name) = game::Method(qil_Script_input_action_get_name, self);
    GLOBAL_VAR(input_recording_start) = game::Method(qil_Script_input_recording_start, self);
    GLOBAL_VAR(input_recording_stop) = game::Method(qil_Script_input_recording_stop, self);
    GLOBAL_VAR(input_recording_play) = game::Method(qil_Script_input_recording_play, self);
    GLOBAL_VAR(input_is_recording) = game::Method(qil_Script_input_is_recording, self);
    GLOBAL_VAR(input_is_playing) = game::Method(qil_Script_input_is_playing, self);
    return result;
}
