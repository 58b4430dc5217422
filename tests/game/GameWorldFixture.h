// A started game for unit tests of the world and player code: the driver runs the first frame, the view globals
// get their start-up values, and `self` / `other` name an instance of the first room so the game vocabulary
// (B, S, NEW, I, G ...) can be used in the test body.
#pragma once

#include <gtest/gtest.h>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "room/EventDispatch.h"
#include "support/GameDriver.h"

class GameWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        other = self;
        // The world's tests set the time factors and the input themselves: the persistent object, which would
        // recompute them every step and move on to the next room, stays out of their frames.
        CALL_BUILTIN(instance_deactivate_object)(obj_persistent);
        d.RunFrames(1);
        SetView(8, 0, 0, 0);
        d.SetGlobal("twist", 0);
        d.SetGlobal("curve", 0);
        d.SetGlobal("game_speed", 1);
        d.SetGlobal("level", 0);
        d.SetGlobal("shake", 0);
        d.SetGlobal("color_dark", 0x101010);
        d.SetGlobal("color_light", 0xFFFFFF);
        d.SetGlobal("color_alt", 0x00FF00);
        d.SetGlobal("color_alt2", 0xFF00FF);
        d.SetGlobal("layer", CALL_BUILTIN(layer_get_id)("Instances"));
        // Sounds off: the settings sfx_play reads.
        d.SetGlobal("play_sounds", 0);
        d.SetGlobal("play_music", 0);
    }

    // Idle input for both players (every action's state 0), for a game that starts without the persistent object
    // that binds the actions. The ship's Step reads it.
    void IdleInput()
    {
        if (!d.Global("__players").IsUnset()) return;
        CALL_SCRIPT(input_system_init)(2);
        GLOBAL_VAR(__input_state) =
            game::Array({CALL_BUILTIN(ds_grid_create)(8, 8), CALL_BUILTIN(ds_grid_create)(8, 8)});
    }

    void SetView(double sides, double rot, double vx, double vy)
    {
        d.SetGlobal("tunnel_sides", sides);
        d.SetGlobal("view_rot", rot);
        d.SetGlobal("view_x", vx);
        d.SetGlobal("view_y", vy);
    }

    // A new instance of the object on the room's instance layer (its PreCreate and Create run).
    CInstance* Create(int32_t object, double x, double y)
    {
        game::Value id = CALL_BUILTIN(instance_create_layer)(x, y, "Instances", object);
        return CInstance_FindById(id.I32());
    }

    // The message of the run-time error the call raises ("" when it raises none).
    template <typename Fn> static std::string ErrorOf(Fn&& fn)
    {
        try {
            fn();
        } catch (const ZBQILException& e) {
            game::Value thrown(e.Value());
            return thrown.IsStruct() ? std::string(thrown.Get(VAR_NAME(message)).Text())
                                     : std::string("(not a struct)");
        }
        return "";
    }

    // Runs an event of the instance's object through the runner (so event_inherited reaches the parent).
    void Event(CInstance* instance, int32_t type, int32_t number)
    {
        PerformEvent(instance, instance, instance->m_objectIndex, type, number);
    }
    void EndStep(CInstance* instance) { Event(instance, 3, 2); }

    double Real(CInstance* instance, const char* name) { return d.Variable(instance, name).Real(); }

    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};
