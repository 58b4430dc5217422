// scr_init: the game's shared globals with their start values, the two sprite fonts, the web service's challenge
// identifiers, the Wave constructor and the fourteen waves with their spawn patterns.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

namespace {

// The challenge identifiers of the web game service, one per challenge the main menu knows.
constexpr const char* kChallengeSd = "3f6c2a91-8d4e-4b7a-9c15-62e0d8a4b713";
constexpr const char* kChallengeSj = "a07d5e2c-41b9-4f63-8e2a-9b1c7d04f5e8";
constexpr const char* kChallengeSaEm = "5c9e13f7-26a8-4d0b-b3f1-e87a420c96d5";
constexpr const char* kChallengeSaAm = "d2b84f06-7c31-4e95-a6d8-13f59b2e07ca";
constexpr const char* kChallengeOc = "81e7c3a4-9f02-4b6d-85c7-2d4a6e1b9f30";
constexpr const char* kChallengeLpEm = "6b0f9d25-e4c8-4a17-9d3e-c5a28f71b64e";
constexpr const char* kChallengeLpAm = "e94a7b18-3d56-4c2f-b0e9-7f18c6d2a35b";
constexpr const char* kChallengeBr = "0c5d2e8f-b713-4a9e-8f64-a1e3d97c52b0";

} // namespace

// The direction rule of the patterns: 1 on odd positions of the wave, -1 otherwise.
#define DIRECTION_RULE(wave) ((wave.Get(VAR_NAME(position)) % Value(2)) ? Value(1) : Value(-1))

// Builds the shared state in dependency order: tunnel_sides before view_y, which reads it, and the
// Wave constructor before the waves array, whose entries are made with it. The spawn functions are
// only bound here, not run. The length and delay functions of waves 10 and 11 are handed to the
// constructor, which passes them to return_value, so tunnel_sides must hold a usable number by
// then.
RValue* qil_GlobalScript_scr_init(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_init");
    (void)argc;
    (void)args;
    LINE(1);
    GLOBAL_VAR(dt) = 0;
    GLOBAL_VAR(game_speed) = 0;
    // Each font maps its sprite's frames to characters in code order from 32, the space, so frame
    // 33 is "A". Reordering the frames changes the text drawn. Widths are proportional with one
    // pixel between characters, the last argument true counting as 1.
    GLOBAL_VAR(font) = CALL_BUILTIN(font_add_sprite)(6, 32, 1, true);
    GLOBAL_VAR(font_small) = CALL_BUILTIN(font_add_sprite)(5, 32, 1, true);
    GLOBAL_VAR(shake) = 0;
    GLOBAL_VAR(tunnel_sides) = 8;
    GLOBAL_VAR(starting_sector) = 0;
    GLOBAL_VAR(sector) = 0;
    GLOBAL_VAR(level) = 0;
    GLOBAL_VAR(current_color) = 0;
    GLOBAL_VAR(view_x) = 0;
    // Four units per side, with the sides capped at 8: the 8 set above gives 32, 6 sides would
    // give 24, and 12 would still give 32.
    GLOBAL_VAR(view_y) = CALL_BUILTIN(min)(GLOBAL_VAR(tunnel_sides), 8) * Value(4);
    GLOBAL_VAR(view_rot) = 0;
    GLOBAL_VAR(curve) = 0;
    GLOBAL_VAR(twist) = 0;
    // CreateOnLayer reads this global at every spawn, so a real layer must replace -1 before a
    // spawn function runs.
    GLOBAL_VAR(layer) = -1;
    GLOBAL_VAR(music) = -1;
    GLOBAL_VAR(player_count) = 1;
    GLOBAL_VAR(last_player_x) = 8;
    GLOBAL_VAR(game_score) = 0;
    // Stored as a 64-bit integer, as is challenge_type, unlike the plain zeros around it.
    GLOBAL_VAR(game_mode) = Value::Int64(0);
    GLOBAL_VAR(endless_speed) = 0;
    GLOBAL_VAR(challenge_type) = Value::Int64(0);
    LINE(40);
    GLOBAL_VAR(ch_sd) = kChallengeSd;
    GLOBAL_VAR(ch_sj) = kChallengeSj;
    GLOBAL_VAR(ch_sa_em) = kChallengeSaEm;
    GLOBAL_VAR(ch_sa_am) = kChallengeSaAm;
    GLOBAL_VAR(ch_oc) = kChallengeOc;
    GLOBAL_VAR(ch_lp_em) = kChallengeLpEm;
    GLOBAL_VAR(ch_lp_am) = kChallengeLpAm;
    GLOBAL_VAR(ch_br) = kChallengeBr;
    LINE(50);
    GLOBAL_VAR(Wave) = game::Method(qil_Script_Wave, static_cast<ZBObjectBase*>(nullptr));
    ZBObjectBase* global = game::Global();
    // Binds a spawn, length or delay function to the global object, so self inside it is the
    // global scope. The functions therefore take what they need from their arguments and from
    // globals, not from the wave as self.
    auto fn = [global](CompiledScriptRoutine routine) { return game::Method(routine, global); };
    // A wave's place in this array is its number, and the lists in scr_sectors refer to waves by
    // that number. Add new waves at the end; inserting or removing one in the middle shifts every
    // later number. The two values after the spawn function are length and delay. Wave 6's length
    // of 10.6666666666667 is 256 / 24, the number of its 24-unit steps in a full turn. Waves 10
    // and 11 give functions instead, because their values follow from the number of sides.
    GLOBAL_VAR(waves) = game::Array({
        NEW(Wave, fn(qil_Script_anon__15930), 12, 30),
        NEW(Wave, fn(qil_Script_anon__18711), 16, 30),
        NEW(Wave, fn(qil_Script_anon__23822), 16, 10),
        NEW(Wave, fn(qil_Script_anon__26293), 16, 30),
        NEW(Wave, fn(qil_Script_anon__29924), 8, 15),
        NEW(Wave, fn(qil_Script_anon__33895), 8, 15),
        NEW(Wave, fn(qil_Script_anon__37416), 10.6666666666667, 5),
        NEW(Wave, fn(qil_Script_anon__39417), 28, 12),
        NEW(Wave, fn(qil_Script_anon__43298), 1, 60),
        NEW(Wave, fn(qil_Script_anon__44889), 1, 60),
        NEW(Wave, fn(qil_Script_anon__468010), fn(qil_Script_anon__507711), fn(qil_Script_anon__512412)),
        NEW(Wave, fn(qil_Script_anon__527013), fn(qil_Script_anon__590714), fn(qil_Script_anon__595415)),
        NEW(Wave, fn(qil_Script_anon__605016), 128, 5),
        NEW(Wave, fn(qil_Script_anon__627217), 12, 45),
    });
    return result;
}

// Wave(spawn, enemies, delay): a wave record; position and counter start from the evaluated length and delay.
RValue* qil_Script_Wave(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    // Runs as a constructor: the prologue comes first, then the fields are filled in on the new
    // struct. The argument count is not checked, so all three arguments must be given.
    GAME_SCRIPT("qil_Script_Wave");
    game::ConstructorPrologue(self, "qil_Script_Wave", qil_Script_Wave);
    SELF_VAR(spawn) = ARG(0);
    SELF_VAR(enemies) = ARG(1);
    // enemies keeps the argument as given, number or function, while position takes what
    // return_value makes of it; delay and counter are paired the same way. For wave 10 with 8
    // sides, enemies stays the function and position starts at 16, delay stays the function and
    // counter starts at 24. Keeping the function lets the length be worked out again after the
    // sides change.
    SELF_VAR(position) = CALL_SCRIPT(return_value)(ARG(1));
    SELF_VAR(delay) = ARG(2);
    SELF_VAR(counter) = CALL_SCRIPT(return_value)(ARG(2));
    return result;
}

namespace {

// The shared way for every pattern to place an object. x runs around the tunnel, with 256 units to
// a full turn, and y is 1024 or -128 in the patterns below. The result is the new instance, which
// callers use to set its variables.
Value CreateOnLayer(CInstance* self, CInstance* other, const Value& x, const Value& y, int32_t object)
{
    return CALL_BUILTIN(instance_create_layer)(x, y, GLOBAL_VAR(layer), object);
}

} // namespace

// Wave 0: one saucer near the players.
RValue* qil_Script_anon__15930(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__15930");
    Value wave = ARG(0);
    // The offset of up to 64 either way is a quarter turn, so the saucer appears somewhere in the
    // half of the tunnel centred on get_player_x().
    Value inst = CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(-64, 64), 1024,
                               obj_ufo_simple);
    // instance_create_layer has already run the Create event, so this value replaces whatever
    // Create gave dir, and Create itself can't see it. The same holds for each variable set on a
    // new instance below.
    TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    return result;
}

// Wave 1: a cube on every eighth position, saucers otherwise.
RValue* qil_Script_anon__18711(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__18711");
    Value wave = ARG(0);
    // Positions 16 and 8 give cubes. Of the others, 15 gives a saucer with dir 1 and 14 one with
    // dir -1.
    if (wave.Get(VAR_NAME(position)) % Value(8) == Value(0)) {
        Value inst = CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(-64, 64), 1024,
                                   obj_cube);
        TARGET_VAR(inst, xspeed) = CALL_BUILTIN(choose)(-1, 1);
    } else {
        Value inst = CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(-64, 64), 1024,
                                   obj_ufo_simple);
        TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    }
    return result;
}

// Wave 2: one swinging saucer at the wave's start position.
RValue* qil_Script_anon__23822(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__23822");
    Value wave = ARG(0);
    // ARG(1) is an x chosen by the caller, so this pattern doesn't ask for the players' position
    // itself, as wave 0 does.
    Value inst = CreateOnLayer(self, other, ARG(1), 1024, obj_ufo);
    TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    return result;
}

// Wave 3: two swinging saucers on opposite sides.
RValue* qil_Script_anon__26293(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__26293");
    Value wave = ARG(0);
    Value inst = CreateOnLayer(self, other, ARG(1), 1024, obj_ufo);
    TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    // 128 is half of the 256-unit turn. The sum is not wrapped: an ARG(1) of 200 gives 328. Both
    // saucers get the same dir, since the position doesn't change between them.
    inst = CreateOnLayer(self, other, ARG(1) + Value(128), 1024, obj_ufo);
    TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    return result;
}

// Wave 4: two saucers from behind, either side of the point opposite the players.
RValue* qil_Script_anon__29924(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__29924");
    // The offsets come to 96 and 160, which is 32 either side of the opposite point at 128. The
    // saucer at the lower x gets the positive xspeed and the other the negative one, so the pair
    // is mirrored about that point.
    Value inst = CreateOnLayer(self, other, ARG(1) - Value(32) + Value(128), -128, obj_ufo_back);
    TARGET_VAR(inst, xspeed) = 1;
    inst = CreateOnLayer(self, other, ARG(1) + Value(32) + Value(128), -128, obj_ufo_back);
    TARGET_VAR(inst, xspeed) = -1;
    return result;
}

// Wave 5: two saucers from behind, either side of the players.
RValue* qil_Script_anon__33895(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__33895");
    // The pair is mirrored about ARG(1) itself, 192 units apart, with a higher xspeed than in wave
    // 4.
    Value inst = CreateOnLayer(self, other, ARG(1) - Value(96), -128, obj_ufo_back);
    TARGET_VAR(inst, xspeed) = 1.875;
    inst = CreateOnLayer(self, other, ARG(1) + Value(96), -128, obj_ufo_back);
    TARGET_VAR(inst, xspeed) = -1.875;
    return result;
}

// Wave 6: cubes winding around the tunnel.
RValue* qil_Script_anon__37416(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__37416");
    Value wave = ARG(0);
    // Neighbouring positions lie 24 units apart, so the cubes form a spiral. The starting position
    // of 10.667 adds 256, a full turn, which lands on ARG(1) again.
    CreateOnLayer(self, other, ARG(1) + wave.Get(VAR_NAME(position)) * Value(24), 1024, obj_cube);
    return result;
}

// Wave 7: two swirls either side of the players.
RValue* qil_Script_anon__39417(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__39417");
    Value wave = ARG(0);
    // The first swirl lies 16 to 48 units below get_player_x(), the second 16 to 48 above ARG(1).
    // The ranges stop short of 0, so neither swirl is placed exactly on its reference point. Both
    // share one dir.
    Value inst =
        CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(-48, -16), 1024, obj_swirl);
    TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    inst = CreateOnLayer(self, other, ARG(1) + CALL_BUILTIN(random_range)(16, 48), 1024, obj_swirl);
    TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    return result;
}

// Wave 8: the first boss.
RValue* qil_Script_anon__43298(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__43298");
    CreateOnLayer(self, other, ARG(1), 1024, obj_boss);
    return result;
}

// Wave 9: the second boss.
RValue* qil_Script_anon__44889(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__44889");
    CreateOnLayer(self, other, ARG(1), 1024, obj_boss2);
    return result;
}

// Wave 10: an obstacle on a random side, and a saucer on every even position.
RValue* qil_Script_anon__468010(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__468010");
    Value wave = ARG(0);
    // A side is 256 / tunnel_sides wide, and the added 0.5 moves the obstacle from the side's edge
    // to its middle. With 8 sides, side 2 gives 2.5 * 256 / 8 = 80.
    CreateOnLayer(self, other,
                  (CALL_BUILTIN(irandom)(GLOBAL_VAR(tunnel_sides)) + Value(0.5)) * Value(256) /
                      GLOBAL_VAR(tunnel_sides),
                  1024, obj_obstacle_wave);
    if (wave.Get(VAR_NAME(position)) % Value(2) == Value(0)) {
        // A third of a turn either way, about 85.3 units, so the saucers spread wider than the 64
        // of waves 0 and 1.
        Value inst =
            CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(-256.0 / 3, 256.0 / 3),
                          1024, obj_ufo_simple);
        // This branch runs on even positions only, so the rule gives -1 for each of these saucers.
        TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    }
    return result;
}

// Wave 10's length: a quarter of the square of the sides.
RValue* qil_Script_anon__507711(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__507711");
    // Reads the sides at the time of the call: 8 sides give 16, 6 give 9 and 12 give 36. The
    // result is not rounded, so 5 sides give 6.25.
    return game::Return(result, CALL_BUILTIN(sqr)(GLOBAL_VAR(tunnel_sides)) / Value(4));
}

// Wave 10's delay.
RValue* qil_Script_anon__512412(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__512412");
    Value sides = GLOBAL_VAR(tunnel_sides);
    // More sides shorten the delay: 8 give 8 * 3 = 24 and 14 give 6. A triangular tunnel uses the
    // factor 4, so 3 sides give 13 * 4 = 52. The result is above zero only below 16 sides; the
    // sector_sides table stays between 3 and 14.
    return game::Return(result, (Value(16) - sides) * (sides > Value(3) ? Value(3) : Value(4)));
}

// Wave 11: obstacles stepping side by side around the tunnel, with a random one and saucers between.
RValue* qil_Script_anon__527013(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__527013");
    Value wave = ARG(0);
    // Picks which way the obstacles step, from ARG(1) alone, so the direction holds as long as the
    // caller passes the same value.
    Value s = (ARG(1) % Value(2)) ? Value(-1) : Value(1);
    // ARG(1) serves here as a side number, not as an x. Both parts are floored so that each
    // obstacle sits in the middle of a side even when the position has a fraction. With 8 sides,
    // ARG(1) 4 and position 5, s is 1 and x is 9.5 * 32 = 304, one full turn past the middle of
    // side 1.
    CreateOnLayer(self, other,
                  (CALL_BUILTIN(floor)(ARG(1)) + CALL_BUILTIN(floor)(wave.Get(VAR_NAME(position))) * s + Value(0.5)) *
                      Value(256) / GLOBAL_VAR(tunnel_sides),
                  1024, obj_obstacle_wave);
    // Comes on top of the stepping obstacle. Position 4 also passes the test for even positions
    // below and so creates three instances, position 2 creates two and position 3 one.
    if (wave.Get(VAR_NAME(position)) % Value(4) == Value(0))
        CreateOnLayer(self, other,
                      (CALL_BUILTIN(irandom)(GLOBAL_VAR(tunnel_sides)) + Value(0.5)) * Value(256) /
                          GLOBAL_VAR(tunnel_sides),
                      1024, obj_obstacle_wave);
    if (wave.Get(VAR_NAME(position)) % Value(2) == Value(0)) {
        Value inst = CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(-64, 64), 1024,
                                   obj_ufo_simple);
        TARGET_VAR(inst, dir) = DIRECTION_RULE(wave);
    }
    return result;
}

// Wave 11's length: a sixth of the square of the sides.
RValue* qil_Script_anon__590714(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__590714");
    // 6 sides give 6 and 12 give 24; 8 give about 10.67, unrounded, which is why the spawn
    // function floors the position.
    return game::Return(result, CALL_BUILTIN(sqr)(GLOBAL_VAR(tunnel_sides)) / Value(6));
}

// Wave 11's delay.
RValue* qil_Script_anon__595415(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__595415");
    // 8 sides give 48 and 14 give 12. As with wave 10, the number of sides must stay below 16 for
    // a delay above zero.
    return game::Return(result, (Value(16) - GLOBAL_VAR(tunnel_sides)) * Value(6));
}

// Wave 12: invaders anywhere, drifting sideways.
RValue* qil_Script_anon__605016(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__605016");
    // Any x in the full turn, regardless of where the players are.
    Value inst = CreateOnLayer(self, other, CALL_BUILTIN(random)(256), 1024, obj_invader);
    TARGET_VAR(inst, xspeed) = CALL_BUILTIN(choose)(-0.5, 0.5);
    return result;
}

// Wave 13: a row of five invaders centred on the players.
RValue* qil_Script_anon__627217(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon__627217");
    // The five stand 16 units apart, from 32 below to 32 above, so the row covers 64 units, a
    // quarter turn. The pattern reads neither the wave nor ARG(1), and its invaders keep the
    // xspeed they were created with.
    CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() - Value(32), 1024, obj_invader);
    CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() - Value(16), 1024, obj_invader);
    CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)(), 1024, obj_invader);
    CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + Value(16), 1024, obj_invader);
    CreateOnLayer(self, other, CALL_SCRIPT(get_player_x)() + Value(32), 1024, obj_invader);
    return result;
}
