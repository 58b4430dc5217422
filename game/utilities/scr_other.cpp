// scr_other: the shared helpers of the game's objects: the save file "data.json", struct members with defaults,
// plain-or-computed values, the players' place around the tunnel, seam-aware collisions, screen shake, time and
// number texts, wave and flying text, the window's logical size and the frame limit.
#include "GameFunctions.h"
#include "GameScript.h"
#include "core/RunTimeError.h"

using game::Value;

namespace {
// The save file, and the file a save is written to before it replaces the save file in one rename, so that an
// interrupted save never leaves a damaged "data.json" behind.
constexpr const char* kSaveFile = "data.json";
constexpr const char* kSaveFileNew = "data.json.new";
// A save that cannot be read is kept under this name, so the next save does not overwrite it.
constexpr const char* kSaveFileBad = "data.json.bad";
} // namespace

RValue* qil_GlobalScript_scr_other(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_other");
    (void)argc;
    (void)args;
    auto fn = [](CompiledScriptRoutine routine) { return game::Method(routine, static_cast<ZBObjectBase*>(nullptr)); };
    GLOBAL_VAR(return_value) = fn(qil_Script_return_value);
    GLOBAL_VAR(get_player_x) = fn(qil_Script_get_player_x);
    GLOBAL_VAR(get_player_diff) = fn(qil_Script_get_player_diff);
    GLOBAL_VAR(get_position_diff) = fn(qil_Script_get_position_diff);
    GLOBAL_VAR(draw_text_wave) = fn(qil_Script_draw_text_wave);
    GLOBAL_VAR(struct_get) = fn(qil_Script_struct_get);
    GLOBAL_VAR(load_save) = fn(qil_Script_load_save);
    GLOBAL_VAR(save_save) = fn(qil_Script_save_save);
    GLOBAL_VAR(collision_check) = fn(qil_Script_collision_check);
    GLOBAL_VAR(screen_shake) = fn(qil_Script_screen_shake);
    GLOBAL_VAR(format_time) = fn(qil_Script_format_time);
    GLOBAL_VAR(draw_text_fly) = fn(qil_Script_draw_text_fly);
    GLOBAL_VAR(resize_game) = fn(qil_Script_resize_game);
    GLOBAL_VAR(set_game_speed) = fn(qil_Script_set_game_speed);
    GLOBAL_VAR(number_add_zeroes) = fn(qil_Script_number_add_zeroes);
    return result;
}

// return_value(value): the value, or what it returns when it is a method.
RValue* qil_Script_return_value(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_return_value");
    Value value = ARG(0);
    if (CALL_BUILTIN(is_method)(value)) return game::Return(result, CALL_METHOD(value)());
    return game::Return(result, value);
}

// The empty struct literal of load_save.
RValue* qil_Script____struct___2_load_save_qil_GlobalScript_scr_other(CInstance* self, CInstance* other,
                                                                        RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___2_load_save_qil_GlobalScript_scr_other");
    (void)other;
    (void)argc;
    (void)args;
    game::ConstructorPrologue(self, "qil_Script____struct___2_load_save_qil_GlobalScript_scr_other",
                              qil_Script____struct___2_load_save_qil_GlobalScript_scr_other);
    return result;
}

// load_save(): the save struct from "data.json"; an empty struct when there is no file, or when its text is not a
// JSON object (an interrupted or hand-edited save): the game then starts on its defaults instead of failing.
RValue* qil_Script_load_save(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_load_save");
    (void)argc;
    (void)args;
    Value file = CALL_BUILTIN(file_text_open_read)(kSaveFile);
    if (file != Value(-1)) {
        Value text = CALL_BUILTIN(file_text_read_string)(file);
        CALL_BUILTIN(file_text_close)(file);
        Value data;
        try {
            data = CALL_BUILTIN(json_parse)(text);
        } catch (const ZBQILException&) {
            data = Value();
        }
        if (!CALL_BUILTIN(is_struct)(data)) {
            CALL_BUILTIN(show_debug_message)(
                "data.json does not hold a valid save; it is kept as data.json.bad and the game "
                "starts on the defaults");
            CALL_BUILTIN(file_rename)(kSaveFile, kSaveFileBad);
            return game::Return(result, NEW(___struct___2_load_save_qil_GlobalScript_scr_other));
        }
        return game::Return(result, data);
    }
    return game::Return(result, NEW(___struct___2_load_save_qil_GlobalScript_scr_other));
}

// save_save(data): the struct as the whole new content of "data.json". The text goes to a new file first, which
// then replaces the save file, so the old save stays whole until the new one is complete.
RValue* qil_Script_save_save(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_save_save");
    Value data = ARG(0);
    Value text = CALL_BUILTIN(json_stringify)(data);
    Value file = CALL_BUILTIN(file_text_open_write)(kSaveFileNew);
    if (file != Value(-1)) {
        CALL_BUILTIN(file_text_write_string)(file, text);
        CALL_BUILTIN(file_text_close)(file);
        if (CALL_BUILTIN(file_rename)(kSaveFileNew, kSaveFile) != Value(1)) {
            CALL_BUILTIN(show_debug_message)("data.json could not be replaced; the save is lost");
            CALL_BUILTIN(file_delete)(kSaveFileNew);
        }
    }
    return result;
}

// struct_get(struct, name, default): the member, or the default, which the struct then holds.
RValue* qil_Script_struct_get(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_struct_get");
    Value s = ARG(0);
    Value name = ARG(1);
    if (CALL_BUILTIN(variable_struct_exists)(s, name))
        return game::Return(result, CALL_BUILTIN(variable_struct_get)(s, name));
    CALL_BUILTIN(variable_struct_set)(s, name, ARG(2));
    return game::Return(result, ARG(2));
}

// get_position_diff(position, reference): the signed distance along the shorter arc, -128 to below 128.
RValue* qil_Script_get_position_diff(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_position_diff");
    (void)self;
    (void)other;
    Value d = ARG(0) - ARG(1);
    return game::Return(result, ((d + Value(128) + Value(256)) % Value(256)) - Value(128));
}

// get_player_diff(): the signed distance from the second player instance to the first.
RValue* qil_Script_get_player_diff(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_player_diff");
    (void)argc;
    (void)args;
    Value x1 = TARGET_VAR(CALL_BUILTIN(instance_find)(obj_player, 0), x);
    Value x2 = TARGET_VAR(CALL_BUILTIN(instance_find)(obj_player, 1), x);
    return game::Return(result, ((x1 - x2 + Value(128) + Value(256)) % Value(256)) - Value(128));
}

// get_player_x(): the players' place around the tunnel: the one player's x, the middle of two along the shorter
// arc, or where the last player was lost.
RValue* qil_Script_get_player_x(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_player_x");
    (void)argc;
    (void)args;
    Value n = CALL_BUILTIN(instance_number)(obj_player);
    if (n == Value(0)) return game::Return(result, GLOBAL_VAR(last_player_x));
    if (n == Value(1)) return game::Return(result, TARGET_VAR(CALL_BUILTIN(instance_find)(obj_player, 0), x).Get());
    Value x1 = TARGET_VAR(CALL_BUILTIN(instance_find)(obj_player, 0), x);
    Value x2 = TARGET_VAR(CALL_BUILTIN(instance_find)(obj_player, 1), x);
    Value d = CALL_SCRIPT(get_position_diff)(x1, x2);
    return game::Return(result, (Value(256) + x2 + d / Value(2)) % Value(256));
}

// collision_check(object): a hit at the caller's place, one turn to the right, or one turn to the left; else -1.
RValue* qil_Script_collision_check(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_collision_check");
    Value object = ARG(0);
    Value r = CALL_BUILTIN(instance_place)(SELF_VAR(x), SELF_VAR(y), object);
    if (r) return game::Return(result, r);
    r = CALL_BUILTIN(instance_place)(SELF_VAR(x) + Value(256), SELF_VAR(y), object);
    if (r) return game::Return(result, r);
    r = CALL_BUILTIN(instance_place)(SELF_VAR(x) - Value(256), SELF_VAR(y), object);
    if (r) return game::Return(result, r);
    return game::Return(result, -1);
}

// screen_shake(amount): starts a shake, or adds half the amount to one that runs.
RValue* qil_Script_screen_shake(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_screen_shake");
    (void)self;
    (void)other;
    if (!(GLOBAL_VAR(shake) > Value(0)))
        GLOBAL_VAR(shake) = ARG(0);
    else
        GLOBAL_VAR(shake) += ARG(0) / Value(2);
    return result;
}

// format_time(milliseconds): "mm:ss" within the hour.
RValue* qil_Script_format_time(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_format_time");
    Value t = ARG(0) / Value(1000);
    Value hours = CALL_BUILTIN(floor)(t / Value(3600));
    Value minutes = CALL_BUILTIN(floor)((t - hours * Value(3600)) / Value(60));
    Value seconds = CALL_BUILTIN(floor)(t - hours * Value(3600) - minutes * Value(60));
    if (minutes < Value(10)) minutes = Value("0") + CALL_BUILTIN(string)(minutes);
    if (seconds < Value(10)) seconds = Value("0") + CALL_BUILTIN(string)(seconds);
    return game::Return(result, CALL_BUILTIN(string)(minutes) + Value(":") + CALL_BUILTIN(string)(seconds));
}

// number_add_zeroes(value, width): the value's text with leading zeros up to width characters.
RValue* qil_Script_number_add_zeroes(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_number_add_zeroes");
    Value s = CALL_BUILTIN(string)(ARG(0));
    while (CALL_BUILTIN(string_length)(s) < ARG(1))
        s = Value("0") + s;
    return game::Return(result, s);
}

// draw_text_wave(x, y, text): characters in 8-pixel cells bobbing in a travelling wave, lines 16 pixels apart;
// "#" is drawn as a dimmed "0".
RValue* qil_Script_draw_text_wave(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_wave");
    Value x = ARG(0);
    Value y = ARG(1);
    Value text = ARG(2);
    Value line = 0;
    Value column = 0;
    Value phase = SELF_VAR(current_time) / Value(150);
    for (Value i = 1; i < CALL_BUILTIN(string_length)(text) + Value(1); i += Value(1)) {
        Value c = CALL_BUILTIN(string_char_at)(text, i);
        if (c == Value("\n")) {
            line += Value(1);
            column = 0;
            continue;
        }
        Value px = x + column * Value(8);
        Value py =
            y + Value(2) * CALL_BUILTIN(sin)((phase + column) * Value(game::kPi) / Value(4)) + line * Value(16);
        if (c != Value("#")) {
            CALL_SCRIPT(draw_text_fix)(px, py, c);
        } else {
            CALL_BUILTIN(draw_set_color)(
                CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_dark), 0.5));
            CALL_SCRIPT(draw_text_fix)(px, py, "0");
            CALL_BUILTIN(draw_set_color)(GLOBAL_VAR(color_light));
        }
        column += Value(1);
    }
    return result;
}

// draw_text_fly(x, y, text, clock): characters fly in from the right and out of the depth, hold, and fly out to
// the left, the first character leading; lines 24 pixels apart, each centred on x.
RValue* qil_Script_draw_text_fly(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_fly");
    Value x = ARG(0);
    Value y = ARG(1);
    Value text = ARG(2);
    Value clock = ARG(3);
    Value line = 0;
    Value offset = Value(-4) * CALL_BUILTIN(string_length)(
                                   CALL_BUILTIN(string_copy)(text, 0, CALL_BUILTIN(string_pos)("\n", text)));
    Value n = CALL_BUILTIN(string_length)(text);
    for (Value i = 1; i < n + Value(1); i += Value(1)) {
        Value quarter = n / Value(4);
        Value lead = (n - i) / quarter;
        Value base = n / quarter;
        Value s = clock + lead;
        Value dx = 0;
        Value dz = 0;
        if (s < Value(6) + base) {
            Value u = (s - base) / Value(6);
            dx = CALL_SCRIPT(ease_out_quad)(SELF_VAR(room_width), 0, u);
            dz = CALL_SCRIPT(ease_out_quad)(-256, 0, u);
        } else if (s > Value(26) - base) {
            Value u = (s - Value(26) + base) / Value(6);
            dx = CALL_SCRIPT(ease_in_quad)(0, -SELF_VAR(room_width), u);
            dz = CALL_SCRIPT(ease_in_quad)(0, -256, u);
        }
        Value c = CALL_BUILTIN(string_char_at)(text, i);
        if (c != Value("\n")) {
            CALL_SCRIPT_NAMED(draw_text_3d)(x + dx + offset + Value(12), dz, y + line * Value(24), c, 1, 1, 0, false,
                                            Value());
            offset += Value(8);
        } else {
            line += Value(1);
            Value rest = CALL_BUILTIN(string_copy)(text, i + Value(1), n);
            Value next = CALL_BUILTIN(string_pos)("\n", rest);
            Value count = next == Value(0) ? CALL_BUILTIN(string_length)(rest) : next - Value(1);
            offset = Value(-4) * (Value(1) + count);
        }
    }
    return result;
}

// resize_game(change_window): applies the screen size and fits the room, the application surface and the GUI to
// the window's (or display's) shape, 240 pixels high (320 wide when narrower than 4:3). A window without a usable
// size (minimised) keeps the last good logical size.
RValue* qil_Script_resize_game(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_resize_game");
    Value change_window = ARG(0);
    if (change_window.IsUndefined()) change_window = false;
    Value r;
    if (GLOBAL_VAR(version) == Value(2)) {
        r = Value(16.0 / 9.0);
    } else {
        if (change_window) {
            if (GLOBAL_VAR(screen_size)) {
                CALL_BUILTIN(window_set_fullscreen)(false);
                CALL_BUILTIN(window_set_size)(Value(426) * GLOBAL_VAR(screen_size),
                                              Value(240) * GLOBAL_VAR(screen_size));
            } else {
                CALL_BUILTIN(window_set_fullscreen)(true);
            }
        }
        Value w = GLOBAL_VAR(screen_size) ? CALL_BUILTIN(window_get_width)() : CALL_BUILTIN(display_get_width)();
        Value h = GLOBAL_VAR(screen_size) ? CALL_BUILTIN(window_get_height)() : CALL_BUILTIN(display_get_height)();
        if (w > Value(0) && h > Value(0)) r = w / h;
    }
    // The logical size must make a valid surface (1 to 8192 pixels a side); a window shape that gives none (a
    // minimised window, a window a pixel high) keeps the last good size.
    Value width, height;
    if (!r.IsUndefined()) {
        if (r < Value(4.0 / 3.0)) {
            width = 320;
            height = CALL_BUILTIN(floor)(Value(320) / r);
        } else {
            width = CALL_BUILTIN(floor)(Value(240) * r);
            height = 240;
        }
        if (!(width >= Value(1) && width <= Value(8192) && height >= Value(1) && height <= Value(8192))) r = Value();
    }
    if (!r.IsUndefined()) {
        SELF_VAR(room_width) = width;
        SELF_VAR(room_height) = height;
        CALL_BUILTIN(surface_resize)(SELF_VAR(application_surface), SELF_VAR(room_width), SELF_VAR(room_height));
        CALL_BUILTIN(display_set_gui_size)(SELF_VAR(room_width), SELF_VAR(room_height));
    }
    if (change_window && GLOBAL_VAR(version) != Value(2)) CALL_SCRIPT(timer)(BUILTIN_FN(window_center), 2);
    if (!r.IsUndefined()) {
        WITH(obj_tunnel)
        {
            CALL_METHOD(SELF_VAR(recreate_surface))();
        }
        WITH(obj_background)
        {
            CALL_METHOD(SELF_VAR(recreate_surface))();
        }
    }
    return result;
}

// set_game_speed(): the frame limit as the game speed in frames per second.
RValue* qil_Script_set_game_speed(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_set_game_speed");
    (void)argc;
    (void)args;
    Value rate = 60;
    Value framerate = GLOBAL_VAR(framerate);
    if (framerate == Value(0))
        rate = 30;
    else if (framerate == Value(2))
        rate = 75;
    else if (framerate == Value(3))
        rate = 120;
    else if (framerate == Value(4))
        rate = 144;
    CALL_BUILTIN(game_set_speed)(rate, 0);
    return result;
}
