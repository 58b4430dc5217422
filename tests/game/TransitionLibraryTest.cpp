// The room-transition requests reach the persistent game object; without one only the chosen-room request fails.
#include <gtest/gtest.h>

#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;
using librarytest::ErrorOf;

namespace {

// Checks that a transition request does no more than leave a numeric code, and for the chosen-room
// request also a room, in variables of the persistent object. The first test sends each request
// and reads the variables back; the second deactivates the object, so that the requests find no
// target, and compares which of them raise an error.
TEST(TransitionLibrary, RequestsLeaveTheirCodeInThePersistentObject)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    CInstance* persistent = d.First(obj_persistent);
    ASSERT_NE(persistent, nullptr);
    // A marker value: the three requests without a room must leave it at 7, and the chosen-room
    // request must overwrite it.
    d.SetVariable(persistent, "myroom", 7);
    struct Case
    {
        CompiledScriptRoutine request;
        int64_t code;
    };
    for (const Case& c : {Case{qil_Script_transition_next, 1}, Case{qil_Script_transition_restart, 2},
                          Case{qil_Script_transition_reset, 3}}) {
        Call(c.request, persistent, {99}); // extra arguments are ignored
        Value code = d.Variable(persistent, "transition");
        EXPECT_EQ(code.Kind(), static_cast<uint32_t>(KIND_INT64));
        EXPECT_EQ(code.I64(), c.code);
        EXPECT_EQ(d.Variable(persistent, "myroom").Real(), 7);
    }
    Call(qil_Script_transition_goto, persistent, {rm_menu});
    EXPECT_EQ(d.Variable(persistent, "transition").I64(), 4);
    EXPECT_EQ(d.Variable(persistent, "myroom").Real(), rm_menu);
    // Called without a room, the request does not keep the old one; it stores undefined over
    // rm_menu.
    Call(qil_Script_transition_goto, persistent);
    EXPECT_TRUE(d.Variable(persistent, "myroom").IsUndefined());
    // Through the globals the file body binds.
    CInstance* self = persistent;
    CInstance* other = persistent;
    CALL_METHOD(GLOBAL_VAR(transition_next))();
    EXPECT_EQ(d.Variable(persistent, "transition").I64(), 1);
}

TEST(TransitionLibrary, WithoutThePersistentObjectOnlyTheChosenRoomFails)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    CInstance* persistent = d.First(obj_persistent);
    ASSERT_NE(persistent, nullptr);
    CInstance* self = persistent;
    CInstance* other = persistent;
    Value id = d.Variable(persistent, "id");
    // Deactivating hides the instance from lookup by object but does not destroy it, so the
    // pointer can still serve as self for the calls below.
    CALL_BUILTIN(instance_deactivate_object)(id);
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_transition_next, persistent); }), "");
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_transition_reset, persistent); }), "");
    std::string error = ErrorOf([&] { Call(qil_Script_transition_goto, persistent, {2}); });
    EXPECT_NE(error.find("Unable to find any instance for object index '" + std::to_string(obj_persistent) + "'"),
              std::string::npos)
        << error;
    CALL_BUILTIN(instance_activate_object)(id);
    // Neither of the two quiet requests may have left its code behind. The unset test comes first
    // so that I64 is read just when the variable exists.
    EXPECT_TRUE(d.Variable(persistent, "transition").IsUnset() || d.Variable(persistent, "transition").I64() == 0);
}

} // namespace
