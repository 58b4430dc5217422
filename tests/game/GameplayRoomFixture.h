// A started game in the gameplay room, reached from the menu the way the game goes there, with its controller at
// hand: tests set the controller's variables and perform its events one at a time, with `self` / `other` free for
// the game vocabulary (B, S, G, WITH ...) in the test body.
#pragma once

#include <gtest/gtest.h>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "support/GameDriver.h"

class GameplayRoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu; }, 10));
        CALL_BUILTIN(room_goto)(rm_gameplay);
        ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_gameplay; }, 5));
        controller = d.First(obj_controller);
        ASSERT_NE(controller, nullptr);
    }

    game::Value Var(const char* name) { return d.Variable(controller, name); }
    void SetVar(const char* name, const game::Value& v) { d.SetVariable(controller, name, v); }
    // The controller's id, the target of WITH (an instance pointer is no script value).
    game::Value Id() { return d.Variable(controller, "id"); }
    // One event of the controller, run by the runner on its own.
    void Perform(int32_t type, int32_t number) { WITH(Id()) { CALL_BUILTIN(event_perform)(type, number); } }

    GameDriver d;
    CInstance* controller = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};
