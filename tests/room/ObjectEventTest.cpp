// Action events report their relative flag through argument_relative while they run.
#include <gtest/gtest.h>

#include <vector>

#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/VariableNames.h"
#include "room/EventDispatch.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "script/VariableAccess.h"
#include "support/FrameDriver.h"

namespace {

// Runs a room with one object and records what argument_relative reads as inside the object's step
// event. The frame driver calls StepReadsRelative, which appends to g_relativeSeen, while the test
// changes the event's flag between frames and compares the whole list at the end.
std::vector<double> g_relativeSeen;

double ReadArgumentRelative(CInstance* self)
{
    RValue out = RValue_MakeUndefined();
    Variable_GetBuiltIn(self, Code_Variable_FindBuiltIn("argument_relative"), ARRAY_INDEX_NONE, &out);
    const double v = RValue_ToReal(&out);
    RValue_Free(&out);
    return v;
}

void StepReadsRelative(CInstance* self, CInstance*)
{
    g_relativeSeen.push_back(ReadArgumentRelative(self));
}

TEST(ObjectEventTest, ArgumentRelativeIsTheRunningActionsFlag)
{
    // The list is global, so values from an earlier run in the same process would spoil the
    // comparison.
    g_relativeSeen.clear();
    FrameDriver d;
    const int32_t object = d.AddObject("obj_actor", {{EVENT_STEP, 0, d.Code("qil_Object_obj_actor_Step_0", StepReadsRelative)}});
    d.AddRoom("rm_actor", {{object, 0, 0}});
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(1), 1);
    CObjectDef* type = Object_FindByIndex(object);
    ASSERT_NE(type, nullptr);
    CObjectEvent* step = type->FindEvent(EVENT_STEP, 0);
    ASSERT_NE(step, nullptr);
    // The flag is changed on the live event record, so the next frame must pick it up without a
    // reload: the three frames give 0, 1, 0.
    step->m_relative = true;
    ASSERT_EQ(d.RunFrames(1), 1);
    step->m_relative = false;
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_EQ(g_relativeSeen, (std::vector<double>{0.0, 1.0, 0.0}));
    EXPECT_EQ(ReadArgumentRelative(nullptr), 0.0) << "outside an action event";
}

} // namespace
