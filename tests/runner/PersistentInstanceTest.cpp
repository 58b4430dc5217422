// A persistent instance carried through several room changes, persistent rooms and others, stays one instance of
// its object type: its events run once per step, it counts once, its alarms count down once per step, and nothing
// of it is left in its type once it is destroyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunnerFixture.h"
#include "core/CInstance.h"
#include "room/EventDispatch.h"
#include "room/InstanceIterator.h"
#include "room/InstanceOperations.h"
#include "room/ObjectTypes.h"
#include "room/RoomTable.h"
#include "runner/RoomControl.h"
#include "runner/RoomFlow.h"
#include "script/BuiltinFunctions.h"
#include "support/FrameDriver.h"

namespace {

// Takes one persistent object through real room changes and measures it in independent ways. Note
// is the code of its events and writes a label to the driver's log, which CountOf then searches;
// InstanceNumber and WithCount get the instance count from the builtin and from the iterator.
// Objects and rooms are added to the driver before Start, and frames run after it.
class PersistentInstanceTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        // The driver goes first, while what the base fixture set up still stands; left to the
        // member's own destruction it would outlive RunnerFixture::TearDown.
        driver.reset();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
};

void Note(CInstance*, CInstance*)
{
    // Number 2 is tested before the plain step: both have type EVENT_STEP, so in the other order
    // the end step would be logged as "step".
    const char* name = Current_Event_Type == EVENT_ALARM                               ? "alarm"
                       : Current_Event_Type == EVENT_STEP && Current_Event_Number == 2 ? "end"
                       : Current_Event_Type == EVENT_STEP                              ? "step"
                                                                                       : "other";
    FrameDriver::Current()->Log(name);
}

int32_t CountOf(const std::vector<std::string>& log, const char* what)
{
    int32_t n = 0;
    for (const std::string& line : log)
        n += line == what ? 1 : 0;
    return n;
}

double InstanceNumber(int32_t object)
{
    int32_t id = -1;
    // EXPECT and not ASSERT, which gtest allows only in functions returning void.
    EXPECT_TRUE(Code_Function_Find("instance_number", &id));
    RValue result = RValue_MakeUndefined();
    RValue target = RValue_MakeReal(object);
    RValue* args[] = {&target};
    VM_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    return result.real;
}

int32_t WithCount(int32_t object)
{
    int32_t n = 0;
    CInstanceIterator it;
    for (it.Init(object, nullptr, nullptr, false); it.Current() != nullptr; it.Next())
        ++n;
    return n;
}

} // namespace

TEST_F(PersistentInstanceTest, ThroughThreeRoomChangesItStaysOneInstanceOfItsType)
{
    int32_t note = D().Code("qil_Object_obj_manager_Step_0", Note);
    int32_t p =
        D().AddObject("obj_manager", {{EVENT_STEP, 0, note}, {EVENT_STEP, 2, note}, {EVENT_ALARM, 0, note}}, true);
    int32_t q = D().AddObject("obj_other", {});
    D().AddRoom("room_a", {{p, 10, 10}, {q, 1, 1}}, true);
    D().AddRoom("room_b", {{q, 2, 2}});
    D().AddRoom("room_c", {{q, 3, 3}}, true);
    ASSERT_TRUE(D().Start()) << D().Error();
    CObjectDef* type = Object_FindByIndex(p);
    ASSERT_NE(type, nullptr);

    // a (persistent) -> b -> c (persistent) -> a again.
    for (int32_t room : {1, 2, 0}) {
        // The first frame carries out the change, as the assertion confirms. The log is then
        // cleared, so the counts cover one frame spent in the new room. Room 0 places the manager
        // itself, so a second copy made on the return would show as 2.
        Room_Goto(room);
        D().RunFrames(1);
        ASSERT_EQ(Run_CurrentRoomIndex(), room);
        D().ClearLog();
        D().RunFrames(1);
        EXPECT_EQ(CountOf(D().Events(), "step"), 1) << "room " << room << ": " << D().Joined();
        EXPECT_EQ(CountOf(D().Events(), "end"), 1) << "room " << room << ": " << D().Joined();
        EXPECT_EQ(type->m_instances.size(), 1u) << "room " << room;
        EXPECT_EQ(InstanceNumber(p), 1) << "room " << room;
        EXPECT_EQ(WithCount(p), 1) << "room " << room;
    }

    CInstance* manager = D().First(p);
    ASSERT_NE(manager, nullptr);
    // Counting down once per frame, 4 reaches 0 in the fourth frame; an instance processed twice
    // per step would fire in the second. The fifth frame shows that the alarm does not repeat.
    manager->SetAlarm(0, 4);
    std::vector<int32_t> fired;
    for (int i = 0; i < 5; ++i) {
        D().ClearLog();
        D().RunFrames(1);
        fired.push_back(CountOf(D().Events(), "alarm"));
    }
    EXPECT_EQ(fired, (std::vector<int32_t>{0, 0, 0, 1, 0}));

    Instance_Destroy(manager);
    // The lists are read after a further frame, so the removal may be completed during that frame.
    D().RunFrames(1);
    EXPECT_TRUE(type->m_instances.empty());
    EXPECT_TRUE(type->m_instancesWithDescendants.empty());
    EXPECT_EQ(InstanceNumber(p), 0);
}
