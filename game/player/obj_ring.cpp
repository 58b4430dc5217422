// obj_ring: the collectible ring. It spins down the tunnel toward the players, keeps clear of obstacles while far
// away, and raises the ring level when a ship touches it: at the top level it completes the sector, or in Endless
// mode gives the bonus. A ring missed in Endless mode resets the level.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

#define RING_COLLECT qil_Script_anon_qil_Object_obj_ring_Create_0_collect_qil_Object_obj_ring_Create_0

void qil_Object_obj_ring_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    LINE(1);
    SELF_VAR(z) = 16;
}

// collect: once only; the level rises by one above its rounded-up value, or the top level pays out.
RValue* RING_COLLECT(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_ring_Create_0_collect_qil_Object_obj_ring_Create_0");
    (void)argc;
    (void)args;
    LINE(7);
    // A collected ring is not destroyed here but flies on to depth -128, and Step calls this
    // method in each step in which it still touches a player. Without the flag one ring would pay
    // out repeatedly.
    if (SELF_VAR(collected)) return game::Return(result, Value());
    SELF_VAR(collected) = true;
    LINE(9);
    // Tested before the level changes. In Endless mode a level from 3 to just under 4 still plays
    // sound 17, although the bonus branch below takes it and lifts it to 4.
    if ((GLOBAL_VAR(level).Get() >= Value(3) && !GLOBAL_VAR(game_mode)) ||
        (GLOBAL_VAR(level).Get() >= Value(4) && GLOBAL_VAR(game_mode)))
        CALL_SCRIPT(sfx_play)(0);
    else
        CALL_SCRIPT(sfx_play)(17);
    LINE(13);
    if (GLOBAL_VAR(level).Get() < Value(3)) {
        // A fraction is rounded up as well: 1.4 becomes ceil(2.4) = 3, the same as from 2.
        GLOBAL_VAR(level) = CALL_BUILTIN(ceil)(GLOBAL_VAR(level) + Value(1));
        if (!GLOBAL_VAR(game_mode)) {
            const Value F = GLOBAL_VAR(difficulty).Get() < Value(3) ? Value(1050) : Value(2100);
            // In sector 48 with F = 1050 the divisor is 1050 * 1.5 = 1575. With dt above 0, a ring
            // taken at level 2 leaves slightly less than 3, so the next ring still raises the
            // level instead of completing the sector.
            GLOBAL_VAR(level) -= GLOBAL_VAR(dt) / (F * (Value(1) + GLOBAL_VAR(sector) / Value(96)));
        }
        CALL_BUILTIN(instance_destroy)(obj_enemybullet);
    } else if (GLOBAL_VAR(game_mode)) {
        LINE(22);
        GLOBAL_VAR(level) = 4;
        GLOBAL_VAR(game_score) += 50;
        WITH(obj_enemyparent)
        {
            // Inside WITH, SELF_VAR means the enemy, not the ring. Only the immediate parent is
            // compared, so the objects directly under obj_bossparent are spared.
            if (CALL_BUILTIN(object_get_parent)(SELF_VAR(object_index)) != Value(obj_bossparent))
                CALL_METHOD(SELF_VAR(die))(false);
        }
        TARGET_VAR(obj_controller, maintain_counter) += 1;
        CALL_BUILTIN(instance_destroy)(obj_enemybullet);
    } else {
        LINE(32);
        CALL_METHOD(TARGET_VAR(obj_controller, next_sector).Get())();
    }
    LINE(35);
    // Both values are copied because SELF_VAR(z) inside WITH belongs to the new message. The level
    // is read after the branches, next_sector() included, so the text shows the outcome: 1.999
    // rounds to "LV 2", and 0 or less gives the sector message.
    const Value z = SELF_VAR(z);
    const Value level = GLOBAL_VAR(level);
    WITH(CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_score))
    {
        SELF_VAR(z) = z;
        SELF_VAR(text) = level <= Value(0) ? Value("SECTOR\nCOMPLETE")
                                           : Value("LV ") + CALL_BUILTIN(string)(CALL_BUILTIN(round)(level));
        SELF_VAR(color) = 3;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_ring_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Create_0");
    LINE(1);
    SELF_VAR(collected) = false;
    SELF_VAR(scale) = 1;
    SELF_VAR(dir) = 0;
    // Picked once, so the sidestep loop in Step keeps moving one way and cannot swing back and
    // forth.
    SELF_VAR(avoid_dir) = CALL_BUILTIN(choose)(-1, 1);
    SELF_VAR(alpha) = 0;
    SELF_VAR(collect) = game::Method(RING_COLLECT, self);
}

void qil_Object_obj_ring_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Step_0");
    const Value gs = GLOBAL_VAR(game_speed);
    LINE(1);
    if (SELF_VAR(collected)) {
        SELF_VAR(scale) += Value(0.25) * gs;
        SELF_VAR(dir) += Value(5.625) * gs;
    } else {
        SELF_VAR(dir) += Value(2.8125) * gs;
    }
    LINE(8);
    SELF_VAR(y) -= Value(8) * gs;
    if (SELF_VAR(y).Get() < Value(-128)) {
        if (GLOBAL_VAR(game_mode) && !SELF_VAR(collected)) {
            LINE(11);
            GLOBAL_VAR(level) = 0;
            CALL_SCRIPT(screen_shake)(8);
            CALL_SCRIPT(sfx_play)(3);
            WITH(obj_player)
            {
                // Each player gets its own message, at its own height, copied before the inner
                // WITH turns SELF_VAR to the message.
                const Value z = SELF_VAR(z);
                WITH(CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_score))
                {
                    SELF_VAR(z) = z;
                    SELF_VAR(text) = "LV RESET";
                    SELF_VAR(color) = 2;
                }
            }
        }
        CALL_BUILTIN(instance_destroy)();
    }
    LINE(24);
    if (SELF_VAR(y).Get() > Value(896)) {
        // The search box reaches 8 units to either side, 128 toward the viewer and 64 beyond. The
        // whole shift happens within one step, and only deeper than 896, where the fade-in is not
        // yet complete.
        while (CALL_BUILTIN(collision_rectangle)(SELF_VAR(bbox_left) - Value(8), SELF_VAR(bbox_top) - Value(128),
                                                 SELF_VAR(bbox_right) + Value(8), SELF_VAR(bbox_bottom) + Value(64),
                                                 obj_obstacle, false, false) != Value(game::kNoone))
            SELF_VAR(x) += SELF_VAR(avoid_dir);
    }
    LINE(28);
    if (CALL_SCRIPT(collision_check)(obj_player) != Value(-1)) CALL_METHOD(SELF_VAR(collect))();
}

// End Step: fade in between depths 1024 and 896, then the direction wrap.
void qil_Object_obj_ring_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Step_2");
    LINE(1);
    // Depth 1024 gives 0, 960 gives 0.5 and 896 gives 1; the clamp holds it at 1 from there on.
    SELF_VAR(alpha) = CALL_BUILTIN(clamp)((Value(896) - SELF_VAR(y)) / Value(128) + Value(1), 0, 1);
    CALL_BUILTIN(event_inherited)();
}

// User Event 0: a spinning hexagon across the tunnel, wider where it stands higher.
void qil_Object_obj_ring_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Other_10");
    LINE(1);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt2));
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(alpha));
    CALL_BUILTIN(draw_primitive_begin)(3);
    const Value x = SELF_VAR(x), y = SELF_VAR(y), z = SELF_VAR(z), scale = SELF_VAR(scale), dir = SELF_VAR(dir);
    auto vertex = [&](const Value& a) {
        // The height comes first because the width depends on it: at scale 1 the sideways radius
        // is 16 at height 0 and 20 at height 48.
        const Value zz = z + CALL_BUILTIN(lengthdir_y)(Value(40) * scale, a);
        const Value xx = x + CALL_BUILTIN(lengthdir_x)((Value(16) + zz / Value(12)) * scale, a);
        CALL_SCRIPT(draw_vertex_3d)(xx, y, zz);
    };
    for (Value a = dir; a < dir + Value(360); a += Value(60))
        vertex(a);
    // The loop stops short of dir + 360, after six corners; repeating the first one closes the
    // outline.
    vertex(dir);
    CALL_BUILTIN(draw_primitive_end)();
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(16777215);
}
