// obj_player: the player's ship. It steers around the tunnel from its player's input, bobs, fires on a cadence
// set by the ring level and tests itself against enemy bullets, enemies and obstacle walls. A hit costs the shield
// (four seconds of flashing, untouchable) or the ship; the last ship's death starts the end of the game.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

// Carries a ship from creation to death. Create stores its actions as methods on the instance,
// since Step and the timers reach them through it. Step turns input into motion, feeds the shot
// timer and then tests the hazards; a hit goes to get_hit, which either spends a shield and starts
// two timers or hands over to die. The global level ties attack to defence: it picks both volley
// and cadence, and a lost shield puts it back to 0. The invincible flag, raised by get_hit and
// lowered by end_flashing, switches the hazard tests off in between.
#define PLAYER_FN(name) qil_Script_anon_qil_Object_obj_player_Create_0_##name##_qil_Object_obj_player_Create_0
#define PLAYER_FN_NAME(name) "qil_Script_anon_qil_Object_obj_player_Create_0_" #name "_qil_Object_obj_player_Create_0"

void qil_Object_obj_player_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    // Set before Create runs, because Create compares this index with the player count.
    SELF_VAR(player_index) = 0;
    SELF_VAR(z) = 16;
}

// flash = function() { visible = !visible; }
RValue* PLAYER_FN(flash)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(flash));
    (void)other;
    (void)argc;
    (void)args;
    LINE(6);
    SELF_VAR(visible) = !SELF_VAR(visible);
    return game::Return(result, Value());
}

// end_flashing = function() { timer_destroy(flash_timer); invincible = false; visible = true; }
RValue* PLAYER_FN(end_flashing)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(end_flashing));
    (void)argc;
    (void)args;
    LINE(10);
    CALL_SCRIPT(timer_destroy)(SELF_VAR(flash_timer));
    SELF_VAR(invincible) = false;
    // Forced on, since the toggling may have stopped on a hidden frame.
    SELF_VAR(visible) = true;
    return game::Return(result, Value());
}

// get_hit: the shield goes first; without one the ship dies.
RValue* PLAYER_FN(get_hit)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(PLAYER_FN_NAME(get_hit));
    (void)argc;
    (void)args;
    LINE(17);
    CALL_SCRIPT(screen_shake)(64);
    if (SELF_VAR(extra_life).Get() != Value(0)) {
        LINE(19);
        // The level is global, so in a game with several ships one lost shield weakens the fire of
        // them all.
        GLOBAL_VAR(level) = 0;
        SELF_VAR(extra_life) -= 1;
        CALL_SCRIPT(sfx_play)(1);
        // The handle is kept because this timer repeats every 100 ms until end_flashing destroys
        // it, about 40 toggles in the 4000 ms set below.
        SELF_VAR(flash_timer) = CALL_SCRIPT(timer_ms)(SELF_VAR(flash), 100, true);
        CALL_SCRIPT(timer_ms)(SELF_VAR(end_flashing), 4000);
        SELF_VAR(invincible) = true;
        LINE(25);
        // Copied first: inside the WITH block SELF_VAR means the new score object, not the ship.
        const Value z = SELF_VAR(z);
        WITH(CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_score))
        {
            SELF_VAR(z) = z;
            SELF_VAR(text) = "SHIELD\nLOST";
            SELF_VAR(color) = 2;
        }
    } else {
        LINE(32);
        CALL_METHOD(SELF_VAR(die))();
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
    // Counted before the destroy below, so this ship is still included and 1 means that no other
    // is left.
    if (CALL_BUILTIN(instance_number)(obj_player) == Value(1)) {
        GLOBAL_VAR(last_player_x) = SELF_VAR(x);
        WITH(obj_controller)
        {
            // The end is delayed by three seconds, which leaves time for the explosion and the
            // text to play out.
            CALL_SCRIPT(timer_ms)(SELF_VAR(set_state), 3000, false, 4);
            SELF_VAR(flash_timer) = CALL_SCRIPT(timer_ms)(SELF_VAR(flash_cursor), 250, true);
            CALL_METHOD(SELF_VAR(set_multiplied_score))();
        }
        if (CALL_BUILTIN(audio_is_playing)(GLOBAL_VAR(music)))
            CALL_BUILTIN(audio_sound_gain)(GLOBAL_VAR(music), 0.125, 2);
    }
    LINE(47);
    CALL_SCRIPT(sfx_play)(16);
    CALL_BUILTIN(instance_destroy)();
    // Execution goes on after instance_destroy, so the position can still be read here for the
    // text and the sparks.
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z);
    // The index counts from zero: index 0 gives "PLAYER 1 OUT!".
    const Value text = Value("PLAYER ") + CALL_BUILTIN(string)(SELF_VAR(player_index) + Value(1)) + Value(" OUT!");
    WITH(CALL_BUILTIN(instance_create_layer)(x, y, GLOBAL_VAR(layer), obj_score))
    {
        SELF_VAR(z) = z;
        SELF_VAR(text) = text;
        SELF_VAR(color) = 2;
        SELF_VAR(wait_longer) = true;
    }
    LINE(58);
    for (int32_t i = 0; i < 32; ++i) {
        WITH(CALL_BUILTIN(instance_create_layer)(x, y, GLOBAL_VAR(layer), obj_particle))
        {
            SELF_VAR(z) = z;
            SELF_VAR(xspeed) = CALL_BUILTIN(random_range)(-1.5, 1.5);
            SELF_VAR(yspeed) = CALL_BUILTIN(random_range)(-1.5, 1.5);
            // At game speed 1, gravity of 0.125 stops a spark launched at 2 after 16 steps; one
            // launched at 5 would need 40, longer than its life of at most 32, so it vanishes
            // while still rising.
            SELF_VAR(zspeed) = CALL_BUILTIN(random_range)(2, 5);
            SELF_VAR(grav) = 0.125;
            // The particle's Step divides by this to shrink, so it must stay above zero; a life of
            // 16 takes 1/16 off the scale per step at game speed 1.
            SELF_VAR(life) = CALL_BUILTIN(random_range)(16, 32);
            SELF_VAR(color) = 1;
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
    CALL_SCRIPT(sfx_play)(13, false, false);
    // Ship values are taken into locals because the lambda assigns them inside WITH, where
    // SELF_VAR is the bullet. The 16 added to y starts shots ahead of the hull, whose tip is at y
    // + 8.
    const Value x = SELF_VAR(x), y = SELF_VAR(y) + Value(16), z = SELF_VAR(z), level = GLOBAL_VAR(level);
    // One bullet: size undefined leaves the bullet's own; spread undefined skips set_speed.
    auto bullet = [&](double offset, const Value& size, const Value& base, const Value& spread) {
        WITH(CALL_BUILTIN(instance_create_layer)(x + Value(offset), y, GLOBAL_VAR(layer), obj_playerbullet))
        {
            SELF_VAR(z) = z;
            if (!size.IsUndefined()) SELF_VAR(size) = size;
            if (!spread.IsUndefined()) CALL_METHOD(SELF_VAR(set_speed))(base, spread);
        }
    };
    const Value none;
    // Tests run from the highest level down and are strict: level 3 fires the three-bullet volley,
    // and only something above 3 reaches the first branch. Step uses the same limits for the
    // interval, so change both together.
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
    SELF_VAR(invincible) = false;
    SELF_VAR(flash_timer) = -1;
    // Difficulty 0 or below starts the ship with one shield, anything higher with none.
    SELF_VAR(extra_life) = GLOBAL_VAR(difficulty).Get() <= Value(0) ? 1 : 0;
    LINE(5);
    SELF_VAR(flash) = game::Method(PLAYER_FN(flash), self);
    SELF_VAR(end_flashing) = game::Method(PLAYER_FN(end_flashing), self);
    SELF_VAR(get_hit) = game::Method(PLAYER_FN(get_hit), self);
    SELF_VAR(die) = game::Method(PLAYER_FN(die), self);
    SELF_VAR(shoot) = game::Method(PLAYER_FN(shoot), self);
    LINE(95);
    SELF_VAR(shoot_timer) = 0;
    // Drops ships beyond the player count: with one player, index 0 stays (0 > 0 fails) and index
    // 1 goes. The false skips the Destroy event.
    if (SELF_VAR(player_index).Get() > GLOBAL_VAR(player_count) - Value(1))
        CALL_BUILTIN(instance_destroy)(SELF_VAR(id), false);
}

void qil_Object_obj_player_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_Step_0");
    LINE(1);
    Value move;
    if (GLOBAL_VAR(player_count).Get() == Value(1)) {
        // A lone player may use either input slot, so both are summed.
        move = CALL_SCRIPT(input_check)(1, 0) - CALL_SCRIPT(input_check)(0, 0) +
               CALL_SCRIPT(input_check_analogue)(4, 0) + CALL_SCRIPT(input_check)(1, 1) -
               CALL_SCRIPT(input_check)(0, 1) + CALL_SCRIPT(input_check_analogue)(4, 1);
    } else {
        const Value p = SELF_VAR(player_index);
        move =
            CALL_SCRIPT(input_check)(1, p) - CALL_SCRIPT(input_check)(0, p) + CALL_SCRIPT(input_check_analogue)(4, p);
    }
    // Keeps two devices pushed the same way from doubling the speed; opposite directions cancel
    // out.
    move = CALL_BUILTIN(clamp)(move, -1, 1);
    LINE(9);
    SELF_VAR(x) += move * Value(1.5) * GLOBAL_VAR(game_speed);
    // Bobs between 14 and 18 around the starting height; with the clock in milliseconds, one full
    // cycle takes about 3.2 seconds.
    SELF_VAR(z) = Value(16) + Value(2) * CALL_BUILTIN(sin)(SELF_VAR(current_time) / Value(512));

    LINE(12);
    const Value level = GLOBAL_VAR(level);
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
    // Only firing depends on the controller's state; steering and hazard tests run in every state.
    if (TARGET_VAR(obj_controller, state).Get() == Value(0)) {
        SELF_VAR(shoot_timer) += GLOBAL_VAR(game_speed);
        if (SELF_VAR(shoot_timer).Get() > interval) {
            // Subtracting instead of zeroing keeps the remainder, so the average rate holds when
            // game speed is fractional. At speed 1 and interval 20, the first shot comes on step
            // 21 and later ones every 20 steps. One volley at most leaves per step, so a timer
            // left high by a longer interval drains over several steps.
            SELF_VAR(shoot_timer) -= interval;
            CALL_METHOD(SELF_VAR(shoot))();
        }
    }

    // The hazards: the first hit ends the tests of this step, so one step costs at most one hit.
    LINE(32);
    // The flag is read once for all three tests. Without the early returns, a second hazard in the
    // same step would still get through after the first had taken the shield, and would kill the
    // ship.
    if (!SELF_VAR(invincible)) {
        Value c = CALL_SCRIPT(collision_check)(obj_enemybullet);
        if (c != Value(-1)) {
            CALL_METHOD(SELF_VAR(get_hit))();
            CALL_BUILTIN(instance_destroy)(c);
            return;
        }
        c = CALL_SCRIPT(collision_check)(obj_enemyparent);
        if (c != Value(-1)) {
            CALL_METHOD(SELF_VAR(get_hit))();
            CALL_METHOD(TARGET_VAR(c, die).Get())(false);
            return;
        }
        // The wall stays in place after a hit; the flashing time lets a shielded ship get past it.
        if (CALL_SCRIPT(collision_check)(obj_obstacle) != Value(-1)) CALL_METHOD(SELF_VAR(get_hit))();
    }
}

// User Event 0: the hull in the player's colour and, while a shield is held, four turning rings.
void qil_Object_obj_player_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_player_Other_10");
    LINE(1);
    // Index 0 gets the light colour, index 1 an even mix and index 2 the full second colour.
    CALL_BUILTIN(draw_set_colour)(
        CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_alt2), SELF_VAR(player_index) / Value(2)));
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z);
    // Kind 3 is a line strip, which does not close itself, so the outline ends on its first vertex
    // again.
    CALL_BUILTIN(draw_primitive_begin)(3);
    CALL_SCRIPT(draw_vertex_3d)(x, y + Value(8), z);
    CALL_SCRIPT(draw_vertex_3d)(x - Value(4), y - Value(8), z);
    CALL_SCRIPT(draw_vertex_3d)(x, y, z);
    CALL_SCRIPT(draw_vertex_3d)(x + Value(4), y - Value(8), z);
    CALL_SCRIPT(draw_vertex_3d)(x, y + Value(8), z);
    CALL_BUILTIN(draw_primitive_end)();
    LINE(10);
    if (SELF_VAR(extra_life).Get() != Value(0)) {
        // A tenth of a degree per millisecond: one turn in 3.6 seconds.
        const Value t = SELF_VAR(current_time) * Value(0.1);
        CALL_BUILTIN(draw_set_alpha)(1.0 / 3.0);
        // Rings lie at z - 4, z, z + 4 and z + 8, each an octagon with corners 45 degrees apart.
        for (int32_t i = -1; i <= 2; ++i) {
            const Value zz = z + Value(4 * i);
            CALL_BUILTIN(draw_primitive_begin)(3);
            for (Value a = t; a < t + Value(360); a += Value(45))
                CALL_SCRIPT(draw_vertex_3d)(x + CALL_BUILTIN(lengthdir_x)(8, a), y + CALL_BUILTIN(lengthdir_y)(16, a),
                                            zz);
            // Repeats the first corner to close the ring.
            CALL_SCRIPT(draw_vertex_3d)(x + CALL_BUILTIN(lengthdir_x)(8, t), y + CALL_BUILTIN(lengthdir_y)(16, t), zz);
            CALL_BUILTIN(draw_primitive_end)();
        }
        CALL_BUILTIN(draw_set_alpha)(1);
    }
    // Colour and alpha are shared drawing state, so white is put back for whatever draws next.
    CALL_BUILTIN(draw_set_colour)(16777215);
}
