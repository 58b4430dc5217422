// Instance built-ins through the registry: creation and its events, destroy once, counts at once, find and
// nearest, change of object type, copies, deactivation and activation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "room/CollisionFixture.h"
#include "room/CollisionQueries.h"
#include "room/InstanceOperations.h"
#include "room/Layers.h"
#include "room/RoomVariables.h"
#include "script/BuiltinVariableList.h"

namespace {

// The pointer is kept only for comparison: Count checks it for identity and does not read through
// it.
struct Fired
{
    CInstance* self;
    int32_t type;
};
// Event handlers are plain functions without a context argument, so what they record goes into a
// global. Entries are appended as the events run, so the index of an entry is its place in the
// order. SetUp empties it, and a test clears it again where earlier events must not count.
std::vector<Fired> g_fired;
double g_seenByCreate = -1;

// One handler serves all four events of the logged type, so it reads the kind of event from the
// global Current_Event_Type while the event is running. The second instance argument is not
// recorded.
void Record(CInstance* self, CInstance*)
{
    g_fired.push_back({self, Current_Event_Type});
}

// Adds two object types to the collision room: logged, which records PreCreate, Create, Destroy
// and CleanUp, and plain, which has no events. An entry in g_fired can therefore only come from an
// instance that was of type logged when the event ran.
class InstanceBuiltins : public CollisionFixture
{
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        g_fired.clear();
        g_seenByCreate = -1;
        logged = AddType({{{EVENT_PRECREATE, 0}, Record},
                          {{EVENT_CREATE, 0}, Record},
                          {{EVENT_DESTROY, 0}, Record},
                          {{EVENT_CLEANUP, 0}, Record}});
        plain = AddType({});
    }
    void TearDown() override
    {
        // Silencing is global, and an exception or a fatal assertion can leave a test before it is
        // switched back. Restoring it here keeps the next test from seeing -1 where it expects an
        // exception.
        VM_SetErrorsSilenced(false);
        CollisionFixture::TearDown();
    }

    // Adds up the comparison results, each 0 or 1, so it gives how often this event ran on this
    // very instance. Entries of other instances of the same type do not count.
    int Count(CInstance* self, int32_t type)
    {
        int n = 0;
        for (const Fired& f : g_fired)
            n += f.self == self && f.type == type;
        return n;
    }
    // The built-ins hand ids back as reals, while the lookup takes an int32_t.
    CInstance* ById(double id) { return CInstance_FindById(static_cast<int32_t>(id)); }

    int32_t logged = -1, plain = -1;
};

TEST_F(InstanceBuiltins, CreateRunsPreCreateThenCreateAndCountsAtOnce)
{
    // A zero here makes the 1 found after the creation attributable to that creation alone.
    EXPECT_EQ(Call("instance_number", {R(logged)}), 0.0);
    double id = Call("instance_create_depth", {R(10), R(20), R(-5), R(logged)});
    CInstance* made = ById(id);
    ASSERT_NE(made, nullptr);
    // Ids start far above the object indices, because the same argument of instance_exists or
    // instance_destroy may hold either one.
    EXPECT_GE(id, 100001.0);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].type, EVENT_PRECREATE);
    EXPECT_EQ(g_fired[1].type, EVENT_CREATE);
    EXPECT_TRUE(made->Has(INSTANCE_CREATED));
    EXPECT_FLOAT_EQ(made->m_depth, -5.0f);
    EXPECT_EQ(Call("instance_number", {R(logged)}), 1.0);
    // -3 addresses all instances, whatever their type.
    EXPECT_EQ(Call("instance_number", {R(-3)}), 1.0);
    EXPECT_EQ(Call("instance_exists", {R(id)}), 1.0);
    // In the tree at once: a query finds it.
    EXPECT_EQ(Call("collision_point", {R(12), R(22), R(-3), R(0), R(0)}), id);

    // Destroyed: it stays in the lists until the phase ends but is no longer counted.
    Call("instance_destroy", {R(id)});
    // The pointer may still be read here: destroying only marks the instance, and the room goes on
    // holding it, as the active count of 1 shows.
    EXPECT_TRUE(made->Has(INSTANCE_DOOMED));
    EXPECT_EQ(Room_RemovalCount, 1);
    EXPECT_EQ(room.ActiveCount(), 1);
    EXPECT_EQ(Call("instance_number", {R(logged)}), 0.0);
    EXPECT_EQ(Call("instance_number", {R(-3)}), 0.0);
    EXPECT_EQ(Call("instance_exists", {R(id)}), 0.0);
    // The same point that gave the id before now gives -4, the value for no instance, although the
    // instance is still in the room's list.
    EXPECT_EQ(Call("collision_point", {R(12), R(22), R(-3), R(0), R(0)}), -4.0);
}

TEST_F(InstanceBuiltins, CreationFailures)
{
    // 77 is not an object index. An unknown object raises an error, and only with errors silenced
    // does the call come back, with -1. An unknown layer id differs: it gives -4 without an error,
    // while an unknown layer name raises one.
    EXPECT_THROW(Call("instance_create_depth", {R(0), R(0), R(0), R(77)}), ZBQILException);
    VM_SetErrorsSilenced(true);
    EXPECT_EQ(Call("instance_create_depth", {R(0), R(0), R(0), R(77)}), -1.0);
    VM_SetErrorsSilenced(false);
    EXPECT_EQ(Call("instance_create_layer", {R(0), R(0), R(12345), R(plain)}), -4.0);
    // None of the failed calls may leave a half-made instance in the room.
    EXPECT_EQ(room.ActiveCount(), 0);
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, "NoSuchLayer");
    EXPECT_THROW(Call("instance_create_layer", {R(0), R(0), name, R(plain)}), ZBQILException);
    // EXPECT_THROW catches the exception, so this line is reached and the string held by the value
    // is released.
    RValue_Free(&name);
    // Without a current room there is nowhere to create anything: both calls answer -1 and raise
    // no error, although errors are no longer silenced and instance_copy has no self.
    Run_Room = nullptr;
    EXPECT_EQ(Call("instance_create_depth", {R(0), R(0), R(0), R(plain)}), -1.0);
    EXPECT_EQ(Call("instance_copy", {R(0)}), -1.0);
}

TEST_F(InstanceBuiltins, CreateOnALayerByIdOrName)
{
    CRoomLayer* layer = Layer_Create(&room.m_layers, 100, "Bullets");
    ASSERT_NE(layer, nullptr);
    double byId = Call("instance_create_layer", {R(5), R(6), R(layer->m_id), R(logged)});
    CInstance* first = ById(byId);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->m_x, 5.0f);
    // Creation on a layer runs the Create event just as creation at a depth does, and once only.
    EXPECT_EQ(Count(first, EVENT_CREATE), 1);
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, "bULLETS"); // names are compared without regard to case
    double byName = Call("instance_create_layer", {R(7), R(8), name, R(plain)});
    RValue_Free(&name);
    ASSERT_NE(ById(byName), nullptr);
    EXPECT_NE(byName, byId);
    EXPECT_EQ(Call("instance_number", {R(-3)}), 2.0);
    // The instances go before the layers, so that none of them outlives the layer it was created
    // on.
    room.DestroyActiveInstances();
    Layer_ClearRoomLayers(&room.m_layers);
}

TEST_F(InstanceBuiltins, DestroyTwiceRunsTheEventsOnce)
{
    CInstance* a = Spawn(0, 0, logged);
    // Without arguments the call destroys self. The third call names the same instance by id, so
    // both ways of choosing the target meet the instance already destroyed.
    Call("instance_destroy", {}, a);
    Call("instance_destroy", {}, a);
    Call("instance_destroy", {R(a->m_id)}, a);
    EXPECT_EQ(Count(a, EVENT_DESTROY), 1);
    EXPECT_EQ(Count(a, EVENT_CLEANUP), 1);
    EXPECT_EQ(Room_RemovalCount, 1);

    // Without the event flag: CleanUp only, and a later destroy does not run CleanUp again.
    CInstance* b = Spawn(0, 0, logged);
    // The 0 in second place leaves out the Destroy event. The id decides the target, so it does
    // not matter that self is a, which is already doomed.
    Call("instance_destroy", {R(b->m_id), R(0)}, a);
    EXPECT_EQ(Count(b, EVENT_DESTROY), 0);
    EXPECT_EQ(Count(b, EVENT_CLEANUP), 1);
    EXPECT_TRUE(b->Has(INSTANCE_DOOMED));
    // This call asks for the events by default, yet neither runs: b is already doomed, so the
    // Destroy event left out before is not made up for.
    Call("instance_destroy", {}, b);
    EXPECT_EQ(Count(b, EVENT_CLEANUP), 1);
    EXPECT_EQ(Count(b, EVENT_DESTROY), 0);

    // By object: every live instance of it.
    CInstance* c = Spawn(0, 0, logged);
    CInstance* d = Spawn(50, 0, logged);
    // An object index needs no self. The instances a and b are of the same type but already
    // doomed, so they are passed over, and the count for a stays at 1 below.
    Call("instance_destroy", {R(logged)}, nullptr);
    EXPECT_EQ(Count(c, EVENT_DESTROY), 1);
    EXPECT_EQ(Count(d, EVENT_DESTROY), 1);
    EXPECT_EQ(Count(a, EVENT_DESTROY), 1);
}

TEST_F(InstanceBuiltins, FindNearestAndFurthest)
{
    CInstance* a = Spawn(10, 0, plain);
    CInstance* b = Spawn(-10, 0, plain); // the same distance from the origin as a
    CInstance* c = Spawn(100, 100, plain);
    // The second argument counts the live instances of the type from 0 in list order: a is 0, b is
    // 1, c is 2. Any number outside 0 to 2 gives -4.
    EXPECT_EQ(Call("instance_find", {R(plain), R(0)}), a->m_id);
    EXPECT_EQ(Call("instance_find", {R(plain), R(2)}), c->m_id);
    EXPECT_EQ(Call("instance_find", {R(plain), R(3)}), -4.0);
    EXPECT_EQ(Call("instance_find", {R(plain), R(-1)}), -4.0);
    // The flag is set by hand, so that only the skipping is tested and nothing else about b
    // changes. With b passed over, c moves from number 2 to number 1.
    b->m_instanceFlags |= INSTANCE_DOOMED;
    EXPECT_EQ(Call("instance_find", {R(plain), R(1)}), c->m_id);
    EXPECT_EQ(Call("instance_find", {R(plain), R(2)}), -4.0);
    b->m_instanceFlags &= ~INSTANCE_DOOMED;

    // Ties go to the instance met first in list order.
    EXPECT_EQ(Call("instance_nearest", {R(0), R(0), R(plain)}), a->m_id);
    EXPECT_EQ(Call("instance_nearest", {R(0), R(0), R(-3)}), a->m_id);
    EXPECT_EQ(Call("instance_furthest", {R(0), R(0), R(plain)}), c->m_id);
    // Squared distances from (50, 50): a has 40² + 50² = 4100, b has 60² + 50² = 6100 and c has
    // 50² + 50² = 5000, so b wins here although c is furthest from the origin.
    EXPECT_EQ(Call("instance_furthest", {R(50), R(50), R(plain)}), b->m_id);
    EXPECT_EQ(Call("instance_furthest", {R(0), R(200), R(plain)}), a->m_id); // a and b tie at the far end
    // An instance id is not searched.
    EXPECT_EQ(Call("instance_nearest", {R(0), R(0), R(a->m_id)}), -4.0);
    // The type exists but has no instances, which gives the same -4.
    EXPECT_EQ(Call("instance_nearest", {R(0), R(0), R(logged)}), -4.0);

    // distance_to_object: the gap between boxes; 1000000 when there is nothing.
    EXPECT_EQ(Call("distance_to_object", {R(logged)}, a), 1000000.0);
    // b is of the type asked for itself. An answer of 5 rather than 0 shows that self is left out
    // of the search.
    EXPECT_FLOAT_EQ(Call("distance_to_object", {R(plain)}, b), 5.0f); // b box -10..5, a box 10..25
}

TEST_F(InstanceBuiltins, ChangeAndCopy)
{
    CInstance* a = Spawn(0, 0, logged);
    // Whatever spawning recorded is dropped, so the counts below belong to the change alone.
    g_fired.clear();
    // The 1 asks for the events. The old type's Destroy and CleanUp run on a, and since plain has
    // no events, nothing of the new type can be recorded.
    Call("instance_change", {R(plain), R(1)}, a);
    EXPECT_EQ(Count(a, EVENT_DESTROY), 1);
    EXPECT_EQ(Count(a, EVENT_CLEANUP), 1);
    EXPECT_EQ(a->m_objectIndex, plain);

    // Destroy already started: Destroy and CleanUp are skipped, PreCreate and Create still run as the new type.
    CInstance* b = Spawn(0, 0, plain);
    // Puts b in the state of an instance whose destruction has begun, without running an event for
    // it.
    b->m_instanceFlags |= INSTANCE_DESTROY_STARTED;
    g_fired.clear();
    Call("instance_change", {R(logged), R(1)}, b);
    EXPECT_EQ(Count(b, EVENT_DESTROY), 0);
    EXPECT_EQ(Count(b, EVENT_PRECREATE), 1);
    EXPECT_EQ(Count(b, EVENT_CREATE), 1);
    // An unknown object raises an error even when no events are asked for.
    EXPECT_THROW(Call("instance_change", {R(99), R(0)}, b), ZBQILException);

    // A copy gets a new id, its own place in the room and in the tree (the source's in-tree flag is not copied).
    CInstance* source = Spawn(200, 200, plain);
    CollisionHits before;
    // The source's box starts at (200, 200) and covers this small rectangle. Finding it before the
    // copy is made proves that it is in the tree, so its in-tree flag is set at the moment of
    // copying.
    Collision_RectangleQuery(nullptr, 205, 205, 206, 206, TARGET_ALL, false, false, &before);
    ASSERT_EQ(before.size(), 1u);
    double copyId = Call("instance_copy", {R(0)}, source);
    CInstance* copy = ById(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_FLOAT_EQ(copy->m_x, 200.0f);
    CollisionHits hits;
    Collision_RectangleQuery(nullptr, 205, 205, 206, 206, TARGET_ALL, false, false, &hits);
    // Had the flag been copied, the copy would pass for inserted without being in the tree, and
    // this query would still find one instance.
    EXPECT_EQ(hits.size(), 2u);
    // a waits for its change to plain, b left plain for logged: a, source and the copy.
    EXPECT_EQ(Call("instance_number", {R(plain)}), 3.0);
}

TEST_F(InstanceBuiltins, PositionDestroyAndChange)
{
    CInstance* a = Spawn(0, 0, logged);
    CInstance* b = Spawn(100, 0, logged);
    // The point (5, 5) lies in the box of a, 0 to 15, and outside that of b, which starts at 100.
    Call("position_destroy", {R(5), R(5)});
    EXPECT_TRUE(a->Has(INSTANCE_DOOMED));
    EXPECT_FALSE(b->Has(INSTANCE_DOOMED));
    // Only b covers (105, 5), so only b changes type. It stays at that place, and the call with
    // the unknown object 99 below aims at the same point.
    Call("position_change", {R(105), R(5), R(plain), R(0)});
    EXPECT_EQ(b->m_objectIndex, plain);
    EXPECT_THROW(Call("position_change", {R(105), R(5), R(99), R(0)}), ZBQILException);
}

TEST_F(InstanceBuiltins, DeactivateAllReachesInstancesCreatedAfterAnEmptySnapshot)
{
    // Nothing active: the snapshot is taken empty and nothing changes, so no deactivation marks it out of date.
    Call("instance_deactivate_all", {R(0)});
    double id = Call("instance_create_depth", {R(0), R(0), R(0), R(plain)});
    // The new instance must be noticed through its creation alone. If the empty snapshot were used
    // again, this call would walk over nothing and leave the instance active.
    Call("instance_deactivate_all", {R(0)});
    EXPECT_TRUE(ById(id)->Has(INSTANCE_DEACTIVATED));
}

TEST_F(InstanceBuiltins, DeactivateAllNotMeAndRegions)
{
    CInstance* me = Spawn(0, 0, plain);
    CInstance* a = Spawn(100, 0, plain);
    CInstance* b = Spawn(200, 0, logged);
    // The 1 spares self, so me is the only instance left for the count of 1 below.
    Call("instance_deactivate_all", {R(1)}, me);
    EXPECT_FALSE(me->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(a->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(b->Has(INSTANCE_DEACTIVATED));
    EXPECT_EQ(Call("instance_number", {R(-3)}), 1.0);
    // A deactivated instance counts as not existing for instance_exists, even when asked for by
    // its own id, though the object itself stays in memory.
    EXPECT_EQ(Call("instance_exists", {R(a->m_id)}), 0.0);

    Call("instance_activate_object", {R(logged)}, me);
    EXPECT_FALSE(b->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(a->Has(INSTANCE_DEACTIVATED));
    Call("instance_activate_all", {}, me);
    EXPECT_FALSE(a->Has(INSTANCE_DEACTIVATED));

    // Regions: inside deactivates what touches the region, outside the rest.
    Call("instance_deactivate_region", {R(90), R(-10), R(20), R(20), R(1), R(1)}, me);
    EXPECT_TRUE(a->Has(INSTANCE_DEACTIVATED));
    EXPECT_FALSE(b->Has(INSTANCE_DEACTIVATED));
    EXPECT_FALSE(me->Has(INSTANCE_DEACTIVATED));
    Call("instance_activate_all", {}, me);
    // Now everything that does not touch the region goes. Self is not spared this time, so me at x
    // = 0 is deactivated along with b.
    Call("instance_deactivate_region", {R(90), R(-10), R(20), R(20), R(0), R(0)}, me);
    EXPECT_FALSE(a->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(b->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(me->Has(INSTANCE_DEACTIVATED));
    // The region spans x = 150 to 250, which holds b at 200 but not me at 0. No self is needed to
    // activate.
    Call("instance_activate_region", {R(150), R(-10), R(100), R(20), R(1)}, nullptr);
    EXPECT_FALSE(b->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(me->Has(INSTANCE_DEACTIVATED));

    // Without sprite or mask the position decides.
    CInstance* dot = Spawn(400, 400, plain);
    // With both sprite and mask gone there is no box to compare, so the region from 395 to 405
    // must be tested against the point (400, 400).
    dot->SetSpriteIndex(-1);
    dot->SetMaskIndex(-1);
    Call("instance_deactivate_object", {R(dot->m_id)}, nullptr);
    EXPECT_TRUE(dot->Has(INSTANCE_DEACTIVATED));
    Call("instance_activate_region", {R(395), R(395), R(10), R(10), R(1)}, nullptr);
    EXPECT_FALSE(dot->Has(INSTANCE_DEACTIVATED));
}

// instance_id_get reads the built-in variable instance_id at n: the n-th instance of the room's active list.
TEST_F(InstanceBuiltins, InstanceIdGetWalksTheActiveList)
{
    // instance_id_get reads through the table of built-in variables, so the table is set up and
    // the room's variables are added before the first call. It is freed again at the end of the
    // test.
    Variable_BuiltIn_Init();
    RoomVariables_Provide();
    CInstance* a = Spawn(0, 0, plain);
    CInstance* b = Spawn(0, 0, logged);
    CInstance* c = Spawn(0, 0, plain);
    struct Case
    {
        double n;
        double id;
    };
    // A fractional index goes to a whole one, 1.4 to 1, which is b. Both 3, one past the end, and
    // -1 are out of range and give -4.
    const Case cases[] = {
        {0, double(a->m_id)}, {1, double(b->m_id)}, {2, double(c->m_id)}, {1.4, double(b->m_id)}, {3, -4}, {-1, -4}};
    for (const Case& k : cases)
        EXPECT_EQ(Call("instance_id_get", {R(k.n)}), k.id) << k.n;
    // Without a current room there is no list to walk, so even index 0 gives -4.
    Run_Room = nullptr;
    EXPECT_EQ(Call("instance_id_get", {R(0)}), -4.0);
    Run_Room = &room;
    Variable_FreeBuiltIns();
}

// The direct entries of compiled code answer as the built-ins of their names, for every kind of target, with self
// and other live or not.
TEST_F(InstanceBuiltins, DirectEntriesAgreeWithTheirBuiltins)
{
    int32_t parent = AddType({});
    // A target of parent also covers instances of child, so both types are needed to tell an exact
    // match from an inherited one.
    int32_t child = AddType({}, 0, 0, parent);
    CInstance* a = Spawn(0, 0, parent);
    CInstance* b = Spawn(10, 0, child);
    CInstance* c = Spawn(20, 0, plain);
    // Two instances that must not count are kept at hand, one destroyed and one deactivated, each
    // of a type that also has a live instance.
    CInstance* doomed = Spawn(30, 0, plain);
    Call("instance_destroy", {R(doomed->m_id)});
    CInstance* off = Spawn(40, 0, child);
    Call("instance_deactivate_object", {R(off->m_id)});
    ASSERT_TRUE(off->Has(INSTANCE_DEACTIVATED));

    struct Case
    {
        int32_t target;
        double exists; // with a as self and b as other
        double number;
    };
    // The targets -1, -2, -3 and -4 mean self, other, all and none. All gives 3 for a, b and c,
    // since doomed and off drop out. The parent type gives 2, a itself and b through its type
    // child, while child gives only b because off is deactivated.
    const Case cases[] = {
        {-1, 1, 1},      {-2, 1, 1},           {-3, 1, 3},        {-4, 0, 0},     {parent, 1, 2},
        {child, 1, 1},   {plain, 1, 1},        {logged, 0, 0},    {99, 0, 0},     {a->m_id, 1, 1},
        {c->m_id, 1, 1}, {doomed->m_id, 0, 0}, {off->m_id, 0, 0}, {123456, 0, 0},
    };
    struct Pair
    {
        CInstance* self;
        CInstance* other;
    };
    // The expected numbers in the table hold for the first pair only. For a doomed self with a
    // deactivated other, and for no instances at all, the test asks just that both entries give
    // the same answer.
    const Pair pairs[] = {{a, b}, {doomed, off}, {nullptr, nullptr}};
    for (const Case& k : cases) {
        EXPECT_EQ(Call("instance_exists", {R(k.target)}, a, b), k.exists) << k.target;
        EXPECT_EQ(Call("instance_number", {R(k.target)}, a, b), k.number) << k.target;
        for (const Pair& p : pairs) {
            EXPECT_EQ(Compiled_InstanceExists(p.self, p.other, k.target) ? 1.0 : 0.0,
                      Call("instance_exists", {R(k.target)}, p.self, p.other))
                << k.target;
            EXPECT_EQ(double(Compiled_InstanceNumber(p.self, p.other, k.target)),
                      Call("instance_number", {R(k.target)}, p.self, p.other))
                << k.target;
        }
    }

    // Activation: off (a child) and e (plain) are deactivated before each call; which of them the call activates.
    CInstance* e = Spawn(50, 0, plain);
    struct Activation
    {
        int32_t target;
        CInstance* self;
        CInstance* other;
        bool offActive;
        bool eActive;
    };
    // -1 reaches off only when off is self, and -2 only when it is other. In the third row self is
    // a, which is active already, so nothing changes. The parent type reaches off through its type
    // child.
    const Activation activations[] = {
        {-1, off, a, true, false},   {-2, a, off, true, false},      {-1, a, off, false, false},
        {-3, a, b, true, true},      {off->m_id, a, b, true, false}, {child, a, b, true, false},
        {parent, a, b, true, false}, {plain, a, b, false, true},     {99, a, b, false, false},
        {-4, a, b, false, false},
    };
    // Calls Deactivate only on those that are active. An assertion that fails in here leaves just
    // this lambda, not the test.
    auto deactivate = [&] {
        for (CInstance* i : {off, e})
            if (!i->Has(INSTANCE_DEACTIVATED)) i->Deactivate();
        ASSERT_TRUE(off->Has(INSTANCE_DEACTIVATED));
        ASSERT_TRUE(e->Has(INSTANCE_DEACTIVATED));
    };
    for (const Activation& k : activations) {
        SCOPED_TRACE(k.target);
        deactivate();
        Compiled_InstanceActivateObject(k.self, k.other, k.target);
        EXPECT_EQ(!off->Has(INSTANCE_DEACTIVATED), k.offActive);
        EXPECT_EQ(!e->Has(INSTANCE_DEACTIVATED), k.eActive);
        // The direct entry may have activated either one, so both are put back before the built-in
        // is tried from the same starting state.
        deactivate();
        Call("instance_activate_object", {R(k.target)}, k.self, k.other);
        EXPECT_EQ(!off->Has(INSTANCE_DEACTIVATED), k.offActive);
        EXPECT_EQ(!e->Has(INSTANCE_DEACTIVATED), k.eActive);
    }
}

// A game in script-object mode gets the instance itself from instance_create_depth, instance_create_layer and
// instance_find, and an object value holding no object when there is none; the other built-ins keep giving ids.
TEST_F(InstanceBuiltins, ScriptObjectGamesGetInstancesInsteadOfIds)
{
    // The flags are global, so they are saved here and put back at the end for the tests that
    // follow.
    const uint32_t flags = GeneralInfo_Get().infoFlags;
    CRoomLayer* layer = Layer_Create(&room.m_layers, 100, "Bullets");
    ASSERT_NE(layer, nullptr);
    // The kind is masked before comparing because the field can hold other bits. The check is an
    // EXPECT since a fatal assertion cannot be used in a function that returns a value.
    auto instanceOf = [](const RValue& v) -> CInstance* {
        EXPECT_EQ(v.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_OBJECT));
        return static_cast<CInstance*>(v.obj);
    };

    GeneralInfo_Mutable().infoFlags = flags | INFO_SCRIPT_OBJECTS;
    CInstance* made = instanceOf(CallValue("instance_create_depth", {R(10), R(20), R(0), R(plain)}));
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->m_x, 10.0f);
    EXPECT_EQ(CInstance_FindById(made->m_id), made);
    CInstance* onLayer = instanceOf(CallValue("instance_create_layer", {R(30), R(40), R(layer->m_id), R(plain)}));
    ASSERT_NE(onLayer, nullptr);
    EXPECT_FLOAT_EQ(onLayer->m_y, 40.0f);
    EXPECT_EQ(instanceOf(CallValue("instance_find", {R(plain), R(1)})), onLayer);
    // None: an object value without an object.
    EXPECT_EQ(instanceOf(CallValue("instance_find", {R(plain), R(2)})), nullptr);
    // The two failures that give -4 and -1 as ids are not told apart in this mode: both come back
    // as an object value holding null.
    EXPECT_EQ(instanceOf(CallValue("instance_create_layer", {R(0), R(0), R(12345), R(plain)})), nullptr);
    VM_SetErrorsSilenced(true);
    EXPECT_EQ(instanceOf(CallValue("instance_create_depth", {R(0), R(0), R(0), R(77)})), nullptr);
    VM_SetErrorsSilenced(false);
    // The others still give ids.
    EXPECT_EQ(Call("instance_nearest", {R(10), R(20), R(plain)}), double(made->m_id));
    EXPECT_EQ(CallValue("instance_copy", {R(0)}, made).kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_REAL));

    // The bit is cleared outright rather than by restoring the saved flags, so that this part
    // tests id mode whatever the flags held before.
    GeneralInfo_Mutable().infoFlags = flags & ~INFO_SCRIPT_OBJECTS;
    RValue id = CallValue("instance_find", {R(plain), R(0)});
    EXPECT_EQ(id.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(id.real, double(made->m_id));
    EXPECT_EQ(Call("instance_find", {R(plain), R(5)}), -4.0);
    GeneralInfo_Mutable().infoFlags = flags;
    room.DestroyActiveInstances();
    Layer_ClearRoomLayers(&room.m_layers);
}

} // namespace

namespace {

// Ids are handed out in the order of registration, so a sample of names whose ids must rise pins
// down the order of the groups without fixing any id.
TEST(GameBuiltinGroup, RegisteredInTheGroupOrderWithTheirArgumentCounts)
{
    // The table is emptied first, so that the ids looked up come from this registration.
    Code_Function_Free();
    InitGameFunctions();
    const char* order[] = {"move_random",
                           "place_free",
                           "motion_add",
                           "distance_to_object",
                           "path_start",
                           "path_end",
                           "collision_point",
                           "collision_line_list",
                           "instance_find",
                           "instance_create_depth",
                           "instance_destroy",
                           "position_meeting",
                           "instance_activate_region",
                           "room_goto",
                           "room_restart",
                           "game_end",
                           "sleep",
                           "scheduler_resolution_get",
                           "point_in_rectangle",
                           "rectangle_in_circle"};
    // Starting at -1 lets the first name have id 0.
    int32_t previous = -1;
    for (const char* name : order) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
    struct Count
    {
        const char* name;
        int32_t args;
    };
    // A count of -1 marks a function that takes a varying number of arguments: instance_destroy is
    // called above with none, one and two.
    for (const Count& c : {Count{"collision_line", 7}, Count{"instance_destroy", -1}, Count{"place_empty", 2},
                           Count{"instance_activate_all", 0}, Count{"rectangle_in_triangle", 10}, Count{"game_end", -1},
                           Count{"room_next", 1}}) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        EXPECT_EQ(Code_Function_Entry(id)->argumentCount, c.args) << c.name;
    }
    Code_Function_Free();
}

} // namespace
