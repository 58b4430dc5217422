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
    return ArrayGet(G(__input_state).Get(), Value(player.I32())).I32();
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
    Value threshold = G(__analog_threshold).Get();
    auto axis = [&](double code) { return B(gamepad_axis_value)(p, code); };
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
            if (B(gamepad_button_value)(p, c) > threshold)
                state = 2;
            else if (axis(c) > threshold)
                state = 2;
            else if (axis(c) < -threshold)
                state = 2;
        }
        return state;
    }
    return Truth(B(gamepad_button_value)(p, gb) > threshold);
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
    Value queue = Elem(G(__playing_queue), p);
    if (B(ds_queue_empty)(queue).Bool()) {
        B(ds_queue_destroy)(queue);
        G(__playing_queue)[p] = -1;
        G(__recording_frame)[p] = 0;
        Value callback = Elem(G(__recording_callback), p);
        if (callback != Value(-1)) M(callback)();
        return;
    }
    Value e = B(ds_queue_head)(queue);
    Value last = B(string_last_pos)("|", e);
    Value length = B(string_length)(e);
    Value frame = Elem(G(__recording_frame), p);
    if (last != length) {
        Value first = B(string_pos)("|", e);
        Value entryFrame = B(real)(B(string_copy)(e, 1, first));
        Value state = B(string_copy)(e, first + Value(1), (last - first) - Value(1));
        Value action = B(real)(B(string_copy)(e, last + Value(1), length - last));
        if (entryFrame == frame && action == key) {
            step->pressed = Truth(state == Value("P"));
            step->held = Truth(state == Value("H") || state == Value("P"));
            step->released = Truth(state == Value("R"));
            if (B(string_digits)(state) != Value("")) {
                step->analogue = B(real)(state);
                B(show_debug_message)(step->analogue);
            }
            B(ds_queue_dequeue)(queue);
        }
    } else if (B(real)(e) == frame) {
        B(ds_queue_dequeue)(queue);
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
        state = B(string_format)(step.analogue, 1, 16);
    else if (step.pressed.Bool())
        state = "P";
    else if (step.held.Bool())
        state = "H";
    else if (step.released.Bool())
        state = "R";
    if (state != Value(""))
        B(ds_queue_enqueue)(Elem(G(__recording_queue), p),
                            B(string)(Elem(G(__recording_frame), p)) + Value("|") + state + Value("|") + B(string)(key));
}

// The binding record literal of input_action_add and input_action_remap.
void AssignBinding(CInstance* self, int32_t argc, RValue** args)
{
    I(kk) = Arg(0);
    I(gb) = Arg(1);
    I(mb) = Arg(2);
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

#define INPUT_SCRIPT(name)                                                                                             \
    RValue* qil_Script_##name(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)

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
INPUT_SCRIPT(input_system_init)
{
    GAME_SCRIPT("qil_Script_input_system_init");
    Value players = Or(Arg(0), 1);
    G(__last_pressed) = 0;
    G(__input_type) = 0;
    G(__analog_threshold) = 0.5;
    G(__double_press_delay) = 15;
    G(__long_press_threshold) = 25;
    G(__tick_speed) = 1;
    G(__block_mouse_input_when_unfocused) = true;
    G(__mouse_input_blocked) = Truth(!B(window_has_focus)().Bool());
    G(__action_size) = 0;
    G(__action_map) = 0;
    G(__action_link) = B(ds_map_create)();
    G(__players) = players;
    for (Value p = 0; p < players; p += Value(1)) {
        G(__action_map)[p] = B(ds_map_create)();
        G(__recording_queue)[p] = -1;
        G(__playing_queue)[p] = -1;
        G(__recording_frame)[p] = 0;
        B(gamepad_set_axis_deadzone)(p, 0.0625);
    }
    return result;
}

// input_action_add(player, action, key = -2, gamepad_button = -2, mouse_button_code = -2): the first registration
// of an action stays; every registration for player 0 adds a grid row.
INPUT_SCRIPT(input_action_add)
{
    GAME_SCRIPT("qil_Script_input_action_add");
    Value key = Or(Arg(2), kNoBinding);
    Value button = Or(Arg(3), kNoBinding);
    Value mouse = Or(Arg(4), kNoBinding);
    Value binding = NEW(___struct___0_input_action_add_qil_GlobalScript_scr_winput, key, button, mouse);
    Value map = Elem(G(__action_map), Value(Arg(0).I32()));
    B(ds_map_add)(map, Arg(1), binding);
    if (Arg(0) == Value(0)) G(__action_size) += Value(1);
    return result;
}

INPUT_SCRIPT(__create_input_states)
{
    GAME_SCRIPT("qil_Script___create_input_states");
    (void)other;
    (void)argc;
    (void)args;
    for (Value p = 0; p < G(__players).Get(); p += Value(1)) {
        G(__input_state)[p] = DsGrid_Create(kColumns, G(__action_size).Get().I32());
        for (Value j = 0; j < G(__action_size).Get(); j += Value(1))
            SetElem2(G(__gb_last), p, j, 0);
    }
    return result;
}

// __input_system_clear(partial): the partial clear keeps the hold times; the full clear also resets them, the
// last-pressed actions, the playback callbacks and the double-press state.
INPUT_SCRIPT(__input_system_clear)
{
    GAME_SCRIPT("qil_Script___input_system_clear");
    bool partial = Arg(0).Bool();
    for (Value p = 0; p < G(__players).Get(); p += Value(1)) {
        int32_t grid = Elem(G(__input_state), p).I32();
        if (!partial) {
            B(ds_grid_clear)(grid, 0);
            G(__last_pressed)[p] = -1;
            G(__recording_callback)[p] = -1;
        }
        for (Value j = 0; j < G(__action_size).Get(); j += Value(1)) {
            if (partial) {
                Value zero = 0;
                for (int32_t c = 0; c < kColumns; ++c)
                    if (c != 6) SetCell(grid, c, j.I32(), zero);
            } else {
                SetElem2(G(__double_press_timer), p, j, 0);
                SetElem2(G(__can_double_press), p, j, 0);
            }
        }
    }
    return result;
}

INPUT_SCRIPT(input_system_start)
{
    GAME_SCRIPT("qil_Script_input_system_start");
    (void)argc;
    (void)args;
    S(__create_input_states)();
    S(__input_system_clear)(false);
    return result;
}

INPUT_SCRIPT(input_system_destroy)
{
    GAME_SCRIPT("qil_Script_input_system_destroy");
    (void)argc;
    (void)args;
    B(ds_map_destroy)(G(__action_link));
    for (Value p = 0; p < G(__players).Get(); p += Value(1))
        B(ds_map_destroy)(Elem(G(__action_map), p));
    return result;
}

INPUT_SCRIPT(input_system_set_player_count)
{
    GAME_SCRIPT("qil_Script_input_system_set_player_count");
    G(__players) = Arg(0);
    S(__create_input_states)();
    return result;
}

INPUT_SCRIPT(input_system_set_axis_deadzone)
{
    GAME_SCRIPT("qil_Script_input_system_set_axis_deadzone");
    for (Value p = 0; p < G(__players).Get(); p += Value(1))
        B(gamepad_set_axis_deadzone)(p, Arg(0));
    return result;
}

INPUT_SCRIPT(input_system_get_axis_deadzone)
{
    GAME_SCRIPT("qil_Script_input_system_get_axis_deadzone");
    (void)argc;
    (void)args;
    return game::Return(result, B(gamepad_get_axis_deadzone)(0));
}

INPUT_SCRIPT(input_system_set_block_mouse_input_when_unfocused)
{
    GAME_SCRIPT("qil_Script_input_system_set_block_mouse_input_when_unfocused");
    (void)other;
    G(__block_mouse_input_when_unfocused) = Arg(0);
    G(__mouse_input_blocked) = false;
    return result;
}

// The plain setters and getters: one global each, stored and returned as they are.
#define INPUT_SETTING(setter, getter, global)                                                                          \
    INPUT_SCRIPT(setter)                                                                                               \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script_" #setter);                                                                            \
        (void)other;                                                                                                   \
        G(global) = Arg(0);                                                                                            \
        return result;                                                                                                 \
    }                                                                                                                  \
    INPUT_SCRIPT(getter)                                                                                               \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script_" #getter);                                                                            \
        (void)other;                                                                                                   \
        (void)argc;                                                                                                    \
        (void)args;                                                                                                    \
        return game::Return(result, G(global).Get());                                                                  \
    }

INPUT_SETTING(input_system_set_analog_threshold, input_system_get_analog_threshold, __analog_threshold)
INPUT_SETTING(input_system_set_double_press_delay, input_system_get_double_press_delay, __double_press_delay)
INPUT_SETTING(input_system_set_long_press_threshold, input_system_get_long_press_threshold, __long_press_threshold)
INPUT_SETTING(input_system_set_tick_speed, input_system_get_tick_speed, __tick_speed)
#undef INPUT_SETTING

INPUT_SCRIPT(input_system_get_player_count)
{
    GAME_SCRIPT("qil_Script_input_system_get_player_count");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, G(__players).Get());
}

INPUT_SCRIPT(input_system_get_block_mouse_input_when_unfocused)
{
    GAME_SCRIPT("qil_Script_input_system_get_block_mouse_input_when_unfocused");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, G(__block_mouse_input_when_unfocused).Get());
}

// ---- the per-step update ---------------------------------------------------------------------------------------

// Once per step: every player's actions from the keyboard, gamepad and mouse (or from a playback), the double
// presses, hold times, last pressed action and kind of input; then the links, the recording frame counters, and
// the mouse block while the window has no focus. A gamepad state of the previous step is kept per action number.
INPUT_SCRIPT(input_system_update)
{
    GAME_SCRIPT("qil_Script_input_system_update");
    (void)argc;
    (void)args;
    S(__input_system_clear)(1);
    for (Value p = 0; p < G(__players).Get(); p += Value(1)) {
        Value map = Elem(G(__action_map), p);
        int32_t grid = Elem(G(__input_state), p).I32();
        Value key = B(ds_map_find_first)(map);
        for (int32_t n = 0; Value(n) < B(ds_map_size)(map); ++n) {
            StepValues step;
            Value gamepadState = 0;
            Value gamepadPressed = 0;
            Value binding = B(ds_map_find_value)(map, key);
            if (Elem(G(__playing_queue), p) != Value(-1)) PlaybackHook(self, other, p, key, &step);
            Value kk = binding.Get(V(kk));
            Value gb = binding.Get(V(gb));
            Value mb = binding.Get(V(mb));
            if (Elem(G(__playing_queue), p) == Value(-1)) {
                Value gamepadReleased = 0;
                gamepadState = GamepadState(self, other, p, gb);
                Value previous = Elem2(G(__gb_last), p, key);
                if (gamepadState != previous) {
                    gamepadPressed = gamepadState;
                    gamepadReleased = previous;
                }
                SetElem2(G(__gb_last), p, key, gamepadState);
                bool mouseFree = !G(__mouse_input_blocked).Get().Bool();
                step.pressed = Truth(B(keyboard_check_pressed)(kk).Bool() || gamepadPressed.Bool() ||
                                     (B(mouse_check_button_pressed)(mb).Bool() && mouseFree));
                step.held = Truth(B(keyboard_check)(kk).Bool() || gamepadState.Bool() ||
                                  (B(mouse_check_button)(mb).Bool() && mouseFree));
                step.released = Truth(B(keyboard_check_released)(kk).Bool() || gamepadReleased.Bool() ||
                                      (B(mouse_check_button_released)(mb).Bool() && mouseFree));
                step.analogue = B(gamepad_axis_value)(p, gb);
            }
            int32_t row = key.I32();
            SetCell(grid, 0, row, step.pressed);
            SetCell(grid, 1, row, step.held);
            SetCell(grid, 2, row, step.released);
            SetCell(grid, 7, row, step.analogue);

            bool pressed = step.pressed.Bool(), held = step.held.Bool(), released = step.released.Bool();
            Value canDouble = Elem2(G(__can_double_press), p, key);
            if (canDouble.Bool()) {
                if (pressed) SetCell(grid, 3, row, 1);
                if (held) SetCell(grid, 4, row, 1);
                if (released) SetCell(grid, 5, row, 1);
            }
            Value timer = Elem2(G(__double_press_timer), p, key);
            if (timer > Value(0)) {
                if (canDouble.Bool() && released)
                    SetElem2(G(__can_double_press), p, key, 0);
                else if (!canDouble.Bool() && released)
                    SetElem2(G(__can_double_press), p, key, 1);
                SetElem2(G(__double_press_timer), p, key, timer - G(__tick_speed).Get());
            } else {
                if (pressed) SetElem2(G(__double_press_timer), p, key, G(__double_press_delay).Get());
                if (!held) SetElem2(G(__can_double_press), p, key, 0);
            }

            if (pressed && kk != Value(1) && mb != Value(-1) && gamepadState != Value(2)) G(__last_pressed)[p] = key;

            if (held) SetCell(grid, 6, row, Cell(grid, 6, row) + G(__tick_speed).Get());
            if (released) SetCell(grid, 6, row, 0);

            if (Elem(G(__playing_queue), p) != Value(-1))
                G(__input_type) = Value::Int64(2);
            else if (gamepadPressed.Bool())
                G(__input_type) = Value::Int64(1);
            else if (B(keyboard_check_pressed)(kk).Bool() || B(mouse_check_button_pressed)(mb).Bool())
                G(__input_type) = Value::Int64(0);

            if (Elem(G(__recording_queue), p) != Value(-1)) RecordingHook(self, other, p, key, gb, step);
            key = B(ds_map_find_next)(map, key);
        }

        // Links: a source's states count for its target too.
        Value links = G(__action_link).Get();
        Value k = B(ds_map_find_first)(links);
        for (int32_t m = 0; Value(m) < B(ds_map_size)(links); ++m) {
            int32_t t = B(ds_map_find_value)(links, k).I32();
            int32_t s = k.I32();
            for (int32_t c = 0; c <= 5; ++c)
                SetCell(grid, c, t, Cell(grid, c, t) + Cell(grid, c, s));
            if (Cell(grid, 1, s).Bool()) SetCell(grid, 6, t, Cell(grid, 6, s));
            if (Cell(grid, 2, s).Bool() || Cell(grid, 0, t).Bool()) {
                SetCell(grid, 6, s, 0);
                SetCell(grid, 6, t, 0);
            }
            k = B(ds_map_find_next)(links, k);
        }

        if (Elem(G(__playing_queue), p) != Value(-1) || Elem(G(__recording_queue), p) != Value(-1))
            G(__recording_frame)[p] = Elem(G(__recording_frame), p) + G(__tick_speed).Get();
    }

    if (G(__block_mouse_input_when_unfocused).Get().Bool()) {
        bool focus = B(window_has_focus)().Bool();
        if (focus && !B(mouse_check_button)(-1).Bool()) G(__mouse_input_blocked) = false;
        if (!focus) G(__mouse_input_blocked) = true;
    }
    return result;
}

// ---- gamepad events and mouse position -------------------------------------------------------------------------

// From an asynchronous system event: a gamepad plugged in makes the gamepad the kind of input, one pulled out the
// keyboard; nothing while any player is played back.
INPUT_SCRIPT(input_system_async)
{
    GAME_SCRIPT("qil_Script_input_system_async");
    (void)argc;
    (void)args;
    for (Value p = 0; p < G(__players).Get(); p += Value(1))
        if (Elem(G(__playing_queue), p) != Value(-1)) return result;
    Value type = B(ds_map_find_value)(I(async_load), "event_type");
    if (type == Value("gamepad discovered")) G(__input_type) = Value::Int64(1);
    if (type == Value("gamepad lost")) G(__input_type) = Value::Int64(0);
    return result;
}

INPUT_SCRIPT(mouse_in_window)
{
    GAME_SCRIPT("qil_Script_mouse_in_window");
    (void)argc;
    (void)args;
    Value x = B(display_mouse_get_x)();
    Value y = B(display_mouse_get_y)();
    Value wx = B(window_get_x)();
    Value wy = B(window_get_y)();
    bool inside = x >= wx && y >= wy && x < wx + B(window_get_width)() && y < wy + B(window_get_height)();
    return game::Return(result, Truth(inside));
}

// ---- queries ---------------------------------------------------------------------------------------------------

namespace {
// A plain check: one cell of the action's row in the player's grid, as stored.
RValue* CheckColumn(RValue* result, int32_t argc, RValue** args, int32_t column)
{
    Value player = Or(Arg(1), 0);
    double action = Arg(0).Real();
    int32_t grid = GridOf(player);
    return game::Return(result, Cell(grid, column, static_cast<int32_t>(action)));
}
} // namespace

#define INPUT_CHECK(name, column)                                                                                      \
    INPUT_SCRIPT(name)                                                                                                 \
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
INPUT_SCRIPT(input_check_long)
{
    GAME_SCRIPT("qil_Script_input_check_long");
    (void)other;
    Value threshold = G(__long_press_threshold).Get();
    Value player = Or(Arg(1), 0);
    double action = Arg(0).Real();
    int32_t grid = GridOf(player);
    int32_t row = static_cast<int32_t>(action);
    if (!Cell(grid, 1, row).Bool()) return game::Return(result, Value(0));
    return game::Return(result, Truth(!(Cell(grid, 6, row) < threshold)));
}

INPUT_SCRIPT(input_get_last_pressed)
{
    GAME_SCRIPT("qil_Script_input_get_last_pressed");
    (void)other;
    Value player = Or(Arg(0), 0);
    return game::Return(result, Elem(G(__last_pressed), Value(player.I32())));
}

INPUT_SCRIPT(input_get_type)
{
    GAME_SCRIPT("qil_Script_input_get_type");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, G(__input_type).Get());
}

// ---- rebinding and links ---------------------------------------------------------------------------------------

// input_action_remap(player, action, new_key = -2, new_gamepad_button = -2, new_mouse_button = -2): a new record
// replaces the action's binding (or is added).
INPUT_SCRIPT(input_action_remap)
{
    GAME_SCRIPT("qil_Script_input_action_remap");
    Value key = Or(Arg(2), kNoBinding);
    Value button = Or(Arg(3), kNoBinding);
    Value mouse = Or(Arg(4), kNoBinding);
    Value binding = NEW(___struct___1_input_action_remap_qil_GlobalScript_scr_winput, key, button, mouse);
    Value map = Elem(G(__action_map), Value(Arg(0).I32()));
    B(ds_map_replace)(map, Arg(1), binding);
    return result;
}

INPUT_SCRIPT(input_action_link)
{
    GAME_SCRIPT("qil_Script_input_action_link");
    B(ds_map_set)(G(__action_link), Arg(0), Arg(1));
    return result;
}

namespace {
// The player's binding record of an action (undefined when the map has none).
Value BindingOf(CInstance* self, CInstance* other, const Value& action, const Value& player)
{
    Value map = ArrayGet(G(__action_map).Get(), Value(player.I32()));
    return B(ds_map_find_value)(map, action);
}
} // namespace

INPUT_SCRIPT(input_action_get_keyboard_key)
{
    GAME_SCRIPT("qil_Script_input_action_get_keyboard_key");
    Value binding = BindingOf(self, other, Arg(0), Or(Arg(1), 0));
    if (B(is_struct)(binding).Bool()) return game::Return(result, Of(binding, V(kk)).Get());
    return game::Return(result, Value(-1));
}

INPUT_SCRIPT(input_action_get_gamepad_button)
{
    GAME_SCRIPT("qil_Script_input_action_get_gamepad_button");
    Value binding = BindingOf(self, other, Arg(0), Or(Arg(1), 0));
    return game::Return(result, Of(binding, V(gb)).Get());
}

INPUT_SCRIPT(input_action_get_mouse_button)
{
    GAME_SCRIPT("qil_Script_input_action_get_mouse_button");
    Value binding = BindingOf(self, other, Arg(0), Or(Arg(1), 0));
    return game::Return(result, Of(binding, V(mb)).Get());
}

// ---- names -----------------------------------------------------------------------------------------------------

// A key's name; codes without a row from 65 to 126 are their character.
INPUT_SCRIPT(keyboard_get_key_name)
{
    GAME_SCRIPT("qil_Script_keyboard_get_key_name");
    Value key = Arg(0);
    Value name = NameOf(kKeyNames, key);
    if (name != Value("")) return game::Return(result, name);
    if (key > Value(64) && key < Value(127)) return game::Return(result, B(chr)(key));
    return game::Return(result, Value(""));
}

INPUT_SCRIPT(gamepad_get_button_name)
{
    GAME_SCRIPT("qil_Script_gamepad_get_button_name");
    (void)self;
    (void)other;
    return game::Return(result, NameOf(kGamepadNames, Arg(0)));
}

INPUT_SCRIPT(mouse_get_button_name)
{
    GAME_SCRIPT("qil_Script_mouse_get_button_name");
    (void)self;
    (void)other;
    return game::Return(result, NameOf(kMouseNames, Arg(0)));
}

// input_action_get_name(action, brackets = false, player = 0): the gamepad name while the gamepad was used last
// (the key name when the gamepad code has none), else the key name; in brackets of the kind of input.
INPUT_SCRIPT(input_action_get_name)
{
    GAME_SCRIPT("qil_Script_input_action_get_name");
    Value brackets = Or(Arg(1), false);
    Value binding = BindingOf(self, other, Arg(0), Or(Arg(2), 0));
    if (binding == Value()) return game::Return(result, Value(""));
    Value type = G(__input_type).Get();
    Value name = "";
    if (type == Value(1)) name = S(gamepad_get_button_name)(binding.Get(V(gb)));
    if (name == Value("") || type == Value(0)) name = S(keyboard_get_key_name)(binding.Get(V(kk)));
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

INPUT_SCRIPT(input_recording_start)
{
    GAME_SCRIPT("qil_Script_input_recording_start");
    Value player = Or(Arg(0), 0);
    if (Elem(G(__recording_queue), player) != Value(-1)) Throw("You can't record inputs for the same player twice at once.");
    if (Elem(G(__playing_queue), player) != Value(-1))
        Throw("You can't record inputs while also playing an input recording of the same player.");
    G(__recording_queue)[player] = B(ds_queue_create)();
    return result;
}

// The recording as the queue's text, ended by the frame counter and "|"; "" when the player is not recorded.
INPUT_SCRIPT(input_recording_stop)
{
    GAME_SCRIPT("qil_Script_input_recording_stop");
    Value player = Or(Arg(0), 0);
    Value queue = Elem(G(__recording_queue), player);
    if (queue == Value(-1)) return game::Return(result, Value(""));
    B(ds_queue_enqueue)(queue, B(string)(Elem(G(__recording_frame), player)) + Value("|"));
    Value text = B(ds_queue_write)(queue);
    B(ds_queue_destroy)(queue);
    G(__recording_queue)[player] = -1;
    G(__recording_frame)[player] = 0;
    return game::Return(result, text);
}

// input_recording_play(recording, callback = -1, player = 0): every player's input cleared, then the player's
// actions come from the recording until it runs out.
INPUT_SCRIPT(input_recording_play)
{
    GAME_SCRIPT("qil_Script_input_recording_play");
    Value callback = Or(Arg(1), -1);
    Value player = Or(Arg(2), 0);
    if (Elem(G(__recording_queue), player) != Value(-1))
        Throw("You can't play an input recording while also recording another one.");
    if (Elem(G(__playing_queue), player) != Value(-1)) Throw("You can't play 2 input recordings of the same player at once.");
    S(__input_system_clear)(false);
    G(__playing_queue)[player] = B(ds_queue_create)();
    B(ds_queue_read)(Elem(G(__playing_queue), player), Arg(0));
    G(__recording_callback)[player] = callback;
    return result;
}

INPUT_SCRIPT(input_is_recording)
{
    GAME_SCRIPT("qil_Script_input_is_recording");
    (void)other;
    return game::Return(result, Truth(Elem(G(__recording_queue), Or(Arg(0), 0)) != Value(-1)));
}

INPUT_SCRIPT(input_is_playing)
{
    GAME_SCRIPT("qil_Script_input_is_playing");
    (void)other;
    return game::Return(result, Truth(Elem(G(__playing_queue), Or(Arg(0), 0)) != Value(-1)));
}

#undef INPUT_SCRIPT

// The file body: every function bound to the global of its name. It creates none of the library's state.
RValue* qil_GlobalScript_scr_winput(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_winput");
    (void)other;
    (void)argc;
    (void)args;
    G(input_system_init) = game::Method(qil_Script_input_system_init, self);
    G(input_action_add) = game::Method(qil_Script_input_action_add, self);
    G(input_system_start) = game::Method(qil_Script_input_system_start, self);
    G(__create_input_states) = game::Method(qil_Script___create_input_states, self);
    G(__input_system_clear) = game::Method(qil_Script___input_system_clear, self);
    G(input_system_destroy) = game::Method(qil_Script_input_system_destroy, self);
    G(input_system_set_player_count) = game::Method(qil_Script_input_system_set_player_count, self);
    G(input_system_set_analog_threshold) = game::Method(qil_Script_input_system_set_analog_threshold, self);
    G(input_system_set_axis_deadzone) = game::Method(qil_Script_input_system_set_axis_deadzone, self);
    G(input_system_set_double_press_delay) = game::Method(qil_Script_input_system_set_double_press_delay, self);
    G(input_system_set_long_press_threshold) = game::Method(qil_Script_input_system_set_long_press_threshold, self);
    G(input_system_set_tick_speed) = game::Method(qil_Script_input_system_set_tick_speed, self);
    G(input_system_set_block_mouse_input_when_unfocused) =
        game::Method(qil_Script_input_system_set_block_mouse_input_when_unfocused, self);
    G(input_system_get_player_count) = game::Method(qil_Script_input_system_get_player_count, self);
    G(input_system_get_analog_threshold) = game::Method(qil_Script_input_system_get_analog_threshold, self);
    G(input_system_get_axis_deadzone) = game::Method(qil_Script_input_system_get_axis_deadzone, self);
    G(input_system_get_double_press_delay) = game::Method(qil_Script_input_system_get_double_press_delay, self);
    G(input_system_get_long_press_threshold) = game::Method(qil_Script_input_system_get_long_press_threshold, self);
    G(input_system_get_tick_speed) = game::Method(qil_Script_input_system_get_tick_speed, self);
    G(input_system_get_block_mouse_input_when_unfocused) =
        game::Method(qil_Script_input_system_get_block_mouse_input_when_unfocused, self);
    G(input_system_update) = game::Method(qil_Script_input_system_update, self);
    G(input_system_async) = game::Method(qil_Script_input_system_async, self);
    G(mouse_in_window) = game::Method(qil_Script_mouse_in_window, self);
    G(input_check) = game::Method(qil_Script_input_check, self);
    G(input_check_pressed) = game::Method(qil_Script_input_check_pressed, self);
    G(input_check_released) = game::Method(qil_Script_input_check_released, self);
    G(input_check_double) = game::Method(qil_Script_input_check_double, self);
    G(input_check_double_pressed) = game::Method(qil_Script_input_check_double_pressed, self);
    G(input_check_double_released) = game::Method(qil_Script_input_check_double_released, self);
    G(input_check_hold_time) = game::Method(qil_Script_input_check_hold_time, self);
    G(input_check_analogue) = game::Method(qil_Script_input_check_analogue, self);
    G(input_check_long) = game::Method(qil_Script_input_check_long, self);
    G(input_get_last_pressed) = game::Method(qil_Script_input_get_last_pressed, self);
    G(input_get_type) = game::Method(qil_Script_input_get_type, self);
    G(input_action_remap) = game::Method(qil_Script_input_action_remap, self);
    G(input_action_link) = game::Method(qil_Script_input_action_link, self);
    G(input_action_get_keyboard_key) = game::Method(qil_Script_input_action_get_keyboard_key, self);
    G(input_action_get_gamepad_button) = game::Method(qil_Script_input_action_get_gamepad_button, self);
    G(input_action_get_mouse_button) = game::Method(qil_Script_input_action_get_mouse_button, self);
    G(keyboard_get_key_name) = game::Method(qil_Script_keyboard_get_key_name, self);
    G(gamepad_get_button_name) = game::Method(qil_Script_gamepad_get_button_name, self);
    G(mouse_get_button_name) = game::Method(qil_Script_mouse_get_button_name, self);
    G(input_action_get_name) = game::Method(qil_Script_input_action_get_name, self);
    G(input_recording_start) = game::Method(qil_Script_input_recording_start, self);
    G(input_recording_stop) = game::Method(qil_Script_input_recording_stop, self);
    G(input_recording_play) = game::Method(qil_Script_input_recording_play, self);
    G(input_is_recording) = game::Method(qil_Script_input_is_recording, self);
    G(input_is_playing) = game::Method(qil_Script_input_is_playing, self);
    return result;
}
