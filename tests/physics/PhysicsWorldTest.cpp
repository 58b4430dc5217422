// The physics world of a room: the sub-steps of a game step, the contact records and the Collision events they
// give, the point numbering of the collision getters, gravity and the world built-ins.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "PhysicsGameFixture.h"
#include "physics/PhysicsContactStack.h"
#include "core/BuiltinVariables.h"
#include "script/VariableAccess.h"

namespace {

struct SubStepCase
{
    int32_t updateSpeed;
    double gameSpeed;
    std::vector<float> steps;
};

// A case prints as its speeds (the test framework would print its bytes, padding included).
void PrintTo(const SubStepCase& c, std::ostream* out)
{
    *out << c.updateSpeed << " steps a second at game speed " << c.gameSpeed;
}

class PhysicsSubSteps : public ::testing::TestWithParam<SubStepCase>
{
};

TEST_P(PhysicsSubSteps, OneGameStepMakesTheseLibrarySteps)
{
    const SubStepCase& c = GetParam();
    std::vector<float> steps;
    Physics_ForEachSubStep(c.updateSpeed, c.gameSpeed, [&](float dt) { steps.push_back(dt); });
    ASSERT_EQ(steps.size(), c.steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], c.steps[i], 1e-6f) << "step " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, PhysicsSubSteps,
                         ::testing::Values(SubStepCase{60, 30.0, {1.0f / 60, 1.0f / 60}},
                                           SubStepCase{30, 60.0, {1.0f / 60}},
                                           SubStepCase{60, 45.0, {1.0f / 60, 1.0f / 180}},
                                           SubStepCase{60, 60.0, {1.0f / 60}}, SubStepCase{60, 0.0, {}},
                                           SubStepCase{60, -5.0, {}}),
                         [](const ::testing::TestParamInfo<SubStepCase>& info) {
                             return "update" + std::to_string(info.param.updateSpeed) + "_game" +
                                    std::to_string(static_cast<int>(info.param.gameSpeed) < 0
                                                       ? 0
                                                       : static_cast<int>(info.param.gameSpeed)) +
                                    "_" + std::to_string(info.index);
                         });

// Speeds whose ratio passes 2^24 (where taking 1 from a float changes nothing) still end after n steps, which
// together cover one game step.
TEST(PhysicsSubStepsHuge, TheStepsEndAndCoverOneGameStep)
{
    struct Case
    {
        int32_t updateSpeed;
        double gameSpeed;
    };
    for (const Case& c : {Case{INT32_MAX, 60.0}, Case{60, 1e-6}, Case{1 << 25, 1.0}}) {
        SCOPED_TRACE(std::to_string(c.updateSpeed) + " at " + std::to_string(c.gameSpeed));
        int64_t count = 0;
        double total = 0.0;
        Physics_ForEachSubStep(c.updateSpeed, c.gameSpeed, [&](float dt) {
            ++count;
            total += dt;
        });
        const double n = static_cast<double>(c.updateSpeed) / c.gameSpeed;
        EXPECT_NEAR(static_cast<double>(count), std::ceil(n), n * 1e-6);
        EXPECT_NEAR(total, 1.0 / c.gameSpeed, 1e-3 / c.gameSpeed);
    }
    // A game speed so small that the ratio is not finite makes no step.
    int64_t count = 0;
    Physics_ForEachSubStep(60, 1e-60, [&](float) { ++count; });
    EXPECT_EQ(count, 0);
}

class PhysicsWorldGame : public PhysicsGameFixture
{
protected:
    // obj_ground (0, no events) and obj_box (1, a Collision event with the ground that logs the contact's points
    // as it sees them), a ground at (200, 200) and a box at (200, 150).
    void SetUpBoxOnGround(int32_t roomSpeed = 60)
    {
        int32_t hit = D().Code("qil_Object_obj_box_Collision_obj_ground", [](CInstance* self, CInstance* other) {
            CPhysicsWorld* world = Physics_CurrentWorld();
            FrameDriver::Current()->Log("hit " + std::to_string(self->m_objectIndex) + "/" +
                                        std::to_string(other->m_objectIndex) + " points " +
                                        std::to_string(world->GetCollisionPointCount(self)));
        });
        ground = D().AddObject("obj_ground", {});
        box = D().AddObject("obj_box", {{EVENT_COLLISION, ground, hit}});
        AddPhysicsRoom({{ground, 200, 200}, {box, 200, 150}}, roomSpeed);
        StartGame();
        groundInstance = D().First(ground);
        boxInstance = D().First(box);
        Bind(BoxFixture(100, 10, 0.0f), groundInstance);
        Bind(BoxFixture(5, 5, 1.0f), boxInstance);
    }
    // Runs frames until the box reports its first contact (at most n); true when it did.
    bool RunUntilContact(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            D().RunFrames(1);
            if (!D().Events().empty()) return true;
        }
        return false;
    }

    int32_t ground = -1, box = -1;
    CInstance* groundInstance = nullptr;
    CInstance* boxInstance = nullptr;
};

TEST_F(PhysicsWorldGame, AFallingBoxMovesItsInstanceAndHitsTheGroundOncePerStep)
{
    SetUpBoxOnGround();
    D().RunFrames(10);
    EXPECT_GT(boxInstance->m_y, 150.0f); // fallen
    EXPECT_FLOAT_EQ(groundInstance->m_y, 200.0f);
    ASSERT_TRUE(RunUntilContact(200)) << "the box never reached the ground";
    // While the box rests on the ground, every game step gives one event for the pair (the ground has none of
    // its own), with the two points of the box's face.
    D().ClearLog();
    D().RunFrames(3);
    EXPECT_EQ(D().Joined("|"), "hit 1/0 points 2|hit 1/0 points 2|hit 1/0 points 2");
    EXPECT_NEAR(boxInstance->m_y, 200.0f - 10.0f - 5.0f, 0.5f);
}

TEST_F(PhysicsWorldGame, TwoSubStepsGiveOneRecordWithTheManifoldsOfBoth)
{
    SetUpBoxOnGround();
    Call("physics_world_update_speed", {Real(120)});
    ASSERT_TRUE(RunUntilContact(200));
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "hit 1/0 points 4");
}

// A speed past 100 library steps a game step, or more than 100 iterations a step, is a run-time error and the
// world keeps its settings; the largest allowed values are taken.
TEST_F(PhysicsWorldGame, UpdateSpeedAndIterationsAreBounded)
{
    SetUpBoxOnGround();
    const double gameSpeed = Physics_GameSpeed();
    ASSERT_GT(gameSpeed, 0.0);
    const double most = PHYSICS_MAX_SUBSTEPS * gameSpeed;
    for (double speed : {1e9, most + 1, std::nan(""), 1e300}) {
        EXPECT_NE(ErrorOf("physics_world_update_speed", {Real(speed)}).find("physics_world_update_speed :: update speed"),
                  std::string::npos)
            << speed;
        EXPECT_EQ(World()->m_updateSpeed, 60);
    }
    EXPECT_EQ(ErrorOf("physics_world_update_speed", {Real(most)}), "");
    EXPECT_EQ(World()->m_updateSpeed, static_cast<int32_t>(most));
    for (double iterations : {1e9, PHYSICS_MAX_ITERATIONS + 1.0, std::nan("")}) {
        EXPECT_NE(ErrorOf("physics_world_update_iterations", {Real(iterations)}).find("physics_world_update_iterations ::"),
                  std::string::npos)
            << iterations;
        EXPECT_EQ(World()->m_iterations, 10);
    }
    EXPECT_EQ(ErrorOf("physics_world_update_iterations", {Real(PHYSICS_MAX_ITERATIONS)}), "");
    EXPECT_EQ(World()->m_iterations, PHYSICS_MAX_ITERATIONS);
}

// A speed set while the game ran faster makes at most 100 library steps when the game speed has since fallen:
// the box falls for 100 steps of 1 / update speed in its first frame, not for the whole game step.
TEST_F(PhysicsWorldGame, AGameStepMakesAtMostTheMaximumOfLibrarySteps)
{
    SetUpBoxOnGround();
    Call("physics_world_gravity", {Real(0), Real(10)});
    const double gameSpeed = Physics_GameSpeed();
    World()->m_updateSpeed = static_cast<int32_t>(1000 * gameSpeed); // 1000 steps a game step asked
    b2Body* body = Physics_ObjectOf(boxInstance)->m_body;
    D().RunFrames(1);
    EXPECT_NEAR(body->GetLinearVelocity().y, 10.0 * PHYSICS_MAX_SUBSTEPS / (1000 * gameSpeed), 1e-4);
    int64_t count = 0;
    Physics_ForEachSubStep(INT32_MAX, 60.0, [&](float) { ++count; }, PHYSICS_MAX_SUBSTEPS);
    EXPECT_EQ(count, PHYSICS_MAX_SUBSTEPS);
}

TEST_F(PhysicsWorldGame, AGameSpeedOfZeroLeavesEverythingAlone)
{
    SetUpBoxOnGround();
    const double path = CallReal("path_add", {});
    Call("path_add_point", {Real(path), Real(200), Real(200), Real(100)});
    Call("path_add_point", {Real(path), Real(300), Real(200), Real(100)});
    Call("path_start", {Real(path), Real(4), Real(0), Real(1)}, groundInstance);
    b2Body* box = Physics_ObjectOf(boxInstance)->m_body;
    const b2Vec2 before = box->GetPosition();
    PhysicsWorldUpdate(World(), 0.0, true);
    EXPECT_EQ(box->GetPosition().y, before.y);
    EXPECT_FLOAT_EQ(groundInstance->m_x, 200.0f); // no path step either
    PhysicsWorldUpdate(World(), 60.0, true);
    EXPECT_GT(box->GetPosition().y, before.y);
    EXPECT_NEAR(groundInstance->m_x, 204.0f, 0.01f);
}

TEST_F(PhysicsWorldGame, APausedWorldNeitherStepsNorDeliversEvents)
{
    SetUpBoxOnGround();
    Call("physics_pause_enable", {Real(1)});
    D().RunFrames(30);
    EXPECT_FLOAT_EQ(boxInstance->m_y, 150.0f);
    Call("physics_pause_enable", {Real(0)});
    D().RunFrames(5);
    EXPECT_GT(boxInstance->m_y, 150.0f);
}

TEST_F(PhysicsWorldGame, AStaticBodyFollowsItsInstancesPathEvenWhileTheWorldIsPaused)
{
    SetUpBoxOnGround();
    Call("physics_pause_enable", {Real(1)});
    const double path = CallReal("path_add", {});
    Call("path_add_point", {Real(path), Real(200), Real(200), Real(100)});
    Call("path_add_point", {Real(path), Real(300), Real(200), Real(100)});
    // The ground (a static body) follows the path at 4 pixels per step; the box would not be moved by one.
    Call("path_start", {Real(path), Real(4), Real(0), Real(1)}, groundInstance);
    D().RunFrames(5);
    EXPECT_NEAR(groundInstance->m_x, 220.0f, 0.01f);
    EXPECT_NEAR(Physics_ObjectOf(groundInstance)->m_body->GetPosition().x, 22.0f, 1e-4f);
    EXPECT_FLOAT_EQ(boxInstance->m_y, 150.0f); // paused: nothing falls
}

TEST_F(PhysicsWorldGame, ASensorReportsOnceWhenItStartsToTouch)
{
    SetUpBoxOnGround();
    // The box becomes a sensor: it falls through the ground, reported once as it enters.
    b2Fixture* f = Physics_ObjectOf(boxInstance)->m_body->GetFixtureList();
    f->SetSensor(true);
    D().RunFrames(120);
    EXPECT_EQ(D().Joined(), "hit 1/0 points 0");
}

TEST_F(PhysicsWorldGame, ContactRecordsMergeByPairAndComeBackLastFirst)
{
    SetUpBoxOnGround();
    ASSERT_TRUE(RunUntilContact(200));
    b2World* library = World()->World();
    std::vector<b2Contact*> touching;
    for (b2Contact* c = library->GetContactList(); c != nullptr; c = c->GetNext())
        if (c->IsTouching()) touching.push_back(c);
    ASSERT_EQ(touching.size(), 1u);
    b2Contact* contact = touching[0];

    CPhysicsContactStack stack;
    for (int i = 0; i < 3; ++i)
        stack.Add(contact);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.At(0).manifoldCount, 3);
    // Up to eight reports are kept; the ninth is dropped with a warning.
    for (int i = 0; i < 6; ++i)
        stack.Add(contact);
    EXPECT_EQ(stack.At(0).manifoldCount, 8);
    EXPECT_NE(Log().find("WARNING: Too many manifolds in collision"), std::string::npos);
    PhysicsContactRecord* r = stack.Pop();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(stack.Pop(), nullptr);
    // A fixture destroyed before delivery leaves the records.
    stack.Add(contact);
    stack.ForgetFixture(contact->GetFixtureA());
    EXPECT_EQ(stack.At(0).fixtureA, nullptr);
    // After the pops the pair starts a new record.
    stack.Pop();
    stack.Add(contact);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.At(0).manifoldCount, 1);
}

TEST_F(PhysicsWorldGame, TheMostRecentlyRecordedPairIsDeliveredFirst)
{
    // Two boxes fall onto the ground side by side; every step the events of the pair recorded last come first.
    int32_t hit = D().Code("qil_Object_obj_box_Collision_obj_ground", [](CInstance* self, CInstance*) {
        FrameDriver::Current()->Log(std::to_string(self->m_id));
    });
    ground = D().AddObject("obj_ground", {});
    box = D().AddObject("obj_box", {{EVENT_COLLISION, ground, hit}});
    AddPhysicsRoom({{ground, 200, 200}, {box, 150, 186}, {box, 250, 186}});
    StartGame();
    Bind(BoxFixture(100, 10, 0.0f), D().First(ground));
    for (CInstance* b : D().Instances(box))
        Bind(BoxFixture(5, 5, 1.0f), b);
    // Record the order in which the library reports the two pairs in one step.
    D().RunFrames(3);
    D().ClearLog();
    CPhysicsWorld* world = World();
    std::vector<int32_t> reported;
    struct Spy : b2ContactListener
    {
        std::vector<int32_t>* out;
        b2ContactListener* inner;
        void PostSolve(b2Contact* c, const b2ContactImpulse* i) override
        {
            CInstance* a = Physics_BodyInstance(c->GetFixtureA()->GetBody());
            CInstance* b = Physics_BodyInstance(c->GetFixtureB()->GetBody());
            out->push_back(a->m_objectIndex == 1 ? a->m_id : b->m_id);
            inner->PostSolve(c, i);
        }
    } spy;
    spy.out = &reported;
    spy.inner = world->m_listener;
    world->World()->SetContactListener(&spy);
    D().RunFrames(1);
    world->World()->SetContactListener(world->m_listener);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(D().Joined(), std::to_string(reported[1]) + " " + std::to_string(reported[0]));
}

TEST_F(PhysicsWorldGame, CollisionPointsAreNumberedAcrossTheManifoldsOfTheRecord)
{
    SetUpBoxOnGround();
    CPhysicsWorld* world = World();
    PhysicsContactRecord record{};
    record.fixtureA = Physics_ObjectOf(boxInstance)->m_body->GetFixtureList();
    record.fixtureB = Physics_ObjectOf(groundInstance)->m_body->GetFixtureList();
    record.manifoldCount = 2;
    record.manifolds[0].pointCount = 1;
    record.manifolds[1].pointCount = 2;
    record.manifolds[0].world = {0.0f, 1.0f, 1.0f, 2.0f, 0.0f, 0.0f};
    record.manifolds[1].world = {1.0f, 0.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    world->m_currentContact = &record;
    float x = 0, y = 0;
    EXPECT_EQ(world->GetCollisionPointCount(boxInstance), 3);
    ASSERT_TRUE(world->GetCollisionPoint(boxInstance, 0, &x, &y));
    EXPECT_FLOAT_EQ(x, 10.0f); // metres / scale 0.1
    EXPECT_FLOAT_EQ(y, 20.0f);
    ASSERT_TRUE(world->GetCollisionPoint(groundInstance, 1, &x, &y));
    EXPECT_FLOAT_EQ(x, 30.0f);
    EXPECT_FLOAT_EQ(y, 40.0f);
    ASSERT_TRUE(world->GetCollisionPoint(boxInstance, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, 50.0f);
    EXPECT_FLOAT_EQ(y, 60.0f);
    EXPECT_FALSE(world->GetCollisionPoint(boxInstance, 3, &x, &y));
    ASSERT_TRUE(world->GetCollisionNormal(boxInstance, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, 1.0f); // manifold 1's normal, unconverted
    EXPECT_FLOAT_EQ(y, 0.0f);
    // The same through the variables, with the array index choosing the point.
    RValue v = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetBuiltIn(boxInstance, Variable_BuiltIn_Find("phy_collision_y"), 2, &v));
    EXPECT_DOUBLE_EQ(v.real, 60.0);
    try {
        Variable_GetBuiltIn(boxInstance, Variable_BuiltIn_Find("phy_collision_x"), -1, &v);
        ADD_FAILURE() << "no error";
    } catch (const ZBQILException& e) {
        EXPECT_EQ(MessageOf(e), "Invalid index passed to phy_collision_x -1");
    }
    // A fixture that a Collision event removed: the getters look only at what is left.
    record.fixtureA = nullptr;
    EXPECT_EQ(world->GetCollisionPointCount(boxInstance), 0);
    EXPECT_EQ(world->GetCollisionPointCount(groundInstance), 3);
    world->m_currentContact = nullptr;
    EXPECT_EQ(world->GetCollisionPointCount(groundInstance), 0);
}

TEST_F(PhysicsWorldGame, AZeroGravityWakesNobodyAndAnyOtherWakesEverySleepingBody)
{
    SetUpBoxOnGround();
    b2Body* body = Physics_ObjectOf(boxInstance)->m_body;
    body->SetAwake(false);
    Call("physics_world_gravity", {Real(0), Real(0)});
    EXPECT_FALSE(body->IsAwake());
    Call("physics_world_gravity", {Real(0), Real(5)});
    EXPECT_TRUE(body->IsAwake());
    EXPECT_FLOAT_EQ(World()->World()->GetGravity().y, 5.0f);
}

TEST_F(PhysicsWorldGame, CreatingTheWorldAgainKeepsItsBodiesAndChangesScaleAndSpeed)
{
    SetUpBoxOnGround();
    CPhysicsWorld* before = World();
    Call("physics_world_create", {Real(0.05)});
    EXPECT_EQ(World(), before);
    EXPECT_FLOAT_EQ(World()->m_pixelToMetreScale, 0.05f);
    EXPECT_EQ(World()->m_updateSpeed, 60);
    EXPECT_EQ(World()->World()->GetBodyCount(), 2);
    EXPECT_NE(Physics_ObjectOf(boxInstance), nullptr);
}

TEST_F(PhysicsWorldGame, ARoomWithoutAWorldGetsOneFromTheScript)
{
    int32_t thing = D().AddObject("obj_thing", {});
    D().AddRoom("room_plain", {{thing, 50, 50}});
    StartGame();
    CInstance* t = D().First(thing);
    EXPECT_EQ(World(), nullptr);
    EXPECT_EQ(ErrorOf("physics_world_gravity", {Real(0), Real(1)}),
              "The current room does not have a physics world representation");
    Call("physics_world_create", {Real(0.1)});
    ASSERT_NE(World(), nullptr);
    Bind(CircleFixture(4, 1.0f), t);
    D().RunFrames(10);
    EXPECT_GT(t->m_y, 50.0f); // the world's motion replaced the ordinary one
}

TEST_F(PhysicsWorldGame, ADestroyedInstanceLosesItsBodyAtTheNextStep)
{
    SetUpBoxOnGround();
    b2World* library = World()->World();
    EXPECT_EQ(library->GetBodyCount(), 2);
    boxInstance->m_instanceFlags |= INSTANCE_DOOMED;
    D().RunFrames(1);
    EXPECT_EQ(library->GetBodyCount(), 1);
    EXPECT_EQ(boxInstance->m_physicsObject, nullptr);
}

// A Collision event that removes the body (or the only fixture) of the contact being delivered: the getters no
// longer read the removed fixture, so that instance takes no part in the contact any more; the other one still does.
class PhysicsRemovalInEvent : public PhysicsGameFixture
{
protected:
    static inline bool wholeBody = true;
    void Run()
    {
        int32_t boxHit = D().Code("qil_Object_obj_box_Collision_obj_ground", [](CInstance* self, CInstance* other) {
            CPhysicsWorld* world = Physics_CurrentWorld();
            const int32_t before = world->GetCollisionPointCount(self);
            if (wholeBody) {
                Physics_DestroyInstanceObject(self);
            } else {
                RValue args[2] = {RValue_MakeReal(self->m_id), RValue_MakeReal(0)};
                RValue result = RValue_MakeReal(0);
                int32_t id = -1;
                Code_Function_Find("physics_remove_fixture", &id);
                VM_CallBuiltinArray(self, self, &result, 2, id, args);
            }
            float x = 0, y = 0;
            FrameDriver::Current()->Log("box " + std::to_string(before) + "->" +
                                        std::to_string(world->GetCollisionPointCount(self)) +
                                        (world->GetCollisionPoint(self, 0, &x, &y) ? " point" : " none") +
                                        " ground " + std::to_string(world->GetCollisionPointCount(other)));
        });
        const int32_t ground = D().AddObject("obj_ground", {});
        const int32_t box = D().AddObject("obj_box", {{EVENT_COLLISION, ground, boxHit}});
        AddPhysicsRoom({{ground, 200, 200}, {box, 200, 184}});
        StartGame();
        Bind(BoxFixture(100, 10, 0.0f), D().First(ground));
        Bind(BoxFixture(5, 5, 1.0f), D().First(box));
        for (int32_t i = 0; i < 100 && D().Events().empty(); ++i)
            D().RunFrames(1);
        ASSERT_FALSE(D().Events().empty()) << "the box never reached the ground";
        EXPECT_EQ(D().Joined("|"), "box 2->0 none ground 2");
        D().RunFrames(2);
        EXPECT_EQ(D().Joined("|"), "box 2->0 none ground 2");
        EXPECT_EQ(World()->World()->GetBodyCount(), wholeBody ? 1 : 2);
    }
};

TEST_F(PhysicsRemovalInEvent, TheBodyDestroyed)
{
    wholeBody = true;
    Run();
}

TEST_F(PhysicsRemovalInEvent, ItsFixtureRemoved)
{
    wholeBody = false;
    Run();
}

} // namespace
