// Object types read from OBJT: holes, layouts of each bytecode version, the sprite flag bit, inheritance of
// events, refused parent cycles and the instance lists.
#include <gtest/gtest.h>

#include "datapack/ObjectChunks.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "runner/RunnerFixture.h"

namespace {

using datapack::ObjectType;

// Builds object types in memory, writes them into a complete data file and loads that through the
// runner, then asks the global object table what it holds. Type gives a minimal record that the
// tests extend, LoadTypes does the writing and loading, and CodeOf reduces an event lookup to its
// code index. Where one test loads several files, it calls Object_Free and then ResetAll between
// them, so that no types or flags of the previous load remain. The last tests also change the
// table and an event map directly, and check that lookups follow.
ObjectType Type(const std::string& name, int32_t parent = -1,
                std::vector<std::vector<datapack::ObjectEvent>> events = {})
{
    ObjectType t;
    t.name = name;
    t.parent = parent;
    t.events = std::move(events);
    return t;
}

class ObjectTypesTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        // The types go before the fixture's own tear-down, the same order as Object_Free and
        // ResetAll between two loads.
        Object_Free();
        RunnerFixture::TearDown();
    }

    // The bytecode version goes both into GEN8 and to the OBJT writer. The two must agree, because
    // the layout of an object record depends on the version.
    bool LoadTypes(const std::vector<ObjectType>& types, uint8_t bytecode = 17)
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        g.bytecodeVersion = bytecode;
        datapack::WriteGEN8(f, g);
        datapack::WriteOBJT(f, types, bytecode);
        return Load(f.Build());
    }

    // Returns -100 when the object is missing and -1 when the object has no such event, so a
    // failed check tells the two apart. The lookup uses FindEvent, so inherited events count too.
    static int32_t CodeOf(int32_t object, int32_t type, int32_t number)
    {
        CObjectDef* def = Object_FindByIndex(object);
        if (def == nullptr) return -100;
        CObjectEvent* e = def->FindEvent(type, number);
        return e == nullptr ? -1 : e->m_codeIndex;
    }
};

TEST_F(ObjectTypesTest, HoleKeepsLaterIndicesAndTheInternalTypeComesLast)
{
    ObjectType hole;
    hole.present = false;
    ASSERT_TRUE(LoadTypes({Type("first"), hole, Type("third")})) << GameData_LastError();
    EXPECT_NE(Object_FindByIndex(0), nullptr);
    EXPECT_EQ(Object_FindByIndex(1), nullptr);
    EXPECT_NE(Object_FindByIndex(2), nullptr);
    // The three entries of the file take indices 0 to 2, the hole included, so the internal type
    // gets 3 and the count is 4.
    EXPECT_EQ(Object_InternalIndex(), 3);
    EXPECT_EQ(Object_Count(), 4);
    EXPECT_STREQ(Object_GetName(3), "__ZBInternalObject__3");
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_EQ(Object_FindByName("third"), 2);
    // Names are compared with case, so "Third" does not find "third".
    EXPECT_EQ(Object_FindByName("Third"), -1);

    EXPECT_EQ(Object_Add(), 4);
    EXPECT_STREQ(Object_GetName(4), "__ZBInternalObject__4");
    EXPECT_EQ(Object_Count(), 5);
    EXPECT_TRUE(Object_Delete(4));
    EXPECT_EQ(Object_FindByIndex(4), nullptr);
    EXPECT_TRUE(Object_Delete(77)); // no such type: still true
}

TEST_F(ObjectTypesTest, FieldsAndPhysicsOfEachLayoutVersion)
{
    struct Case
    {
        uint8_t bytecode;
        bool physicsRead;
        bool extrasRead; // friction, awake, kinematic
    };
    // The versions lie on both sides of each layout change: 5 has no physics block, 8 has one
    // without the extra fields, 9 is the first here with them, and 17 is the default of LoadTypes.
    for (const Case& c : {Case{5, false, false}, Case{8, true, false}, Case{9, true, true}, Case{17, true, true}}) {
        SCOPED_TRACE(int(c.bytecode));
        // The outer position is the event type and each pair is an event number and its code
        // index. So type 0 has number 0 with code 3, and type 3 has numbers 0 and 1 with codes 4
        // and 5.
        ObjectType t = Type("body", -1, {{{0, 3}}, {}, {}, {{0, 4}, {1, 5}}});
        t.sprite = 7;
        t.visible = false;
        t.solid = true;
        t.persistent = true;
        t.depth = -40;
        t.mask = 2;
        t.usesPhysics = true;
        t.sensor = true;
        t.shape = 2;
        t.density = 0.75f;
        t.collisionGroup = 3;
        t.friction = 0.9f;
        t.awake = false;
        t.kinematic = true;
        t.points = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.5f}};
        ASSERT_TRUE(LoadTypes({t}, c.bytecode)) << GameData_LastError();
        CObjectDef* d = Object_FindByIndex(0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_spriteIndex, 7);
        EXPECT_EQ(d->m_depth, -40);
        EXPECT_EQ(d->m_maskIndex, 2);
        // Masking with all three bits also proves that the visible bit is clear, not just that the
        // other two are set.
        EXPECT_EQ(d->m_flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT), OBJECT_SOLID | OBJECT_PERSISTENT);
        EXPECT_EQ(d->m_usesPhysics, c.physicsRead);
        EXPECT_EQ(d->m_sensor, c.physicsRead);
        EXPECT_EQ(d->m_shapePointCount, c.physicsRead ? 3 : 0);
        if (c.physicsRead) {
            EXPECT_EQ(d->m_shape, 2);
            EXPECT_FLOAT_EQ(d->m_density, 0.75f);
            EXPECT_EQ(d->m_collisionGroup, 3);
            // Points are stored flat as x, y pairs: three points make six floats, and index 5 is
            // the y of the third point, 6.5.
            ASSERT_EQ(d->m_physicsShapePoints.size(), 6u);
            EXPECT_FLOAT_EQ(d->m_physicsShapePoints[5], 6.5f);
            // Version 8 does not carry these three fields, so the type must show the defaults:
            // friction 0.2, awake and not kinematic. The record asks for the opposite flags, so a
            // default cannot pass for a value that was read.
            EXPECT_FLOAT_EQ(d->m_friction, c.extrasRead ? 0.9f : 0.2f);
            EXPECT_EQ(d->m_awake, !c.extrasRead);
            EXPECT_EQ(d->m_kinematic, c.extrasRead);
        }
        // The event table follows whatever came before it.
        EXPECT_EQ(CodeOf(0, 0, 0), 3);
        EXPECT_EQ(CodeOf(0, 3, 0), 4);
        EXPECT_EQ(CodeOf(0, 3, 1), 5);
        // An event the type declares itself names that type as its owner.
        EXPECT_EQ(d->FindOwnEvent(3, 1)->m_ownerIndex, 0);
        EXPECT_FALSE(d->HasEvent(1, 0));
        Object_Free();
        ResetAll();
    }
}

TEST_F(ObjectTypesTest, SpriteBit31GoesToTheOverlayFlagOnlyForPlainIndices)
{
    ObjectType flagged = Type("flagged");
    // Bit 31 is set above a plain index: 0x80000005 must load as sprite 5 and leave 0x80000000 in
    // the overlay flags. The value 0xFFFFFFFF below has the same bit, but it means no sprite and
    // must stay -1 without raising the flag.
    flagged.sprite = 0x80000005u;
    ObjectType none = Type("none");
    none.sprite = 0xFFFFFFFFu;
    // Loaded alone first, because the overlay flags are shared by the whole table and the flagged
    // type would hide a bit wrongly taken from -1.
    ASSERT_TRUE(LoadTypes({none}));
    EXPECT_EQ(Object_FindByIndex(0)->m_spriteIndex, -1);
    EXPECT_EQ(Object_OverlayFlags(), 0u);
    Object_Free();
    ResetAll();
    ASSERT_TRUE(LoadTypes({none, flagged}));
    EXPECT_EQ(Object_FindByIndex(1)->m_spriteIndex, 5);
    EXPECT_EQ(Object_OverlayFlags(), 0x80000000u);
}

TEST_F(ObjectTypesTest, InheritedEventsNearestAncestorWinsAndCollisionsSpreadToChildren)
{
    // 0 grand (Create 10, Step 11) <- 1 parent (Create 12) <- 2 child (none)
    // 3 hunter: Collision with 4 (code 20) and with 6 (code 21); 4 prey <- 5, 6; 5 <- 7
    std::vector<ObjectType> types = {
        Type("grand", -1, {{{0, 10}}, {}, {}, {{0, 11}}}),
        Type("parent", 0, {{{0, 12}}}),
        Type("child", 1),
        Type("hunter", -1, {{}, {}, {}, {}, {{4, 20}, {6, 21}}}),
        Type("prey", -1),
        Type("preyA", 4),
        Type("preyB", 4),
        Type("preyAA", 5),
        Type("hunterKid", 3),
    };
    ASSERT_TRUE(LoadTypes(types)) << GameData_LastError();

    struct Expect
    {
        int32_t object, type, number, code, owner;
    };
    // Type 4 is the collision event and its number is the index of the other object. The hunter
    // declares only 4 and 6; the entries for 5 and 7 come from the parents of those types.
    const Expect table[] = {
        {2, 0, 0, 12, 1}, // the parent's Create, not the grandparent's
        {2, 3, 0, 11, 0}, // the grandparent's Step
        {1, 0, 0, 12, 1},
        {1, 3, 0, 11, 0},
        {3, 4, 4, 20, 3},
        {3, 4, 5, 20, 3}, // spread to prey's child
        {3, 4, 6, 21, 3}, // its own event with preyB stays
        {3, 4, 7, 20, 3}, // and to the grandchild
        {8, 4, 4, 20, 3}, // the hunter's child inherits all of them
        {8, 4, 6, 21, 3},
        {8, 4, 7, 20, 3},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(::testing::Message() << e.object << " " << e.type << " " << e.number);
        CObjectEvent* rec = Object_FindByIndex(e.object)->FindEvent(e.type, e.number);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->m_codeIndex, e.code);
        // Inheriting an event does not change its owner: child 2 finds Create with code 12, owned
        // by type 1, and hunterKid's collisions still belong to type 3.
        EXPECT_EQ(rec->m_ownerIndex, e.owner);
    }
    // FindOwnEvent ignores what was inherited, while FindEvent gives the child the very record of
    // the grandparent, so a change to that record shows in both types.
    EXPECT_EQ(Object_FindByIndex(2)->FindOwnEvent(3, 0), nullptr);
    EXPECT_EQ(Object_FindByIndex(2)->FindEvent(3, 0), Object_FindByIndex(0)->FindEvent(3, 0)); // shared record
    // Spreading works on the side that declares the collision; the prey gets no event against the
    // hunter.
    EXPECT_FALSE(Object_FindByIndex(4)->HasEvent(4, 3));
    EXPECT_TRUE(Object_FindByIndex(2)->HasAncestor(0));
    EXPECT_TRUE(Object_FindByIndex(7)->HasAncestor(4));
    EXPECT_FALSE(Object_FindByIndex(7)->HasAncestor(6));
    // A type does not count as its own ancestor.
    EXPECT_FALSE(Object_FindByIndex(0)->HasAncestor(0));
    EXPECT_TRUE(Object_FindByIndex(0)->m_flags & OBJECT_EVENTS_INHERITED);
}

TEST_F(ObjectTypesTest, ParentCyclesFailTheLoadWithAMessage)
{
    // Each list holds parent indices by position. In the last one, type 1 has parent 2, 2 has 3
    // and 3 has 1, while type 0 is a sound root, so checking only the first type would miss the
    // cycle.
    const std::vector<std::vector<int32_t>> cases = {
        {0},           // its own parent
        {1, 0},        // two types
        {-1, 2, 3, 1}, // three types behind a root
    };
    for (const auto& parents : cases) {
        SCOPED_TRACE(parents.size());
        std::vector<ObjectType> types;
        for (size_t i = 0; i < parents.size(); ++i)
            types.push_back(Type("t" + std::to_string(i), parents[i], {{{0, int32_t(i)}}}));
        EXPECT_FALSE(LoadTypes(types));
        EXPECT_NE(GameData_LastError().find("form a cycle"), std::string::npos) << GameData_LastError();
        // A refused load may still have put types into the table, so it is cleared as after a good
        // one.
        Object_Free();
        ResetAll();
    }
    // A parent index naming no type is simply no parent.
    ASSERT_TRUE(LoadTypes({Type("orphan", 12), Type("big", 200000)})) << GameData_LastError();
    EXPECT_EQ(Object_FindByIndex(0)->m_parent, nullptr);
    EXPECT_EQ(Object_FindByIndex(1)->m_parent, nullptr);
    EXPECT_FALSE(Object_FindByIndex(0)->HasAncestor(1));
}

TEST_F(ObjectTypesTest, SetParentRefusesCyclesAndRecopiesInheritedEvents)
{
    ASSERT_TRUE(LoadTypes({Type("a", -1, {{{0, 1}}, {}, {}, {{0, 2}}}), Type("b", 0), Type("c", 1),
                           Type("d", -1, {{}, {}, {}, {{0, 9}}})}));
    // Type 2 already reaches 0 through 1, so this would close a loop.
    EXPECT_FALSE(Object_SetParent(0, 2)); // a under its grandchild
    EXPECT_FALSE(Object_SetParent(1, 1));
    EXPECT_FALSE(Object_SetParent(1, 50)); // no such type
    // The refused calls must leave the inheritance as it was: c still gets its Step, code 2, from
    // a through b.
    EXPECT_EQ(CodeOf(2, 3, 0), 2);

    EXPECT_TRUE(Object_SetParent(2, 3));
    // Moving c under d replaces everything it had inherited: Step becomes d's code 9, and Create,
    // which came from a, is gone because d has none.
    EXPECT_EQ(CodeOf(2, 3, 0), 9);
    EXPECT_EQ(CodeOf(2, 0, 0), -1);
    EXPECT_TRUE(Object_FindByIndex(2)->HasAncestor(3));
    EXPECT_TRUE(Object_SetParent(2, -1));
    EXPECT_EQ(CodeOf(2, 3, 0), -1);
}

TEST_F(ObjectTypesTest, InstanceListsFollowTheAncestors)
{
    ASSERT_TRUE(LoadTypes({Type("a"), Type("b", 0), Type("c", 1)}));
    // The slots only supply distinct addresses. No instance exists behind them, so the list code
    // under test must store and compare these pointers without reading through them.
    int slots[3];
    auto* i1 = reinterpret_cast<CInstance*>(&slots[0]);
    auto* i2 = reinterpret_cast<CInstance*>(&slots[1]);
    CObjectDef* a = Object_FindByIndex(0);
    CObjectDef* b = Object_FindByIndex(1);
    CObjectDef* c = Object_FindByIndex(2);
    c->AddInstance(i1);
    b->AddInstance(i2);
    EXPECT_EQ(c->m_instances, (std::vector<CInstance*>{i1}));
    EXPECT_EQ(b->m_instances, (std::vector<CInstance*>{i2}));
    // An instance is entered in the descendant list of its own type and of each ancestor, in the
    // order of adding: i1 from c reaches b and a, and i2 from b reaches a. The plain list holds
    // direct instances only.
    EXPECT_EQ(a->m_instancesWithDescendants, (std::vector<CInstance*>{i1, i2}));
    EXPECT_EQ(b->m_instancesWithDescendants, (std::vector<CInstance*>{i1, i2}));
    EXPECT_TRUE(a->m_instances.empty());
    c->RemoveInstance(i1);
    EXPECT_EQ(a->m_instancesWithDescendants, (std::vector<CInstance*>{i2}));
    EXPECT_TRUE(c->m_instancesWithDescendants.empty());
    Object_FreeInstanceLists();
    EXPECT_TRUE(b->m_instances.empty());
}

TEST_F(ObjectTypesTest, DamagedEntriesFailWithAMessageNotACrash)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    datapack::WriteGEN8(f, g);
    datapack::WriteOBJT(f, {Type("x", -1, {{{0, 1}}, {}, {}, {{0, 2}}})}, 17);
    std::vector<uint8_t> good = f.Build();
    // The undamaged file has to load first, so that the failures below can be put down to the
    // changed word.
    ASSERT_TRUE(Load(good)) << GameData_LastError();
    Object_Free();
    ResetAll();
    datapack::ChunkInfo objt{};
    for (const auto& c : datapack::ListChunks(good))
        if (c.tag == "OBJT") objt = c;
    ASSERT_GT(objt.length, 8u);
    // Every u32 of the chunk after the count in turn pointed far outside the file.
    int failures = 0;
    for (uint32_t at = 4; at + 4 <= objt.length; at += 4) {
        // Each round damages a fresh copy, so only one word is wrong at a time.
        std::vector<uint8_t> bad = good;
        GameData_PutU32(bad.data() + objt.offset + at, 0x7FFFFFF0u);
        // Not every word is an offset or a count, and a plain value may take the number and still
        // load. That is why a load may succeed here, but a failed one must leave a message.
        if (!Load(bad)) {
            ++failures;
            EXPECT_FALSE(GameData_LastError().empty());
        }
        Object_Free();
        ResetAll();
    }
    // Guards against a loop that proves nothing because the damage hardly ever reached a checked
    // field.
    EXPECT_GT(failures, 3);
}

// The event map answers from its presence table for small event numbers and from the map itself for others;
// both follow every change, asked between the changes (so a table made before a change is made again).
TEST_F(ObjectTypesTest, EventPresenceFollowsEveryChangeOfTheMap)
{
    CObjectEventMap events(8);
    CObjectEvent step, collision;
    const EventKey stepKey = Event_MakeKey(3, 0), drawGui = Event_MakeKey(8, 64);
    const EventKey farCollision = Event_MakeKey(EVENT_TYPE_COLLISION, 300), userEvent = Event_MakeKey(7, 255);
    // Asking before the first insertion matters: an answer remembered from the empty map must not
    // outlive the Insert calls below.
    EXPECT_FALSE(events.Contains(stepKey));
    EXPECT_EQ(events.FindValue(stepKey), nullptr);
    events.Insert(stepKey, &step);
    events.Insert(farCollision, &collision);
    events.Insert(userEvent, &step);
    EXPECT_TRUE(events.Contains(stepKey));
    EXPECT_TRUE(events.Contains(farCollision));
    EXPECT_TRUE(events.Contains(userEvent));
    EXPECT_FALSE(events.Contains(drawGui));
    EXPECT_FALSE(events.Contains(Event_MakeKey(3, 1)));
    // Number 301 differs from the stored 300 only by one, so large numbers must be matched exactly
    // and not by type alone.
    EXPECT_FALSE(events.Contains(Event_MakeKey(EVENT_TYPE_COLLISION, 301)));
    // A negative event type must get a plain no.
    EXPECT_FALSE(events.Contains(Event_MakeKey(-1, 0)));
    ASSERT_NE(events.FindValue(farCollision), nullptr);
    // FindValue returns the place of the stored pointer, hence the extra dereference, and null
    // when the key is absent.
    EXPECT_EQ(*events.FindValue(farCollision), &collision);
    events.Delete(stepKey);
    EXPECT_FALSE(events.Contains(stepKey));
    EXPECT_EQ(events.FindValue(stepKey), nullptr);
    events.Insert(drawGui, &step);
    EXPECT_TRUE(events.Contains(drawGui));
    // Static, so it is asked of no particular map, and it takes the type and number instead of a
    // key. It must say yes while this map holds the event.
    EXPECT_TRUE(CObjectEventMap::MayAnyAnswer(8, 64));
    events.Clear();
    EXPECT_FALSE(events.Contains(drawGui));
    EXPECT_FALSE(events.Contains(farCollision));
    EXPECT_EQ(events.Count(), 0);
}

// Types found by index follow additions and deletions of the table.
TEST_F(ObjectTypesTest, TypesByIndexFollowAddAndDelete)
{
    ASSERT_TRUE(LoadTypes({Type("first"), Type("second")})) << GameData_LastError();
    // Indices 0 and 1 come from the file and 2 is the internal type, so the new type follows them.
    const int32_t added = Object_Add();
    ASSERT_NE(Object_FindByIndex(added), nullptr);
    EXPECT_EQ(Object_FindByIndex(added)->m_index, added);
    EXPECT_EQ(Object_FindByIndex(1)->m_index, 1);
    EXPECT_TRUE(Object_Delete(1));
    EXPECT_EQ(Object_FindByIndex(1), nullptr);
    EXPECT_NE(Object_FindByIndex(0), nullptr);
    EXPECT_EQ(Object_FindByIndex(-1), nullptr);
    // Both ends outside the table, -1 and an index far past the last type, must give null.
    EXPECT_EQ(Object_FindByIndex(added + 1000), nullptr);
    // After freeing, even an index found a moment ago must give null, so no lookup may keep an old
    // pointer.
    Object_Free();
    EXPECT_EQ(Object_FindByIndex(0), nullptr);
}

} // namespace
