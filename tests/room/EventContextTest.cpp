// The current event is one state: what dispatch sets is what event_type, event_number and event_object read and
// what a run-time error's header names, and it comes back after each event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "core/VariableNames.h"
#include "room/EventDispatch.h"
#include "runner/RunnerFixture.h"
#include "support/FrameDriver.h"

namespace {

// Builds one game per test in a FrameDriver. Native routines are registered with Code, tied to
// events by AddObject and placed by AddRoom, all before Start; RunFrames(1) then lets dispatch
// call them. The routines run inside the events, so they record what they see in the driver's log
// or in a global, and the test compares it after the frame.
class EventContextTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        // The driver is destroyed before the base fixture tears down. Left to the member's
        // destructor, it would outlive that teardown.
        driver.reset();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
};

double ReadVariable(const char* name)
{
    // Goes through the registered getter and not the Current_Event globals, so the variable's
    // binding is tested too. No instance and no array index are passed, which suits only variables
    // that need neither.
    int32_t id = Variable_BuiltIn_Find(name);
    EXPECT_GE(id, 0) << name;
    RValue value = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_BuiltIn_Entry(id)->getter(nullptr, ARRAY_INDEX_NONE, &value)) << name;
    return value.real;
}

// Logs "type/number/object" as the built-in variables read them.
void NoteContext(CInstance*, CInstance*)
{
    // The casts to int keep the text short: to_string of a double would give "2.000000" where the
    // test expects "2".
    FrameDriver::Current()->Log(std::to_string(static_cast<int>(ReadVariable("event_type"))) + "/" +
                                std::to_string(static_cast<int>(ReadVariable("event_number"))) + "/" +
                                std::to_string(static_cast<int>(ReadVariable("event_object"))));
}

std::string g_longMessage;

void FailWithError(CInstance*, CInstance*)
{
    // Caught inside the routine, so the error does not leave the event, and the text is copied
    // because the exception is gone after the handler.
    try {
        VM_ThrowError("broken on purpose");
    } catch (const ZBQILException& e) {
        const RValue* text = e.Value().obj->FindVar(Code_Variable_Find(nullptr, "longMessage"));
        ASSERT_TRUE(text != nullptr && RValue_Kind(text) == KIND_STRING && text->str != nullptr);
        g_longMessage = text->str->Text();
    }
}

} // namespace

TEST_F(EventContextTest, EventVariablesReadWhatDispatchSetsAndComeBackAfterEachEvent)
{
    int32_t note = D().Code("qil_Object_obj_b_Step_2", NoteContext);
    int32_t alarm = D().Code("qil_Object_obj_b_Alarm_3", NoteContext);
    // An alarm set to 1 reaches 0 in the first alarm pass, so it fires within the single frame the
    // test runs.
    int32_t create = D().Code("qil_Object_obj_b_Create_0", [](CInstance* self, CInstance*) { self->SetAlarm(3, 1); });
    // Takes index 0, so that obj_b is object 1 and the expected object number is not a plain zero.
    D().AddObject("obj_a", {});
    D().AddObject("obj_b", {{EVENT_CREATE, 0, create}, {EVENT_STEP, 2, note}, {EVENT_ALARM, 3, alarm}});
    D().AddRoom("room_a", {{1}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().ClearLog();
    int32_t before[] = {Current_Event_Type, Current_Event_Number, Current_Event_Object};
    D().RunFrames(1);
    // The alarm (type 2, number 3), then End Step (type 3, number 2), each of object 1.
    EXPECT_EQ(D().Joined(), "2/3/1 3/2/1");
    EXPECT_EQ(Current_Event_Type, before[0]);
    EXPECT_EQ(Current_Event_Number, before[1]);
    EXPECT_EQ(Current_Event_Object, before[2]);
}

TEST_F(EventContextTest, ARunTimeErrorNamesTheEventAndObjectItHappenedIn)
{
    int32_t fail = D().Code("qil_Object_obj_faulty_Step_0", FailWithError);
    D().AddObject("obj_first", {});
    D().AddObject("obj_faulty", {{EVENT_STEP, 0, fail}});
    D().AddRoom("room_a", {{1}});
    ASSERT_TRUE(D().Start()) << D().Error();
    g_longMessage.clear();
    D().RunFrames(1);
    // Only the header's event and object lines are searched for. The faulty object has index 1, so
    // a header that named the first object would fail.
    EXPECT_NE(g_longMessage.find("of  Step Event0\nfor object obj_faulty:"), std::string::npos) << g_longMessage;
}
