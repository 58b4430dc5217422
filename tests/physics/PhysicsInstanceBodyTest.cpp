// Bodies that instances get from their object type's physics settings: made with the instance (shape, material and
// the circle's offset), torn down at room end, rebuilt when a persistent room is entered again, and replaced when
// the instance changes its object type.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <string>

#include "PhysicsGameFixture.h"
#include "runner/RoomFlow.h"

namespace {

class PhysicsInstanceBodies : public PhysicsGameFixture
{
protected:
    void SetUp() override
    {
        PhysicsGameFixture::SetUp();
        D().AddSquareSprite("spr_square", 16); // sprite 0
    }
    // A type with physics and a sprite: a box (polygon of its corners) or a circle of radius 8 about (8, 8).
    int32_t PhysicsType(const std::string& name, bool circle, float density = 0.5f)
    {
        int32_t type = D().AddObject(name, {});
        datapack::ObjectType& t = D().objects[static_cast<size_t>(type)];
        t.sprite = 0;
        t.usesPhysics = true;
        t.density = density;
        t.friction = 0.4f;
        t.restitution = 0.3f;
        if (circle) {
            t.shape = 0;
            t.points = {{8, 8}, {8, 0}};
        } else {
            t.shape = 1;
            t.points = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
        }
        return type;
    }
};

TEST_F(PhysicsInstanceBodies, AnInstanceOfAPhysicsTypeGetsItsBodyWithTheTypesSettings)
{
    int32_t crate = PhysicsType("obj_crate", false);
    int32_t ball = PhysicsType("obj_ball", true, 0.0f);
    AddPhysicsRoom({{crate, 100, 50}, {ball, 200, 50}});
    StartGame();
    CInstance* c = D().First(crate);
    CInstance* b = D().First(ball);
    ASSERT_NE(Physics_ObjectOf(c), nullptr);
    ASSERT_NE(Physics_ObjectOf(b), nullptr);
    b2Body* crateBody = Physics_ObjectOf(c)->m_body;
    EXPECT_EQ(crateBody->GetType(), b2_dynamicBody);
    const b2Fixture* f = crateBody->GetFixtureList();
    EXPECT_FLOAT_EQ(f->GetDensity(), 0.5f);
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.4f);
    EXPECT_FLOAT_EQ(f->GetRestitution(), 0.3f);
    auto* polygon = static_cast<const b2PolygonShape*>(f->GetShape());
    EXPECT_EQ(polygon->m_count, 4);
    EXPECT_NEAR(polygon->m_centroid.x, 0.8f, 1e-5f); // the sprite's square, from its origin at the top left
    // The circle: radius 8 pixels, and the body offset by the first point so that the circle sits on it.
    b2Body* ballBody = Physics_ObjectOf(b)->m_body;
    EXPECT_EQ(ballBody->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(ballBody->GetFixtureList()->GetShape()->m_radius, 0.8f);
    EXPECT_NEAR(ballBody->GetPosition().x, 20.8f, 1e-5f);
    EXPECT_NEAR(ballBody->GetPosition().y, 5.8f, 1e-5f);
    EXPECT_FLOAT_EQ(Physics_ObjectOf(b)->m_offsetX, -8.0f);
    // The instance follows its body; the offset keeps the instance where it was.
    D().RunFrames(1);
    EXPECT_NEAR(b->m_x, 200.0f, 1e-3f);
    EXPECT_GT(c->m_y, 50.0f);
}

TEST_F(PhysicsInstanceBodies, RoomEndTakesTheBodiesAndAPersistentRoomRebuildsThem)
{
    int32_t crate = PhysicsType("obj_crate", false);
    int32_t first = AddPhysicsRoom({{crate, 100, 50}});
    D().rooms[static_cast<size_t>(first)].persistent = true;
    int32_t second = D().AddRoom("room_other", {});
    StartGame();
    CInstance* c = D().First(crate);
    ASSERT_NE(Physics_ObjectOf(c), nullptr);
    CPhysicsWorld* world = World();
    EXPECT_EQ(world->World()->GetBodyCount(), 1);
    SwitchRoom(second);
    EXPECT_EQ(c->m_physicsObject, nullptr);
    EXPECT_EQ(world->World()->GetBodyCount(), 0);
    EXPECT_EQ(World(), nullptr);
    SwitchRoom(first);
    ASSERT_NE(World(), nullptr);
    ASSERT_NE(Physics_ObjectOf(c), nullptr);
    EXPECT_EQ(World()->World()->GetBodyCount(), 1);
    EXPECT_EQ(Physics_ObjectOf(c)->m_world, World());
}

TEST_F(PhysicsInstanceBodies, ChangingTheObjectTypeReplacesTheBody)
{
    int32_t crate = PhysicsType("obj_crate", false);
    int32_t ball = PhysicsType("obj_ball", true);
    AddPhysicsRoom({{crate, 100, 50}});
    StartGame();
    CInstance* c = D().First(crate);
    ASSERT_EQ(Physics_ObjectOf(c)->m_body->GetFixtureList()->GetShape()->GetType(), b2Shape::e_polygon);
    c->ChangeObject(ball);
    ASSERT_NE(Physics_ObjectOf(c), nullptr);
    EXPECT_EQ(Physics_ObjectOf(c)->m_body->GetFixtureList()->GetShape()->GetType(), b2Shape::e_circle);
    EXPECT_EQ(World()->World()->GetBodyCount(), 1);
}

TEST_F(PhysicsInstanceBodies, ACircleTypeScaledUnevenlyIsAnError)
{
    int32_t ball = PhysicsType("obj_ball", true);
    AddPhysicsRoom({});
    StartGame();
    CInstance* made = nullptr;
    try {
        ErrorSilenceScope quiet;
        made = Run_Room->CreateInstance(10, 10, 0, ball);
    } catch (...) {
    }
    ASSERT_NE(made, nullptr);
    made->SetImageXScale(2.0f);
    try {
        made->ChangeObject(ball);
        ADD_FAILURE() << "no error";
    } catch (const ZBQILException& e) {
        EXPECT_EQ(MessageOf(e),
                  "Image scale for physics object using circle collision should not vary across axes: obj_ball\n");
    }
    EXPECT_EQ(made->m_physicsObject, nullptr);
}

} // namespace
