// The room and object-type members of the resource group through the registry: the type tree (parents,
// ancestors, re-parenting with its events and instance walks, deleting), the flags, and the room table's records
// (settings, views, cameras, stored instances, added, copied and assigned rooms).
#include <gtest/gtest.h>

#include <string>

#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "room/CollisionFixture.h"
#include "room/RoomTable.h"
#include "sequence/RoomObjectBuiltins.h"

namespace {

// Calls the object and room functions by name, as a game would, and compares their results with
// the type table, the room records and the instance lists behind them. The fixture builds a small
// tree of types anew for each test, with two Step handlers that only count their runs, so a
// counter tells which ancestor's event was inherited. Errors raised by a call are turned into
// strings, and returned arrays into vectors, so that both can be compared directly.
int g_rootSteps = 0;
int g_otherSteps = 0;

void RootStep(CInstance*, CInstance*)
{
    ++g_rootSteps;
}
void OtherStep(CInstance*, CInstance*)
{
    ++g_otherSteps;
}

class RoomObjectBuiltins : public CollisionFixture
{
protected:
    // The newer-tool flag has to be set before the functions are registered, because registration
    // leaves out the viewport and camera members when it is false. Its earlier value is kept,
    // since the flag is global and outlives the test.
    void SetUp() override
    {
        CollisionFixture::SetUp();
        m_newerBefore = GeneralInfo_Get().newerTool;
        GeneralInfo_Mutable().newerTool = true;
        InitRoomObjectResourceFunctions();
        Room_Init();
        g_rootSteps = g_otherSteps = 0;
        // c is the root: a -> b -> c; d stands apart with a Step event of its own.
        c = AddType({{{EVENT_STEP, 0}, RootStep}});
        // Parents are passed by index, so each must exist before its child: c first, then b, then
        // a.
        b = AddType({}, 0, 0, c);
        a = AddType({}, 0, 0, b);
        d = AddType({{{EVENT_STEP, 0}, OtherStep}});
    }
    void TearDown() override
    {
        Room_Free();
        GeneralInfo_Mutable().newerTool = m_newerBefore;
        CollisionFixture::TearDown();
    }

    // The error message a call raises ("" when it raises none).
    std::string ErrorOf(const std::string& name, std::vector<RValue> args)
    {
        // The call's result is dropped. A call that raises an error with an empty message would
        // look the same as one that raises none.
        try {
            Call(name, std::move(args));
        } catch (const ZBQILException& e) {
            return StringMember(e.Value().obj, "message");
        }
        return "";
    }
    // Takes over the value and frees it once the numbers are copied out. A result that is not an
    // array gives an empty vector, which cannot equal the five zeros expected for a missing view.
    // The elements are read as reals without a check of their kind.
    std::vector<double> Reals(RValue value)
    {
        std::vector<double> out;
        if (RValue_Kind(&value) == KIND_ARRAY)
            for (int32_t i = 0; i < value.arr->m_length; ++i)
                out.push_back(value.arr->m_elements[i].real);
        RValue_Free(&value);
        return out;
    }

    bool m_newerBefore = false;
    int32_t a = -1, b = -1, c = -1, d = -1;
};

TEST_F(RoomObjectBuiltins, TypeQueriesAndTheAncestorWalk)
{
    EXPECT_EQ(Call("object_get_parent", {R(a)}), b);
    EXPECT_EQ(Call("object_get_parent", {R(b)}), c);
    EXPECT_EQ(Call("object_get_parent", {R(c)}), -1);
    // 77 is the index of a type that does not exist; the queries answer it with -1 or 0 and raise
    // no error.
    EXPECT_EQ(Call("object_get_parent", {R(77)}), -1);
    EXPECT_EQ(Call("object_is_ancestor", {R(a), R(c)}), 1);
    EXPECT_EQ(Call("object_is_ancestor", {R(c), R(a)}), 0);
    // The walk starts at the parent, so a type is not its own ancestor.
    EXPECT_EQ(Call("object_is_ancestor", {R(a), R(a)}), 0);
    EXPECT_EQ(Call("object_is_ancestor", {R(77), R(c)}), 0);
    EXPECT_EQ(Call("object_exists", {R(d)}), 1);
    EXPECT_EQ(Call("object_exists", {R(77)}), 0);
    EXPECT_EQ(Call("object_get_sprite", {R(77)}), -1);
    EXPECT_EQ(Call("object_get_mask", {R(77)}), -1);

    RValue name = CallValue("object_get_name", {R(a)});
    ASSERT_EQ(RValue_Kind(&name), KIND_STRING);
    EXPECT_STREQ(name.str->m_text, Object_GetName(a));
    RValue_Free(&name);

    // Flags: set and cleared on the type itself; a missing type reads 0 and ignores the setter.
    for (const char* flag : {"solid", "visible", "persistent"}) {
        const std::string get = std::string("object_get_") + flag, set = std::string("object_set_") + flag;
        Call(set, {R(d), R(1)});
        EXPECT_EQ(Call(get, {R(d)}), 1) << flag;
        Call(set, {R(d), R(0)});
        EXPECT_EQ(Call(get, {R(d)}), 0) << flag;
        Call(set, {R(77), R(1)});
        EXPECT_EQ(Call(get, {R(77)}), 0) << flag;
    }
    Call("object_set_sprite", {R(d), R(1)});
    Call("object_set_mask", {R(d), R(0)});
    EXPECT_EQ(Call("object_get_sprite", {R(d)}), 1);
    EXPECT_EQ(Call("object_get_mask", {R(d)}), 0);
    EXPECT_EQ(Call("object_get_physics", {R(d)}), 0);
}

TEST_F(RoomObjectBuiltins, RefusedParentsKeepTheTreeAndItsEvents)
{
    // With a -> b -> c in place, putting c under a would close the loop c -> a -> b -> c.
    EXPECT_EQ(ErrorOf("object_set_parent", {R(c), R(a)}), "Creating a cycle in the parent relation.");
    EXPECT_EQ(ErrorOf("object_set_parent", {R(a), R(77)}), "Setting a non-existing parent.");
    // Not every refusal raises an error: a type set as its own parent and a missing child are both
    // ignored silently. The parent of a read below must therefore still be b.
    EXPECT_EQ(ErrorOf("object_set_parent", {R(a), R(a)}), "");
    EXPECT_EQ(ErrorOf("object_set_parent", {R(77), R(a)}), "");
    EXPECT_EQ(Call("object_get_parent", {R(a)}), b);
    EXPECT_EQ(Call("object_get_parent", {R(c)}), -1);
    CInstance* one = Spawn(0, 0, a);
    // Type a has no Step of its own, so a single count in the root's handler shows that the event
    // still resolves through b to c.
    PerformEvent(one, one, a, EVENT_STEP, 0);
    EXPECT_EQ(g_rootSteps, 1);
}

TEST_F(RoomObjectBuiltins, ReparentingMovesEventsAndInstanceWalks)
{
    CInstance* one = Spawn(0, 0, a);
    CInstance* two = Spawn(20, 0, b);
    // A type's count takes in the instances of its descendants: c has none of its own but meets
    // one through a -> b -> c and two through b -> c.
    EXPECT_EQ(Call("instance_number", {R(c)}), 2);
    EXPECT_EQ(Call("instance_number", {R(b)}), 2);

    // Under d: a runs d's Step, and walks over the old ancestors no longer meet its instance.
    Call("object_set_parent", {R(a), R(d)});
    EXPECT_EQ(Call("object_get_parent", {R(a)}), d);
    EXPECT_EQ(Call("object_is_ancestor", {R(a), R(c)}), 0);
    PerformEvent(one, one, a, EVENT_STEP, 0);
    EXPECT_EQ(g_otherSteps, 1);
    EXPECT_EQ(g_rootSteps, 0);
    // Only two is left under the old ancestors, so b and c fall from 2 to 1 while d rises from 0
    // to 1.
    EXPECT_EQ(Call("instance_number", {R(c)}), 1);
    EXPECT_EQ(Call("instance_number", {R(b)}), 1);
    EXPECT_EQ(Call("instance_number", {R(d)}), 1);
    EXPECT_EQ(Call("instance_find", {R(d), R(0)}), one->m_id);
    EXPECT_EQ(Call("instance_find", {R(c), R(0)}), two->m_id);

    // No parent: a keeps only its own events.
    Call("object_set_parent", {R(a), R(-1)});
    EXPECT_EQ(Call("object_get_parent", {R(a)}), -1);
    PerformEvent(one, one, a, EVENT_STEP, 0);
    // The count stays at 1 from the earlier event: without a parent, a has no Step left to run.
    EXPECT_EQ(g_otherSteps, 1);
    EXPECT_EQ(Call("instance_number", {R(d)}), 0);

    // Destroyed and removed, the instance leaves no entry behind in any type's walk.
    Call("object_set_parent", {R(a), R(b)});
    EXPECT_EQ(Call("instance_number", {R(c)}), 2);
    Call("instance_destroy", {R(one->m_id)});
    // The lists are looked at only after the dead instances are removed. From here on one serves
    // just as an address to compare; nothing reads through it.
    room.RemoveDeadInstances();
    for (int32_t type : {a, b, c, d})
        for (CInstance* listed : Object_FindByIndex(type)->m_instancesWithDescendants)
            EXPECT_NE(listed, one) << "type " << type;
}

TEST_F(RoomObjectBuiltins, DeletingATypeLeavesNoEntriesInItsAncestors)
{
    EXPECT_EQ(ErrorOf("object_delete", {R(77)}), "Trying to delete non-existing object.");
    CInstance* one = Spawn(0, 0, a);
    // b is the middle of the chain, so the instance of a was listed under c only by way of b.
    // Deleting b has to take that entry out of c's list as well, although neither a nor c is the
    // deleted type.
    EXPECT_EQ(Call("object_delete", {R(b)}), 1);
    EXPECT_EQ(Call("object_exists", {R(b)}), 0);
    for (CInstance* listed : Object_FindByIndex(c)->m_instancesWithDescendants)
        EXPECT_NE(listed, one);
    const double added = Call("object_add", {});
    EXPECT_EQ(Call("object_exists", {R(added)}), 1);
    RValue name = CallValue("object_get_name", {R(added)});
    // The default name ends in the new type's own index, so an index of 4 gives
    // __ZBInternalObject__4.
    EXPECT_EQ(std::string(name.str->m_text), "__ZBInternalObject__" + std::to_string(static_cast<int>(added)));
    RValue_Free(&name);
}

TEST_F(RoomObjectBuiltins, RoomRecordsSettingsAndViews)
{
    const int32_t r = static_cast<int32_t>(Call("room_add", {}));
    EXPECT_EQ(Call("room_exists", {R(r)}), 1);
    EXPECT_EQ(Call("room_exists", {R(r + 1)}), 0);
    RValue name = CallValue("room_get_name", {R(r)});
    EXPECT_EQ(std::string(name.str->m_text), "__newroom" + std::to_string(r));
    RValue_Free(&name);

    // Fractions are cut off, not rounded: 300.7 is stored as 300, where rounding would give 301.
    Call("room_set_width", {R(r), R(300.7)});
    Call("room_set_height", {R(r), R(200)});
    Call("room_set_persistent", {R(r), R(1)});
    // The last argument is the show flag: 0 stores the colour but turns its drawing off, so both
    // fields are checked.
    Call("room_set_background_colour", {R(r), R(0x123456), R(0)});
    RValue caption = RValue_MakeUndefined();
    RValue_SetString(&caption, "Second caption");
    Call("room_set_caption", {R(r), caption});
    // The argument is released before the record is read, so the caption compared below has to be
    // held by the record itself.
    RValue_Free(&caption);
    CRoom* record = Room_Data(r);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_width, 300);
    EXPECT_EQ(record->m_height, 200);
    EXPECT_TRUE(record->m_persistent);
    EXPECT_EQ(record->m_colour, 0x123456u);
    EXPECT_FALSE(record->m_showColour);
    EXPECT_STREQ(record->m_caption, "Second caption");

    Call("room_set_view_enabled", {R(r), R(1)});
    EXPECT_TRUE(record->m_viewsEnabled);
    Call("room_set_viewport", {R(r), R(2), R(1), R(10), R(20), R(300), R(200)});
    // The five values after the room and the view index come back in the order they were given,
    // the visible flag first.
    EXPECT_EQ(Reals(CallValue("room_get_viewport", {R(r), R(2)})), (std::vector<double>{1, 10, 20, 300, 200}));
    // A view index past the end, a negative one and a missing room all give an array of five
    // zeros, so the caller gets the same shape in each case.
    EXPECT_EQ(Reals(CallValue("room_get_viewport", {R(r), R(8)})), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Reals(CallValue("room_get_viewport", {R(r), R(-1)})), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Reals(CallValue("room_get_viewport", {R(r + 5), R(0)})), (std::vector<double>{0, 0, 0, 0, 0}));
    Call("room_set_camera", {R(r), R(3), R(42)});
    EXPECT_EQ(Call("room_get_camera", {R(r), R(3)}), 42);
    EXPECT_EQ(Call("room_get_camera", {R(r), R(-1)}), -1);
    EXPECT_EQ(Call("room_get_camera", {R(r + 5), R(0)}), -1);
}

TEST_F(RoomObjectBuiltins, StoredInstancesCopiesAndAssignments)
{
    const int32_t r = static_cast<int32_t>(Call("room_add", {}));
    const int32_t before = Room_LastInstanceId;
    // A refused add must not use up an instance id, hence the check that the last id has not
    // moved.
    EXPECT_EQ(Call("room_instance_add", {R(r + 5), R(1), R(2), R(a)}), -1);
    EXPECT_EQ(Room_LastInstanceId, before);
    // Positions are cut toward zero: 12.9 becomes 12 and -3.5 becomes -3, where rounding down
    // would give -4.
    const double id = Call("room_instance_add", {R(r), R(12.9), R(-3.5), R(a)});
    EXPECT_EQ(id, before + 1);
    EXPECT_EQ(Room_LastInstanceId, before + 1);
    const RoomInstanceList* list = Room_Data(r)->m_instanceList;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    const RoomInstanceRecord& stored = *list->records[0];
    EXPECT_EQ(stored.x, 12);
    EXPECT_EQ(stored.y, -3);
    EXPECT_EQ(stored.objectIndex, a);
    EXPECT_EQ(stored.id, before + 1);
    EXPECT_EQ(stored.colour, 0xFFFFFFFFu);
    EXPECT_EQ(stored.creationCode, ROOM_NO_CODE);
    // Clearing keeps the stored records (run-time copies may share them).
    Call("room_instance_clear", {R(r)});
    EXPECT_EQ(Room_Data(r)->m_instanceList->count, 1);

    const int32_t rooms = Room_Number();
    EXPECT_EQ(Call("room_duplicate", {R(r + 5)}), -1);
    EXPECT_EQ(Room_Number(), rooms);
    Call("room_set_width", {R(r), R(123)});
    const double copy = Call("room_duplicate", {R(r)});
    // The copy is appended to the room table, so its index equals the number of rooms before the
    // call.
    EXPECT_EQ(copy, rooms);
    ASSERT_NE(Room_Data(static_cast<int32_t>(copy)), nullptr);
    EXPECT_EQ(Room_Data(static_cast<int32_t>(copy))->m_width, 123);

    const int32_t other = static_cast<int32_t>(Call("room_add", {}));
    // The destination comes first and the source second: other takes over the width 123 of r. A
    // missing room on either side raises the same error.
    Call("room_assign", {R(other), R(r)});
    EXPECT_EQ(Room_Data(other)->m_width, 123);
    EXPECT_EQ(ErrorOf("room_assign", {R(other), R(r + 50)}), "Error assigning a room.");
    EXPECT_EQ(ErrorOf("room_assign", {R(r + 50), R(r)}), "Error assigning a room.");
}

TEST_F(RoomObjectBuiltins, ViewMembersNeedTheNewerToolVersion)
{
    // SetUp has already registered everything with the flag on. Unless those entries are dropped
    // first, the lookups below would find the viewport and camera members from that earlier pass.
    Code_Function_Free();
    GeneralInfo_Mutable().newerTool = false;
    InitRoomObjectResourceFunctions();
    int32_t index = -1;
    EXPECT_FALSE(Code_Function_Find("room_set_viewport", &index));
    EXPECT_FALSE(Code_Function_Find("room_get_camera", &index));
    EXPECT_TRUE(Code_Function_Find("room_set_view_enabled", &index));
    EXPECT_TRUE(Code_Function_Find("object_get_parent", &index));
}

} // namespace
