// Fixture of the physics tests: a game data file with a room that has a physics world (scale 0.1, gravity
// (0, 10), room speed 60), run in-process by the frame driver, and calls of the physics built-ins with an
// instance as self. Errors the built-ins raise are read back as their messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "room/EventDispatch.h"
#include "room/Room.h"
#include "runner/RunnerFixture.h"
#include "script/BuiltinFunctions.h"
#include "support/FrameDriver.h"
#include "support/ScriptErrors.h"

class PhysicsGameFixture : public RunnerFixture
{
protected:
    void TearDown() override
    {
        driver.reset();
        Physics_FreeRegistries();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }

    // A room with a physics world holding the given instances (object index, x, y). Every object type uses
    // physics (so the game records its collision pairs); without a sprite none gets a body of its own.
    int32_t AddPhysicsRoom(const std::vector<std::vector<int32_t>>& instances, int32_t speed = 60)
    {
        for (datapack::ObjectType& type : D().objects)
            type.usesPhysics = true;
        int32_t room = D().AddRoom("room_physics", instances, false, -1, speed);
        D().rooms[room].physicsWorld = true;
        D().rooms[room].gravityX = 0.0f;
        D().rooms[room].gravityY = 10.0f;
        D().rooms[room].pixelsToMetres = 0.1f;
        return room;
    }
    void StartGame() { ASSERT_TRUE(D().Start()) << D().Error(); }

    static CPhysicsWorld* World() { return Physics_CurrentWorld(); }

    static RValue Real(double v) { return RValue_MakeReal(v); }
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeReal(-12345.0); // what the caller prepared
        VM_CallBuiltinArray(self, self, &result, static_cast<int32_t>(args.size()), id, args.data());
        return result;
    }
    double CallReal(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = Call(name, std::move(args), self);
        return r.real;
    }
    // The message of the run-time error a call raises ("" when none).
    std::string ErrorOf(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        try {
            Call(name, std::move(args), self);
        } catch (const ZBQILException& e) {
            return MessageOf(e);
        }
        return "";
    }
    static std::string MessageOf(const ZBQILException& e) { return ScriptErrorMessage(e); }

    // A new fixture: a box of the half extents (pixels) with a density; its id.
    int32_t BoxFixture(float halfWidth, float halfHeight, float density)
    {
        const int32_t f = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
        Call("physics_fixture_set_box_shape", {Real(f), Real(halfWidth), Real(halfHeight)});
        Call("physics_fixture_set_density", {Real(f), Real(density)});
        return f;
    }
    int32_t CircleFixture(float radius, float density)
    {
        const int32_t f = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
        Call("physics_fixture_set_circle_shape", {Real(f), Real(radius)});
        Call("physics_fixture_set_density", {Real(f), Real(density)});
        return f;
    }
    void Bind(int32_t fixture, CInstance* instance)
    {
        Call("physics_fixture_bind", {Real(fixture), Real(instance->m_id)}, instance);
    }

    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
};
