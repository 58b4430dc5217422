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
    B(event_inherited)();
    LINE(1);
    I(z) = 16;
}

// collect: once only; the level rises by one above its rounded-up value, or the top level pays out.
RValue* RING_COLLECT(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_ring_Create_0_collect_qil_Object_obj_ring_Create_0");
    (void)argc;
    (void)args;
    LINE(7);
    if (I(collected)) return game::Return(result, Value());
    I(collected) = true;
    LINE(9);
    if ((G(level).Get() >= Value(3) && !G(game_mode)) || (G(level).Get() >= Value(4) && G(game_mode)))
        S(sfx_play)(0);
    else
        S(sfx_play)(17);
    LINE(13);
    if (G(level).Get() < Value(3)) {
        G(level) = B(ceil)(G(level) + Value(1));
        if (!G(game_mode)) {
            const Value F = G(difficulty).Get() < Value(3) ? Value(1050) : Value(2100);
            G(level) -= G(dt) / (F * (Value(1) + G(sector) / Value(96)));
        }
        B(instance_destroy)(obj_enemybullet);
    } else if (G(game_mode)) {
        LINE(22);
        G(level) = 4;
        G(game_score) += 50;
        WITH(obj_enemyparent)
        {
            if (B(object_get_parent)(I(object_index)) != Value(obj_bossparent)) M(I(die))(false);
        }
        Of(obj_controller, V(maintain_counter)) += 1;
        B(instance_destroy)(obj_enemybullet);
    } else {
        LINE(32);
        M(Of(obj_controller, V(next_sector)).Get())();
    }
    LINE(35);
    const Value z = I(z);
    const Value level = G(level);
    WITH(B(instance_create_layer)(I(x), I(y), G(layer), obj_score))
    {
        I(z) = z;
        I(text) = level <= Value(0) ? Value("SECTOR\nCOMPLETE") : Value("LV ") + B(string)(B(round)(level));
        I(color) = 3;
    }
    return game::Return(result, Value());
}

void qil_Object_obj_ring_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Create_0");
    LINE(1);
    I(collected) = false;
    I(scale) = 1;
    I(dir) = 0;
    I(avoid_dir) = B(choose)(-1, 1);
    I(alpha) = 0;
    I(collect) = game::Method(RING_COLLECT, self);
}

void qil_Object_obj_ring_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Step_0");
    const Value gs = G(game_speed);
    LINE(1);
    if (I(collected)) {
        I(scale) += Value(0.25) * gs;
        I(dir) += Value(5.625) * gs;
    } else {
        I(dir) += Value(2.8125) * gs;
    }
    LINE(8);
    I(y) -= Value(8) * gs;
    if (I(y).Get() < Value(-128)) {
        if (G(game_mode) && !I(collected)) {
            LINE(11);
            G(level) = 0;
            S(screen_shake)(8);
            S(sfx_play)(3);
            WITH(obj_player)
            {
                const Value z = I(z);
                WITH(B(instance_create_layer)(I(x), I(y), G(layer), obj_score))
                {
                    I(z) = z;
                    I(text) = "LV RESET";
                    I(color) = 2;
                }
            }
        }
        B(instance_destroy)();
    }
    LINE(24);
    if (I(y).Get() > Value(896)) {
        while (B(collision_rectangle)(I(bbox_left) - Value(8), I(bbox_top) - Value(128), I(bbox_right) + Value(8),
                                      I(bbox_bottom) + Value(64), obj_obstacle, false, false) != Value(game::kNoone))
            I(x) += I(avoid_dir);
    }
    LINE(28);
    if (S(collision_check)(obj_player) != Value(-1)) M(I(collect))();
}

// End Step: fade in between depths 1024 and 896, then the direction wrap.
void qil_Object_obj_ring_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Step_2");
    LINE(1);
    I(alpha) = B(clamp)((Value(896) - I(y)) / Value(128) + Value(1), 0, 1);
    B(event_inherited)();
}

// User Event 0: a spinning hexagon across the tunnel, wider where it stands higher.
void qil_Object_obj_ring_Other_10(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ring_Other_10");
    LINE(1);
    B(draw_set_colour)(G(color_alt2));
    B(draw_set_alpha)(I(alpha));
    B(draw_primitive_begin)(3);
    const Value x = I(x), y = I(y), z = I(z), scale = I(scale), dir = I(dir);
    auto vertex = [&](const Value& a) {
        const Value zz = z + B(lengthdir_y)(Value(40) * scale, a);
        const Value xx = x + B(lengthdir_x)((Value(16) + zz / Value(12)) * scale, a);
        S(draw_vertex_3d)(xx, y, zz);
    };
    for (Value a = dir; a < dir + Value(360); a += Value(60))
        vertex(a);
    vertex(dir);
    B(draw_primitive_end)();
    B(draw_set_alpha)(1);
    B(draw_set_colour)(16777215);
}
