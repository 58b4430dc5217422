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
    G(return_value) = fn(qil_Script_return_value);
    G(get_player_x) = fn(qil_Script_get_player_x);
    G(get_player_diff) = fn(qil_Script_get_player_diff);
    G(get_position_diff) = fn(qil_Script_get_position_diff);
    G(draw_text_wave) = fn(qil_Script_draw_text_wave);
    G(struct_get) = fn(qil_Script_struct_get);
    G(load_save) = fn(qil_Script_load_save);
    G(save_save) = fn(qil_Script_save_save);
    G(collision_check) = fn(qil_Script_collision_check);
    G(screen_shake) = fn(qil_Script_screen_shake);
    G(format_time) = fn(qil_Script_format_time);
    G(draw_text_fly) = fn(qil_Script_draw_text_fly);
    G(resize_game) = fn(qil_Script_resize_game);
    G(set_game_speed) = fn(qil_Script_set_game_speed);
    G(number_add_zeroes) = fn(qil_Script_number_add_zeroes);
    return result;
}

// return_value(value): the value, or what it returns when it is a method.
RValue* qil_Script_return_value(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_return_value");
    Value value = Arg(0);
    if (B(is_method)(value)) return game::Return(result, M(value)());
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
    Value file = B(file_text_open_read)(kSaveFile);
    if (file != Value(-1)) {
        Value text = B(file_text_read_string)(file);
        B(file_text_close)(file);
        Value data;
        try {
            data = B(json_parse)(text);
        } catch (const ZBQILException&) {
            data = Value();
        }
        if (!B(is_struct)(data)) {
            B(show_debug_message)("data.json does not hold a valid save; it is kept as data.json.bad and the game "
                                  "starts on the defaults");
            B(file_rename)(kSaveFile, kSaveFileBad);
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
    Value data = Arg(0);
    Value text = B(json_stringify)(data);
    Value file = B(file_text_open_write)(kSaveFileNew);
    if (file != Value(-1)) {
        B(file_text_write_string)(file, text);
        B(file_text_close)(file);
        if (B(file_rename)(kSaveFileNew, kSaveFile) != Value(1)) {
            B(show_debug_message)("data.json could not be replaced; the save is lost");
            B(file_delete)(kSaveFileNew);
        }
    }
    return result;
}

// struct_get(struct, name, default): the member, or the default, which the struct then holds.
RValue* qil_Script_struct_get(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_struct_get");
    Value s = Arg(0);
    Value name = Arg(1);
    if (B(variable_struct_exists)(s, name)) return game::Return(result, B(variable_struct_get)(s, name));
    B(variable_struct_set)(s, name, Arg(2));
    return game::Return(result, Arg(2));
}

// get_position_diff(position, reference): the signed distance along the shorter arc, -128 to below 128.
RValue* qil_Script_get_position_diff(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_position_diff");
    (void)self;
    (void)other;
    Value d = Arg(0) - Arg(1);
    return game::Return(result, ((d + Value(128) + Value(256)) % Value(256)) - Value(128));
}

// get_player_diff(): the signed distance from the second player instance to the first.
RValue* qil_Script_get_player_diff(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_player_diff");
    (void)argc;
    (void)args;
    Value x1 = Of(B(instance_find)(obj_player, 0), V(x));
    Value x2 = Of(B(instance_find)(obj_player, 1), V(x));
    return game::Return(result, ((x1 - x2 + Value(128) + Value(256)) % Value(256)) - Value(128));
}

// get_player_x(): the players' place around the tunnel: the one player's x, the middle of two along the shorter
// arc, or where the last player was lost.
RValue* qil_Script_get_player_x(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_get_player_x");
    (void)argc;
    (void)args;
    Value n = B(instance_number)(obj_player);
    if (n == Value(0)) return game::Return(result, G(last_player_x));
    if (n == Value(1)) return game::Return(result, Of(B(instance_find)(obj_player, 0), V(x)).Get());
    Value x1 = Of(B(instance_find)(obj_player, 0), V(x));
    Value x2 = Of(B(instance_find)(obj_player, 1), V(x));
    Value d = S(get_position_diff)(x1, x2);
    return game::Return(result, (Value(256) + x2 + d / Value(2)) % Value(256));
}

// collision_check(object): a hit at the caller's place, one turn to the right, or one turn to the left; else -1.
RValue* qil_Script_collision_check(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_collision_check");
    Value object = Arg(0);
    Value r = B(instance_place)(I(x), I(y), object);
    if (r) return game::Return(result, r);
    r = B(instance_place)(I(x) + Value(256), I(y), object);
    if (r) return game::Return(result, r);
    r = B(instance_place)(I(x) - Value(256), I(y), object);
    if (r) return game::Return(result, r);
    return game::Return(result, -1);
}

// screen_shake(amount): starts a shake, or adds half the amount to one that runs.
RValue* qil_Script_screen_shake(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_screen_shake");
    (void)self;
    (void)other;
    if (!(G(shake) > Value(0)))
        G(shake) = Arg(0);
    else
        G(shake) += Arg(0) / Value(2);
    return result;
}

// format_time(milliseconds): "mm:ss" within the hour.
RValue* qil_Script_format_time(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_format_time");
    Value t = Arg(0) / Value(1000);
    Value hours = B(floor)(t / Value(3600));
    Value minutes = B(floor)((t - hours * Value(3600)) / Value(60));
    Value seconds = B(floor)(t - hours * Value(3600) - minutes * Value(60));
    if (minutes < Value(10)) minutes = Value("0") + B(string)(minutes);
    if (seconds < Value(10)) seconds = Value("0") + B(string)(seconds);
    return game::Return(result, B(string)(minutes) + Value(":") + B(string)(seconds));
}

// number_add_zeroes(value, width): the value's text with leading zeros up to width characters.
RValue* qil_Script_number_add_zeroes(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_number_add_zeroes");
    Value s = B(string)(Arg(0));
    while (B(string_length)(s) < Arg(1))
        s = Value("0") + s;
    return game::Return(result, s);
}

// draw_text_wave(x, y, text): characters in 8-pixel cells bobbing in a travelling wave, lines 16 pixels apart;
// "#" is drawn as a dimmed "0".
RValue* qil_Script_draw_text_wave(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_draw_text_wave");
    Value x = Arg(0);
    Value y = Arg(1);
    Value text = Arg(2);
    Value line = 0;
    Value column = 0;
    Value phase = I(current_time) / Value(150);
    for (Value i = 1; i < B(string_length)(text) + Value(1); i += Value(1)) {
        Value c = B(string_char_at)(text, i);
        if (c == Value("\n")) {
            line += Value(1);
            column = 0;
            continue;
        }
        Value px = x + column * Value(8);
        Value py = y + Value(2) * B(sin)((phase + column) * Value(3.141592653589793) / Value(4)) + line * Value(16);
        if (c != Value("#")) {
            S(draw_text_fix)(px, py, c);
        } else {
            B(draw_set_color)(B(merge_color)(G(color_light), G(color_dark), 0.5));
            S(draw_text_fix)(px, py, "0");
            B(draw_set_color)(G(color_light));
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
    Value x = Arg(0);
    Value y = Arg(1);
    Value text = Arg(2);
    Value clock = Arg(3);
    Value line = 0;
    Value offset = Value(-4) * B(string_length)(B(string_copy)(text, 0, B(string_pos)("\n", text)));
    Value n = B(string_length)(text);
    for (Value i = 1; i < n + Value(1); i += Value(1)) {
        Value quarter = n / Value(4);
        Value lead = (n - i) / quarter;
        Value base = n / quarter;
        Value s = clock + lead;
        Value dx = 0;
        Value dz = 0;
        if (s < Value(6) + base) {
            Value u = (s - base) / Value(6);
            dx = S(ease_out_quad)(I(room_width), 0, u);
            dz = S(ease_out_quad)(-256, 0, u);
        } else if (s > Value(26) - base) {
            Value u = (s - Value(26) + base) / Value(6);
            dx = S(ease_in_quad)(0, -I(room_width), u);
            dz = S(ease_in_quad)(0, -256, u);
        }
        Value c = B(string_char_at)(text, i);
        if (c != Value("\n")) {
            SN(draw_text_3d)(x + dx + offset + Value(12), dz, y + line * Value(24), c, 1, 1, 0, false, Value());
            offset += Value(8);
        } else {
            line += Value(1);
            Value rest = B(string_copy)(text, i + Value(1), n);
            Value next = B(string_pos)("\n", rest);
            Value count = next == Value(0) ? B(string_length)(rest) : next - Value(1);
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
    Value change_window = Arg(0);
    if (change_window.IsUndefined()) change_window = false;
    Value r;
    if (G(version) == Value(2)) {
        r = Value(16.0 / 9.0);
    } else {
        if (change_window) {
            if (G(screen_size)) {
                B(window_set_fullscreen)(false);
                B(window_set_size)(Value(426) * G(screen_size), Value(240) * G(screen_size));
            } else {
                B(window_set_fullscreen)(true);
            }
        }
        Value w = G(screen_size) ? B(window_get_width)() : B(display_get_width)();
        Value h = G(screen_size) ? B(window_get_height)() : B(display_get_height)();
        if (w > Value(0) && h > Value(0)) r = w / h;
    }
    // The logical size must make a valid surface (1 to 8192 pixels a side); a window shape that gives none (a
    // minimised window, a window a pixel high) keeps the last good size.
    Value width, height;
    if (!r.IsUndefined()) {
        if (r < Value(4.0 / 3.0)) {
            width = 320;
            height = B(floor)(Value(320) / r);
        } else {
            width = B(floor)(Value(240) * r);
            height = 240;
        }
        if (!(width >= Value(1) && width <= Value(8192) && height >= Value(1) && height <= Value(8192))) r = Value();
    }
    if (!r.IsUndefined()) {
        I(room_width) = width;
        I(room_height) = height;
        B(surface_resize)(I(application_surface), I(room_width), I(room_height));
        B(display_set_gui_size)(I(room_width), I(room_height));
    }
    if (change_window && G(version) != Value(2)) S(timer)(BF(window_center), 2);
    if (!r.IsUndefined()) {
        WITH(obj_tunnel)
        {
            M(I(recreate_surface))();
        }
        WITH(obj_background)
        {
            M(I(recreate_surface))();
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
    Value framerate = G(framerate);
    if (framerate == Value(0))
        rate = 30;
    else if (framerate == Value(2))
        rate = 75;
    else if (framerate == Value(3))
        rate = 120;
    else if (framerate == Value(4))
        rate = 144;
    B(game_set_speed)(rate, 0);
    return result;
}
