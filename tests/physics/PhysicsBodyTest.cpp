// Bodies and fixtures: the collision categories of object types, the checks that keep shapes the physics library
// cannot take away from it (a run-time error instead, the game goes on), offset bindings, the body operations
// and the messages of the built-ins.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <string>
#include <vector>

#include "PhysicsGameFixture.h"
#include "physics/PhysicsFixture.h"
#include "core/BuiltinVariables.h"
#include "script/VariableAccess.h"

namespace {

// Each test builds a small game through D(), starts it, binds fixtures to instances and then
// compares what the built-ins report with the state of the Box2D bodies. Objects and rooms are
// added before StartGame. A fixture is at first only a description; binding it gives the instance
// a body and the body a copy of the shape. Ten pixels are one metre in the rooms with physics, so
// an instance at x = 100 has its body at 10. ErrorOf gives the message of a run-time error, or an
// empty string when the call succeeds.
class PhysicsBodyGame : public PhysicsGameFixture
{
protected:
    // Box2D puts a new fixture at the head of its body's list, so this is the one bound last. The
    // instance must already have a body.
    static b2Fixture* FirstFixture(CInstance* instance) { return Physics_ObjectOf(instance)->m_body->GetFixtureList(); }
};

TEST_F(PhysicsBodyGame, OneCollisionEventGivesBothTypesCategoriesThatMaskEachOther)
{
    int32_t code = D().Code("qil_Object_obj_a_Collision_obj_b", [](CInstance*, CInstance*) {});
    // Added before obj_a, whose Collision event needs this object's index.
    int32_t b = D().AddObject("obj_b", {});
    int32_t a = D().AddObject("obj_a", {{EVENT_COLLISION, b, code}});
    int32_t c = D().AddObject("obj_c", {});
    AddPhysicsRoom({{a, 10, 10}, {b, 100, 10}, {c, 200, 10}});
    StartGame();
    // The order of binding decides the categories: the first type to need one gets bit 0, value 1,
    // and the next gets bit 1, value 2.
    Bind(BoxFixture(4, 4, 1.0f), D().First(a));
    Bind(BoxFixture(4, 4, 1.0f), D().First(b));
    Bind(BoxFixture(4, 4, 1.0f), D().First(c));
    b2Fixture* fa = FirstFixture(D().First(a));
    b2Fixture* fb = FirstFixture(D().First(b));
    b2Fixture* fc = FirstFixture(D().First(c));
    // a took entry 0 before b existed: its mask gained b's bit when b was bound, and its fixture was refreshed.
    EXPECT_EQ(Physics_FixtureCategory(fa), 1u);
    EXPECT_EQ(Physics_FixtureMask(fa), 2u);
    EXPECT_EQ(Physics_FixtureCategory(fb), 2u);
    EXPECT_EQ(Physics_FixtureMask(fb), 1u);
    // No Collision event at all: no category, it collides with nothing.
    EXPECT_EQ(Physics_FixtureCategory(fc), 0u);
    EXPECT_EQ(Physics_FixtureMask(fc), 0u);
    CRunnerContactFilter filter;
    // Only obj_a has the event, but each mask holds the other's bit, since the filter has to agree
    // from both sides.
    EXPECT_TRUE(filter.ShouldCollide(fa, fb));
    EXPECT_FALSE(filter.ShouldCollide(fa, fc));
    // Unless they share a positive group (a negative one never collides).
    b2Filter group = fc->GetFilterData();
    // The filter data is read-only in place, so it is copied, changed and set again. A group takes
    // effect only when both fixtures carry the same number.
    group.groupIndex = 3;
    fc->SetFilterData(group);
    b2Filter groupA = fa->GetFilterData();
    groupA.groupIndex = 3;
    fa->SetFilterData(groupA);
    // The category and mask of fc are both 0, yet the pair now collides: an equal positive group
    // is decided before the bits are looked at.
    EXPECT_TRUE(filter.ShouldCollide(fa, fc));
    groupA.groupIndex = -3;
    group.groupIndex = -3;
    fa->SetFilterData(groupA);
    fc->SetFilterData(group);
    EXPECT_FALSE(filter.ShouldCollide(fa, fc));
}

TEST_F(PhysicsBodyGame, AChildWithItsParentsPairsUsesTheParentsCategory)
{
    int32_t code = D().Code("qil_Object_obj_parent_Collision_obj_wall", [](CInstance*, CInstance*) {});
    int32_t wall = D().AddObject("obj_wall", {});
    int32_t parent = D().AddObject("obj_parent", {{EVENT_COLLISION, wall, code}});
    int32_t child = D().AddObject("obj_child", {}, false, parent);
    AddPhysicsRoom({{parent, 10, 10}, {child, 100, 10}, {wall, 200, 10}});
    StartGame();
    // The child is bound first, when no instance of the parent has a fixture. It has no Collision
    // event of its own, so the category is entered under the parent's index, and the parent finds
    // it there when its turn comes.
    Bind(BoxFixture(4, 4, 1.0f), D().First(child));
    Bind(BoxFixture(4, 4, 1.0f), D().First(parent));
    EXPECT_EQ(Physics_FixtureCategory(FirstFixture(D().First(child))), 1u);
    EXPECT_EQ(Physics_FixtureCategory(FirstFixture(D().First(parent))), 1u);
    EXPECT_EQ(World()->m_categories[0].objectIndex, parent);
}

TEST_F(PhysicsBodyGame, TheThirtyThirdCategoryIsAnError)
{
    std::vector<std::vector<int32_t>> instances;
    for (int32_t i = 0; i < 33; ++i) {
        const std::string name = "obj_" + std::to_string(i);
        int32_t code = D().Code("qil_Object_" + name + "_Collision", [](CInstance*, CInstance*) {});
        // The event refers to object i before that object is made. This works because objects are
        // numbered from 0 in the order they are added, on which First(i) below relies as well.
        int32_t type = D().AddObject(name, {{EVENT_COLLISION, i, code}}); // each collides with its own kind
        instances.push_back({type, 10 * i, 10});
    }
    AddPhysicsRoom(instances);
    StartGame();
    // Uses up the 32 categories, one bit each; the object at index 32 is the first to find none
    // left.
    for (int32_t i = 0; i < 32; ++i)
        Bind(BoxFixture(2, 2, 1.0f), D().First(i));
    const int32_t f = BoxFixture(2, 2, 1.0f);
    CInstance* last = D().First(32);
    EXPECT_EQ(ErrorOf("physics_fixture_bind", {Real(f), Real(last->m_id)}, last),
              "Unable to assign a collision category for object obj_32.\nConsider using parenting to reduce collision "
              "overheads where possible.");
    // Silenced, the fixture is made with category and mask 0.
    {
        // Within this block the error does not stop the call, so the binding runs on to its end.
        // The scope object turns the errors back on when the block closes.
        ErrorSilenceScope silence;
        Bind(f, last);
    }
    // The binding went through, but with both fields 0 the fixture matches no other type's bits.
    ASSERT_NE(Physics_ObjectOf(last), nullptr);
    EXPECT_EQ(Physics_FixtureCategory(FirstFixture(last)), 0u);
    EXPECT_EQ(Physics_FixtureMask(FirstFixture(last)), 0u);
}

// Shapes the library would stop the process on: each is refused with a run-time error and the game runs on.
struct BadShapeCase
{
    const char* label;
    std::vector<std::pair<float, float>> polygon; // pixels; empty: `setup` makes the shape
    int32_t kind; // 0 polygon, 1 chain, 2 box of zero size, 3 negative density, 4 and 5 bad damping, 6 and 7 bad scales
    // The exact text expected. Where a library condition fails, the text is that condition
    // followed by one space, and the space is part of the comparison.
    const char* message;
};

// A case prints as its label (the test framework would print its bytes, padding included).
void PrintTo(const BadShapeCase& c, std::ostream* out)
{
    *out << c.label;
}

// Runs the test body once per table row, each time with a new game, so a world spoiled by one row
// cannot reach the next.
class PhysicsBadShapes : public PhysicsBodyGame, public ::testing::WithParamInterface<BadShapeCase>
{
};

TEST_P(PhysicsBadShapes, AreARunTimeErrorAndTheWorldGoesOn)
{
    const BadShapeCase& c = GetParam();
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 100}});
    StartGame();
    CInstance* t = D().First(thing);
    // Still only a description. Even impossible values are accepted into it, and the checks come
    // when it is bound.
    const int32_t f = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
    if (c.kind == 0) {
        Call("physics_fixture_set_polygon_shape", {Real(f)});
    } else if (c.kind == 1) {
        Call("physics_fixture_set_chain_shape", {Real(f), Real(0)});
    } else if (c.kind == 2) {
        Call("physics_fixture_set_box_shape", {Real(f), Real(0), Real(0)});
    } else {
        // Kinds 3 to 7 start from a valid circle, so the single bad value set below is the only
        // thing that can be refused.
        Call("physics_fixture_set_circle_shape", {Real(f), Real(5)});
        if (c.kind == 3) Call("physics_fixture_set_density", {Real(f), Real(-1)});
        if (c.kind == 4) Call("physics_fixture_set_linear_damping", {Real(f), Real(-1)});
        if (c.kind == 5) Call("physics_fixture_set_angular_damping", {Real(f), Real(std::nan(""))});
        if (c.kind == 6) Call("physics_world_create", {Real(1e38)}); // 100 pixels are past the float range
        // The scale has to be spoiled before the binding, which is when the instance's position is
        // turned into metres. Multiplied by NaN, the position is NaN too.
        if (c.kind == 7) Call("physics_world_create", {Real(std::nan(""))});
    }
    // Adds points for kinds 0 and 1 only; the list is empty in the other rows.
    for (const auto& p : c.polygon)
        Call("physics_fixture_add_point", {Real(f), Real(p.first), Real(p.second)});
    EXPECT_EQ(ErrorOf("physics_fixture_bind", {Real(f), Real(t->m_id)}, t), c.message) << c.label;
    // The refusal must not leave a half-made body in the world.
    EXPECT_EQ(World()->World()->GetBodyCount(), 0);
    // Steps the game after the error, which shows that it left nothing behind that a later step
    // trips over.
    D().RunFrames(2);
    EXPECT_TRUE(D().Running());
}

// The messages show how far a shape gets. Two points are refused before the library sees them.
// Three equal points are merged into one, so n is 1. Three points on a line remain distinct but
// form a hull of only two, so it is m that falls short. The tests are named by index because the
// labels contain spaces, which are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Table, PhysicsBadShapes,
    ::testing::Values(
        BadShapeCase{"collinear polygon", {{0, 0}, {10, 0}, {20, 0}}, 0, "m >= 3 "},
        BadShapeCase{"three points on one spot", {{5, 5}, {5, 5}, {5, 5}}, 0, "n >= 3 "},
        BadShapeCase{"two points", {{0, 0}, {10, 0}}, 0, "Too few vertices in polygon shape fixture for obj_thing"},
        BadShapeCase{"chain points on one spot", {{0, 0}, {0, 0}}, 1,
                     "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop "},
        BadShapeCase{"one chain point", {{0, 0}}, 1, "count >= 2 "},
        BadShapeCase{"box of no size", {}, 2, "area > b2_epsilon "},
        BadShapeCase{"negative density", {}, 3, "def->density >= 0.0f "},
        BadShapeCase{"negative linear damping", {}, 4, "b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f "},
        BadShapeCase{"angular damping not a number", {}, 5,
                     "b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f "},
        BadShapeCase{"a scale that puts the body past the float range", {}, 6, "bd->position.IsValid() "},
        BadShapeCase{"a scale that is not a number", {}, 7, "bd->position.IsValid() "}),
    [](const ::testing::TestParamInfo<BadShapeCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(PhysicsBodyGame, AConcaveFourthPointIsAnErrorAndANinthPointFails)
{
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 100}});
    StartGame();
    const int32_t f = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
    Call("physics_fixture_set_polygon_shape", {Real(f)});
    // Clockwise on screen (y down): accepted.
    for (auto p : std::vector<std::pair<float, float>>{{0, 0}, {10, 0}, {10, 10}})
        EXPECT_EQ(ErrorOf("physics_fixture_add_point", {Real(f), Real(p.first), Real(p.second)}), "");
    // The outline turns the same way at (10, 0) and (10, 10), with cross products of 100 and 20.
    // At (8, 2) it turns back, with -60, because that point lies on the inner side of the line
    // from (10, 10) to (0, 0).
    EXPECT_EQ(ErrorOf("physics_fixture_add_point", {Real(f), Real(8), Real(2)}),
              "ERROR: The polygon shape for fixture " + std::to_string(f) + " is concave or ordered anti-clockwise");
    EXPECT_EQ(CPhysicsFixture::Find(f)->PointCount(), 4); // the point stays
    const int32_t g = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
    Call("physics_fixture_set_polygon_shape", {Real(g)});
    const float r = 20.0f;
    for (int i = 0; i < 8; ++i) {
        // Eight points 45 degrees apart. With y pointing down a growing angle runs clockwise on
        // screen, which is the accepted order.
        const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 8.0f;
        EXPECT_EQ(ErrorOf("physics_fixture_add_point", {Real(g), Real(r * std::cos(a)), Real(r * std::sin(a))}), "");
    }
    EXPECT_EQ(ErrorOf("physics_fixture_add_point", {Real(g), Real(0), Real(0)}),
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    // The refused ninth point was not stored, so the fixture can still be bound and its shape has
    // eight corners.
    Bind(g, D().First(thing));
    EXPECT_EQ(static_cast<b2PolygonShape*>(FirstFixture(D().First(thing))->GetShape())->m_count, 8);
}

TEST_F(PhysicsBodyGame, AnOffsetBindingMovesTheShapeInTheRotatedFrame)
{
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 50}});
    StartGame();
    CInstance* t = D().First(thing);
    t->SetImageAngle(90.0f);
    const int32_t f = BoxFixture(5, 5, 1.0f);
    // The result is the fixture's id within its body, 0 for the first. The offset is 10 pixels, or
    // one metre, along the instance's own x axis, which points up the screen at an image angle of
    // 90.
    EXPECT_EQ(CallReal("physics_fixture_bind_ext", {Real(f), Real(t->m_id), Real(10), Real(0)}, t), 0.0);
    b2Body* body = Physics_ObjectOf(t)->m_body;
    // The body stays at the instance, (100, 50) pixels or (10, 5) metres. Only the shape within it
    // is moved.
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 5.0f);
    // The box's local vertices sit around (0, -1): 10 pixels toward the top of the room.
    auto* box = static_cast<b2PolygonShape*>(FirstFixture(t)->GetShape());
    b2Vec2 mean(0, 0);
    for (int i = 0; i < box->m_count; ++i)
        mean += box->m_vertices[i];
    mean *= 1.0f / static_cast<float>(box->m_count);
    EXPECT_NEAR(mean.x, 0.0f, 1e-5f);
    EXPECT_NEAR(mean.y, -1.0f, 1e-5f);
    // The description itself is unchanged for the next binding.
    auto* shared = static_cast<const b2PolygonShape*>(CPhysicsFixture::Find(f)->Shape());
    // Corners 0 and 2 are opposite each other, so their y values cancel while the box is centred
    // on its origin. Had the offset been written into the shared description, the sum would be -2.
    EXPECT_NEAR(shared->m_vertices[0].y + shared->m_vertices[2].y, 0.0f, 1e-5f);
    // A second binding adds a fixture with the next id and keeps the body's kind.
    const int32_t still = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
    Call("physics_fixture_set_circle_shape", {Real(still), Real(3)});
    EXPECT_EQ(CallReal("physics_fixture_bind", {Real(still), Real(t->m_id)}, t), 1.0);
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
}

TEST_F(PhysicsBodyGame, AStaticBodyGivenAVelocityBecomesKinematic)
{
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 50}});
    StartGame();
    CInstance* t = D().First(thing);
    // Density 0 is what makes the body static.
    Bind(BoxFixture(5, 5, 0.0f), t);
    b2Body* body = Physics_ObjectOf(t)->m_body;
    ASSERT_EQ(body->GetType(), b2_staticBody);
    RValue v = RValue_MakeReal(30.0);
    // Box2D ignores a velocity given to a static body, so the kind has to change first for the
    // value to be kept. 30 pixels per second become 3 metres per second.
    EXPECT_TRUE(Variable_SetBuiltIn(t, Variable_BuiltIn_Find("phy_linear_velocity_x"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(body->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 3.0f);
    RValue out = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetBuiltIn(t, Variable_BuiltIn_Find("phy_kinematic"), ARRAY_INDEX_NONE, &out));
    EXPECT_DOUBLE_EQ(out.real, 1.0);
    // One second at 60 steps. Gravity does not act on a kinematic body, so it moves by its
    // velocity alone, from 100 to 130.
    D().RunFrames(60);
    EXPECT_NEAR(t->m_x, 130.0f, 0.01f); // 30 pixels per second for one second
}

TEST_F(PhysicsBodyGame, ForcesAndImpulsesMoveOnlyDynamicBodies)
{
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 50}, {thing, 300, 50}});
    StartGame();
    // Gravity is switched off so that any velocity seen later comes from an impulse.
    Call("physics_world_gravity", {Real(0), Real(0)});
    CInstance* dynamicOne = D().Instances(thing)[0];
    CInstance* staticOne = D().Instances(thing)[1];
    Bind(CircleFixture(5, 1.0f), dynamicOne);
    Bind(CircleFixture(5, 0.0f), staticOne);
    // Applied at the body's own centre, so it causes no spin.
    Call("physics_apply_impulse", {Real(100), Real(50), Real(2), Real(0)}, dynamicOne);
    Call("physics_apply_impulse", {Real(300), Real(50), Real(2), Real(0)}, staticOne);
    b2Body* body = Physics_ObjectOf(dynamicOne)->m_body;
    // The impulse is used as given, without conversion from pixels. A radius of 5 pixels is 0.5
    // metres, so the mass is about 0.785 and the speed 2 / 0.785, or about 2.55.
    EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f / body->GetMass(), 1e-5f);
    EXPECT_FLOAT_EQ(Physics_ObjectOf(staticOne)->m_body->GetLinearVelocity().x, 0.0f);
    // The material built-ins read and change the fixture by its per-instance id.
    EXPECT_DOUBLE_EQ(CallReal("physics_get_density", {Real(0)}, dynamicOne), 1.0);
    // The body has no fixture 7; reading from it gives 0 and is not an error.
    EXPECT_DOUBLE_EQ(CallReal("physics_get_density", {Real(7)}, dynamicOne), 0.0);
    Call("physics_set_density", {Real(0), Real(2)}, dynamicOne);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetDensity(), 2.0f);
    // A negative density is refused here with the text of the failed condition, as it is when a
    // fixture is bound.
    EXPECT_EQ(ErrorOf("physics_set_density", {Real(0), Real(-1)}, dynamicOne),
              "b2IsValid(density) && density >= 0.0f ");
    EXPECT_EQ(CallReal("physics_remove_fixture", {Real(dynamicOne->m_id), Real(0)}, dynamicOne), 1.0);
    // Id 0 is gone after the first call. Removing it again reports 0 and raises no error.
    EXPECT_EQ(CallReal("physics_remove_fixture", {Real(dynamicOne->m_id), Real(0)}, dynamicOne), 0.0);
}

TEST_F(PhysicsBodyGame, OverlapTestsPlaceSelfsShapesAtTheGivenPlace)
{
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 50}, {thing, 300, 50}});
    StartGame();
    CInstance* a = D().Instances(thing)[0];
    CInstance* b = D().Instances(thing)[1];
    Bind(BoxFixture(5, 5, 0.0f), a);
    Bind(BoxFixture(5, 5, 0.0f), b);
    // The boxes reach 5 pixels to each side. Placed at 296, the shape of a covers 291 to 301 and
    // meets b, which covers 295 to 305; placed at 200 it ends at 205, far from b.
    EXPECT_EQ(CallReal("physics_test_overlap", {Real(296), Real(50), Real(0), Real(b->m_id)}, a), 1.0);
    EXPECT_EQ(CallReal("physics_test_overlap", {Real(200), Real(50), Real(0), Real(b->m_id)}, a), 0.0);
    // Object -1: self's own body.
    EXPECT_EQ(CallReal("physics_test_overlap", {Real(104), Real(50), Real(45), Real(-1)}, a), 1.0);
}

TEST_F(PhysicsBodyGame, ThePhysicsVariablesReadAndWriteTheBodyInPixelsAndDegrees)
{
    int32_t thing = D().AddObject("obj_thing", {});
    AddPhysicsRoom({{thing, 100, 50}});
    StartGame();
    CInstance* t = D().First(thing);
    Bind(BoxFixture(5, 5, 2.0f), t);
    b2Body* body = Physics_ObjectOf(t)->m_body;
    // The state is set on the body itself, in metres and radians, so that the variables are
    // checked against values that did not pass through them.
    body->SetTransform(b2Vec2(12.0f, 6.0f), 0.5f);
    body->SetLinearVelocity(b2Vec2(3.0f, -4.0f));
    body->SetAngularVelocity(1.0f);
    auto get = [&](const char* name) {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetBuiltIn(t, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &v)) << name;
        return v.real;
    };
    auto set = [&](const char* name, double value) {
        RValue v = RValue_MakeReal(value);
        return Variable_SetBuiltIn(t, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &v);
    };
    const double degrees = 0.5 * 180.0 / 3.1415927;
    EXPECT_NEAR(get("phy_position_x"), 120.0, 1e-3);
    EXPECT_NEAR(get("phy_position_y"), 60.0, 1e-3);
    EXPECT_NEAR(get("phy_rotation"), degrees, 1e-3); // the library's sense, unlike image_angle
    EXPECT_NEAR(get("phy_angular_velocity"), 180.0 / 3.1415927, 1e-3);
    EXPECT_NEAR(get("phy_linear_velocity_x"), 30.0, 1e-3);
    EXPECT_NEAR(get("phy_speed_y"), -40.0 / 60.0, 1e-4); // pixels per step at room speed 60
    // The velocity (3, -4) has length 5, which is 50 pixels per second or 50 / 60 per step.
    EXPECT_NEAR(get("phy_speed"), 50.0 / 60.0, 1e-4);
    EXPECT_NEAR(get("phy_mass"), 2.0 * 1.0 * 1.0, 1e-4); // a 1 m box of density 2
    EXPECT_NEAR(get("phy_inertia"), body->GetInertia(), 1e-6);
    EXPECT_NEAR(get("phy_com_x"), 120.0, 1e-3);
    EXPECT_EQ(get("phy_dynamic"), 1.0);
    EXPECT_EQ(get("phy_kinematic"), 0.0);
    EXPECT_EQ(get("phy_sleeping"), 0.0);
    // Writes.
    EXPECT_TRUE(set("phy_position_x", 200));
    EXPECT_NEAR(body->GetPosition().x, 20.0f, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y, 6.0f, 1e-5f);
    EXPECT_TRUE(set("phy_rotation", 90));
    EXPECT_NEAR(body->GetAngle(), 3.1415927f / 2, 1e-5f);
    EXPECT_TRUE(set("phy_speed_x", 1));
    EXPECT_NEAR(body->GetLinearVelocity().x, 6.0f, 1e-5f); // 1 pixel per step = 60 pixels per second
    EXPECT_TRUE(set("phy_fixed_rotation", 1));
    EXPECT_TRUE(body->IsFixedRotation());
    // Fixing the rotation also stops the spin of 1 radian per second that was set at the start.
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), 0.0f);
    // The switches are real numbers: 0.6 counts as true here and 0.4 as false in the next write.
    EXPECT_TRUE(set("phy_bullet", 0.6));
    EXPECT_TRUE(body->IsBullet());
    EXPECT_TRUE(set("phy_active", 0.4));
    EXPECT_FALSE(body->IsEnabled());
    // The body has to be enabled again before the frame below, because Box2D does not move a
    // disabled one.
    EXPECT_TRUE(set("phy_active", 1));
    EXPECT_TRUE(set("phy_linear_damping", 0.25));
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.25f);
    // The previous position is the body's at the start of the last step.
    const float before = body->GetPosition().x;
    D().RunFrames(1);
    EXPECT_NEAR(get("phy_position_xprevious"), before * 10.0, 1e-3);
    // The velocity of 6 metres per second to the right is only slightly damped, so one step takes
    // the body past its previous position.
    EXPECT_GT(get("phy_position_x"), get("phy_position_xprevious"));
}

// Messages of the built-ins in a room without a world.
struct MessageCase
{
    const char* name;
    // Passed to the built-in in order. The value kFixture is replaced by the id of a real fixture
    // before the call.
    std::vector<double> args;
    bool selfHasNoBody;
    const char* message;
};

// A case prints as the built-in it calls (the test framework would print its bytes, padding included).
void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

// The tables are built before any game runs, when no fixture id is known yet. This number holds
// the place of one; it is exact as a double, so comparing it with == is reliable.
constexpr double kFixture = 1e9;

// Adds the message table to the physics game. The rows need a room without a world, so the test
// makes its own plain room.
class PhysicsBuiltinMessages : public PhysicsBodyGame, public ::testing::WithParamInterface<MessageCase>
{
};

TEST_P(PhysicsBuiltinMessages, NameTheFailure)
{
    const MessageCase& c = GetParam();
    int32_t thing = D().AddObject("obj_thing", {});
    D().AddRoom("room_plain", {{thing, 50, 50}});
    StartGame();
    // kFixture stands for a fixture that exists.
    const double fixture = CallReal("physics_fixture_create", {});
    std::vector<RValue> args;
    for (double a : c.args)
        args.push_back(Real(a == kFixture ? fixture : a));
    EXPECT_EQ(ErrorOf(c.name, args, D().First(thing)), c.message) << c.name;
}

const char* const kNoWorldText = "The current room does not have a physics world representation";

// Where two things are wrong at once, the row fixes which is reported. Fixture 99 is missed before
// the world is, and so is instance 100123. With -1 for both instances of the joint the search
// succeeds and the missing world is named. Reading a joint's value reports the missing joint,
// while deleting one reports the missing world. Removing a fixture uses the same text as binding
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, PhysicsBuiltinMessages,
    ::testing::Values(
        MessageCase{"physics_world_gravity", {0, 1}, true, kNoWorldText},
        MessageCase{"physics_world_draw_debug", {1}, true, kNoWorldText},
        MessageCase{"physics_pause_enable", {1}, true,
                    "physics_pause_enable() The current room does not have a physics world representation"},
        MessageCase{"physics_fixture_set_circle_shape", {99, 5}, true, "The physics fixture does not exist"},
        MessageCase{"physics_fixture_set_circle_shape", {kFixture, 5}, true, kNoWorldText},
        MessageCase{"physics_fixture_bind", {kFixture, -1}, true,
                    "Cannot bind a fixture if no physics world exists for the current room"},
        MessageCase{"physics_remove_fixture", {-1, 0}, true,
                    "Cannot bind a fixture if no physics world exists for the current room"},
        MessageCase{"physics_fixture_add_point", {kFixture, 0, 0}, true, kNoWorldText},
        MessageCase{"physics_apply_force", {0, 0, 1, 1}, true,
                    "The instance does not have an associated physics representation"},
        MessageCase{"physics_test_overlap", {0, 0, 0, -1}, true,
                    "The instance does not have an associated physics representation"},
        MessageCase{"physics_joint_distance_create", {-1, 100123, 0, 0, 0, 0, 0}, true,
                    "Unable to find instance: 100123"},
        MessageCase{"physics_joint_distance_create", {-1, -1, 0, 0, 0, 0, 0}, true, kNoWorldText},
        MessageCase{"physics_joint_get_value", {5, 0}, true, "A joint does not exist"},
        MessageCase{"physics_joint_delete", {5}, true, kNoWorldText}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return "case" + std::to_string(info.index); });

} // namespace
