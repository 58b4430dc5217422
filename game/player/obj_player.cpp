// obj_player: the player's ship. It steers around the tunnel from its player's input, bobs, fires on a cadence
// set by the ring level and tests itself against enemy bullets, enemies and obstacle walls. A hit costs the shield
// (four seconds of flashing, untouchable) or the ship; the last ship's death starts the end of the game.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

#define PLAYER_FN(name) qil_Script_anon_qil_Object_obj_player_Create_0_##name##_qil_Object_obj_player_Create_0
#define PLAYER_FN_NAME(name) "qil_Script_anon_qil_Object_obj_player_Create_0_" #name "_qil_Object_obj_player_Create_0"

void qil_Object_obj_player_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_PreCreate_0");
    B(event_inherited)();
    LINE(1);
    I(player_index) = 0;
    I(z) = 16;
}

// flash = function() { visible = !visible; }
RValue* PLAYER_FN(flash)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(flash));
    (void)other;
    (void)argc;
    (void)args;
    LINE(6);
    I(visible) = !I(visible);
    return game::Return(result, Value());
}

// end_flashing = function() { timer_destroy(flash_timer); invincible = false; visible = true; }
RValue* PLAYER_FN(end_flashing)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(end_flashing));
    (void)argc;
    (void)args;
    LINE(10);
    S(timer_destroy)(I(flash_timer));
    I(invincible) = false;
    I(visible) = true;
    return game::Return(result, Value());
}

// get_hit: the shield goes first; without one the ship dies.
RValue* PLAYER_FN(get_hit)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(get_hit));
    (void)argc;
    (void)args;
    LINE(17);
    S(screen_shake)(64);
    if (I(extra_life).Get() != Value(0)) {
        LINE(19);
        G(level) = 0;
        I(extra_life) -= 1;
        S(sfx_play)(1);
        I(flash_timer) = S(timer_ms)(I(flash), 100, true);
        S(timer_ms)(I(end_flashing), 4000);
        I(invincible) = true;
        LINE(25);
        const Value z = I(z);
        WITH(B(instance_create_layer)(I(x), I(y), G(layer), obj_score))
        {
            I(z) = z;
            I(text) = "SHIELD\nLOST";
            I(color) = 2;
        }
    } else {
        LINE(32);
        M(I(die))();
    }
    return game::Return(result, Value());
}

// die: the ship is gone; the last ship alive tells the controller to end the game.
RValue* PLAYER_FN(die)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(die));
    (void)argc;
    (void)args;
    LINE(37);
    if (B(instance_number)(obj_player) == Value(1)) {
        G(last_player_x) = I(x);
        WITH(obj_controller)
        {
            S(timer_ms)(I(set_state), 3000, false, 4);
            I(flash_timer) = S(timer_ms)(I(flash_cursor), 250, true);
            M(I(set_multiplied_score))();
        }
        if (B(audio_is_playing)(G(music))) B(audio_sound_gain)(G(music), 0.125, 2);
    }
    LINE(47);
    S(sfx_play)(16);
    B(instance_destroy)();
    const Value x = I(x), y = I(y), z = I(z);
    const Value text = Value("PLAYER ") + B(string)(I(player_index) + Value(1)) + Value(" OUT!");
    WITH(B(instance_create_layer)(x, y, G(layer), obj_score))
    {
        I(z) = z;
        I(text) = text;
        I(color) = 2;
        I(wait_longer) = true;
    }
    LINE(58);
    for (int32_t i = 0; i < 32; ++i) {
        WITH(B(instance_create_layer)(x, y, G(layer), obj_particle))
        {
            I(z) = z;
            I(xspeed) = B(random_range)(-1.5, 1.5);
            I(yspeed) = B(random_range)(-1.5, 1.5);
            I(zspeed) = B(random_range)(2, 5);
            I(grav) = 0.125;
            I(life) = B(random_range)(16, 32);
            I(color) = 1;
        }
    }
    return game::Return(result, Value());
}

// shoot: one volley, chosen by the ring level.
RValue* PLAYER_FN(shoot)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(shoot));
    (void)argc;
    (void)args;
    LINE(71);
    S(sfx_play)(13, false, false);
    const Value x = I(x), y = I(y) + Value(16), z = I(z), level = G(level);
    // One bullet: size undefined leaves the bullet's own; spread undefined skips set_speed.
    auto bullet = [&](double offset, const Value& size, const Value& base, const Value& spread) {
        WITH(B(instance_create_layer)(x + Value(offset), y, G(layer), obj_playerbullet))
        {
            I(z) = z;
            if (!size.IsUndefined()) I(size) = size;
            if (!spread.IsUndefined()) M(I(set_speed))(base, spread);
        }
    };
    const Value none;
    if (level > Value(3)) {
        bullet(-2, 2, none, none);
        bullet(2, 2, none, none);
    } else if (level > Value(2)) {
        bullet(-2, 2, -0.25, 0);
        bullet(0, 2, 0, 0);
        bullet(2, 2, 0.25, 0);
    } else if (level > Value(1)) {
        bullet(-1, 1, -0.125, 0.015625);
        bullet(1, 1, 0.125, 0.015625);
    } else if (level > Value(0)) {
        bullet(0, 1.5, 0, 0.03125);
    } else {
        bullet(0, none, 0, 0.125);
    }
    return game::Return(result, Value());
}

void qil_Object_obj_player_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_Create_0");
    LINE(1);
    I(invincible) = false;
    I(flash_timer) = -1;
    I(extra_life) = G(difficulty).Get() <= Value(0) ? 1 : 0;
    LINE(5);
    I(flash) = game::Method(PLAYER_FN(flash), self);
    I(end_flashing) = game::Method(PLAYER_FN(end_flashing), self);
    I(get_hit) = game::Method(PLAYER_FN(get_hit), self);
    I(die) = game::Method(PLAYER_FN(die), self);
    I(shoot) = game::Method(PLAYER_FN(shoot), self);
    LINE(95);
    I(shoot_timer) = 0;
    if (I(player_index).Get() > G(player_count) - Value(1)) B(instance_destroy)(I(id), false);
}

void qil_Object_obj_player_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_Step_0");
    LINE(1);
    Value move;
    if (G(player_count).Get() == Value(1)) {
        move = S(input_check)(1, 0) - S(input_check)(0, 0) + S(input_check_analogue)(4, 0) + S(input_check)(1, 1) -
               S(input_check)(0, 1) + S(input_check_analogue)(4, 1);
    } else {
        const Value p = I(player_index);
        move = S(input_check)(1, p) - S(input_check)(0, p) + S(input_check_analogue)(4, p);
    }
    move = B(clamp)(move, -1, 1);
    LINE(9);
    I(x) += move * Value(1.5) * G(game_speed);
    I(z) = Value(16) + Value(2) * B(sin)(I(current_time) / Value(512));

    LINE(12);
    const Value level = G(level);
    Value interval = 20;
    if (level > Value(3))
        interval = 8;
    else if (level > Value(2))
        interval = 24;
    else if (level > Value(1))
        interval = 20;
    else if (level > Value(0))
        interval = 12;

    LINE(24);
    if (Of(obj_controller, V(state)).Get() == Value(0)) {
        I(shoot_timer) += G(game_speed);
        if (I(shoot_timer).Get() > interval) {
            I(shoot_timer) -= interval;
            M(I(shoot))();
        }
    }

    // The hazards: the first hit ends the tests of this step, so one step costs at most one hit.
    LINE(32);
    if (!I(invincible)) {
        Value c = S(collision_check)(obj_enemybullet);
        if (c != Value(-1)) {
            M(I(get_hit))();
            B(instance_destroy)(c);
            return;
        }
        c = S(collision_check)(obj_enemyparent);
        if (c != Value(-1)) {
            M(I(get_hit))();
            M(Of(c, V(die)).Get())(false);
            return;
        }
        if (S(collision_check)(obj_obstacle) != Value(-1)) M(I(get_hit))();
    }
}

// User Event 0: the hull in the player's colour and, while a shield is held, four turning rings.
void qil_Object_obj_player_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_Other_10");
    LINE(1);
    B(draw_set_colour)(B(merge_color)(G(color_light), G(color_alt2), I(player_index) / Value(2)));
    const Value x = I(x), y = I(y), z = I(z);
    B(draw_primitive_begin)(3);
    S(draw_vertex_3d)(x, y + Value(8), z);
    S(draw_vertex_3d)(x - Value(4), y - Value(8), z);
    S(draw_vertex_3d)(x, y, z);
    S(draw_vertex_3d)(x + Value(4), y - Value(8), z);
    S(draw_vertex_3d)(x, y + Value(8), z);
    B(draw_primitive_end)();
    LINE(10);
    if (I(extra_life).Get() != Value(0)) {
        const Value t = I(current_time) * Value(0.1);
        B(draw_set_alpha)(1.0 / 3.0);
        for (int32_t i = -1; i <= 2; ++i) {
            const Value zz = z + Value(4 * i);
            B(draw_primitive_begin)(3);
            for (Value a = t; a < t + Value(360); a += Value(45))
                S(draw_vertex_3d)(x + B(lengthdir_x)(8, a), y + B(lengthdir_y)(16, a), zz);
            S(draw_vertex_3d)(x + B(lengthdir_x)(8, t), y + B(lengthdir_y)(16, t), zz);
            B(draw_primitive_end)();
        }
        B(draw_set_alpha)(1);
    }
    B(draw_set_colour)(16777215);
}
