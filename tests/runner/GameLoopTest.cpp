// The game loop driven frame by frame through the test frame driver: the phase order of a step, room changes
// inside a step, new instances and dispatch passes, alarms, boundary events, room start and end with persistent
// instances, the game end, pacing, instance iteration and the room control built-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RunnerFixture.h"
#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/InstanceServices.h"
#include "core/RunTimeError.h"
#include "graphics/Path.h"
#include "graphics/PrimitiveDrawing.h"
#include "io/AsyncRequests.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "overlay/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/DisplayTiming.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "render/RenderStateManager.h"
#include "render/WindowState.h"
#include "render/WindowOperations.h"
#include "room/EventDispatch.h"
#include "room/InstanceIterator.h"
#include "room/ObjectEvent.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "runner/FrameLoop.h"
#include "runner/GameStep.h"
#include "runner/RoomControl.h"
#include "runner/RoomFlow.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/Constants.h"
#include "sequence/TimeLine.h"
#include "support/FrameDriver.h"

namespace {

std::string EventText()
{
    switch (Current_Event_Type) {
    case EVENT_CREATE:
        return "create";
    case EVENT_PRECREATE:
        return "precreate";
    case EVENT_ALARM:
        return "alarm" + std::to_string(Current_Event_Number);
    case EVENT_STEP:
        return Current_Event_Number == 1 ? "begin" : Current_Event_Number == 0 ? "step" : "end";
    case EVENT_CLEANUP:
        return "cleanup";
    case EVENT_DRAW:
        return Current_Event_Number == 0 ? "draw" : "draw" + std::to_string(Current_Event_Number);
    case EVENT_OTHER:
        switch (Current_Event_Number) {
        case 0:
            return "outside";
        case 1:
            return "boundary";
        case 2:
            return "gamestart";
        case 3:
            return "gameend";
        case 4:
            return "roomstart";
        case 5:
            return "roomend";
        default:
            return "other" + std::to_string(Current_Event_Number);
        }
    default:
        return "event" + std::to_string(Current_Event_Type);
    }
}

void Note(CInstance* self, CInstance*)
{
    FrameDriver::Current()->Log(EventText() + "@" + std::to_string(self->m_id));
}

void NoteEvent(CInstance*, CInstance*)
{
    FrameDriver::Current()->Log(EventText());
}

class GameLoopTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        driver.reset();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
};

} // namespace

TEST_F(GameLoopTest, OneStepRunsItsPhasesInOrder)
{
    int32_t note = D().Code("qil_Object_obj_a_Step_0", NoteEvent);
    int32_t setAlarm = D().Code("qil_Object_obj_a_Create_0", [](CInstance* self, CInstance*) { self->SetAlarm(0, 1); });
    D().AddObject("obj_a", {{EVENT_CREATE, 0, setAlarm},
                            {EVENT_STEP, 0, note},
                            {EVENT_STEP, 1, note},
                            {EVENT_STEP, 2, note},
                            {EVENT_ALARM, 0, note},
                            {EVENT_DRAW, 0, note}});
    D().AddRoom("room_a", {{0, 10, 10}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().ClearLog();
    int64_t stepsBefore = Run_Step().stepCounter;
    ASSERT_EQ(D().Instances(0).size(), 1u);
    EXPECT_EQ(D().First(0)->GetAlarm(0), 1);
    ASSERT_EQ(D().RunFrames(1), 1);
    EXPECT_EQ(D().Joined(), "begin alarm0 step end draw");
    EXPECT_EQ(Run_Step().stepCounter, stepsBefore + 1);
}

TEST_F(GameLoopTest, RoomChangeInBeginStepSkipsTheRestOfTheStep)
{
    int32_t go = D().Code("qil_Object_obj_a_Step_1", [](CInstance*, CInstance*) {
        FrameDriver::Current()->Log("begin");
        if (Run_CurrentRoomIndex() == 0) Room_Goto(1);
    });
    int32_t note = D().Code("qil_Object_obj_a_Step_0", NoteEvent);
    D().AddObject("obj_a", {{EVENT_STEP, 1, go}, {EVENT_STEP, 0, note}, {EVENT_OTHER, 4, note}, {EVENT_DRAW, 0, note}});
    D().AddRoom("room_a", {{0}});
    D().AddRoom("room_b", {{0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().ClearLog();
    int64_t steps = Run_Step().stepCounter;
    D().RunFrames(1);
    // No Step, no drawing, no step count; the new room starts at the end of the frame.
    EXPECT_EQ(D().Joined(), "begin roomstart");
    EXPECT_EQ(Run_Step().stepCounter, steps);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "begin step draw");
}

TEST_F(GameLoopTest, InstanceCreatedInStepGetsNoStepThatPass)
{
    int32_t step = D().Code("qil_Object_obj_a_Step_0", [](CInstance* self, CInstance*) {
        FrameDriver::Current()->Log("step@" + std::to_string(self->m_id));
        if (FrameDriver::Current()->Instances(0).size() == 1) Run_Room->CreateInstance(5, 5, 0, 0);
    });
    int32_t begin = D().Code("qil_Object_obj_a_Step_1", Note);
    D().AddObject("obj_a", {{EVENT_STEP, 0, step}, {EVENT_STEP, 1, begin}});
    D().AddRoom("room_a", {{0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().ClearLog();
    D().RunFrames(1);
    ASSERT_EQ(D().Instances(0).size(), 2u);
    int32_t newId = D().Instances(0)[1]->m_id;
    EXPECT_EQ(D().Joined(), "begin@100001 step@100001");
    D().ClearLog();
    D().RunFrames(1);
    std::string id = std::to_string(newId);
    EXPECT_EQ(D().Joined(), "begin@100001 begin@" + id + " step@100001 step@" + id);
}

TEST_F(GameLoopTest, AlarmCountsDownAndFiresOnce)
{
    int32_t create = D().Code("qil_Object_obj_a_Create_0", [](CInstance* self, CInstance*) { self->SetAlarm(0, 3); });
    int32_t alarm = D().Code("qil_Object_obj_a_Alarm_0", NoteEvent);
    D().AddObject("obj_a", {{EVENT_CREATE, 0, create}, {EVENT_ALARM, 0, alarm}});
    D().AddRoom("room_a", {{0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    CInstance* a = D().First(0);
    ASSERT_NE(a, nullptr);
    std::vector<int32_t> counts;
    std::vector<size_t> fired;
    for (int i = 0; i < 5; ++i) {
        D().RunFrames(1);
        counts.push_back(a->GetAlarm(0));
        fired.push_back(D().Events().size());
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{2, 1, 0, -1, -1}));
    EXPECT_EQ(fired, (std::vector<size_t>{0, 0, 1, 1, 1}));
}

TEST_F(GameLoopTest, OutsideRoomFiresOnceWhileIntersectBoundaryFiresEveryStep)
{
    int32_t create = D().Code("qil_Object_obj_a_Create_0", [](CInstance* self, CInstance*) { self->SetHSpeed(10); });
    int32_t note = D().Code("qil_Object_obj_a_Other_0", NoteEvent);
    D().AddObject("obj_a", {{EVENT_CREATE, 0, create}, {EVENT_OTHER, 0, note}, {EVENT_OTHER, 1, note}});
    D().AddRoom("room_a", {{0, 615, 10}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().RunFrames(4); // x: 625, 635, 645 (outside), 655
    EXPECT_EQ(D().Joined(), "outside boundary boundary");
}

TEST_F(GameLoopTest, GameStartOrderOfEvents)
{
    int32_t note = D().Code("qil_Object_obj_a_PreCreate_0", Note);
    int32_t roomCode = D().Code("qil_RoomCC_room_a_0_PreCreate",
                                [](CInstance*, CInstance*) { FrameDriver::Current()->Log("roomcode"); });
    D().AddObject(
        "obj_a", {{EVENT_PRECREATE, 0, note}, {EVENT_CREATE, 0, note}, {EVENT_OTHER, 2, note}, {EVENT_OTHER, 4, note}});
    D().AddRoom("room_a", {{0}, {0}}, false, roomCode);
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_EQ(D().Joined(), "precreate@100001 create@100001 precreate@100002 create@100002 gamestart@100001 "
                            "gamestart@100002 roomcode roomstart@100001 roomstart@100002");
}

TEST_F(GameLoopTest, PersistentInstanceSurvivesARoomChangeAndIsNotCreatedAgainOnReturn)
{
    int32_t count = D().Code("qil_Object_obj_p_Create_0", [](CInstance* self, CInstance*) {
        FrameDriver::Current()->Log("create@" + std::to_string(self->m_id));
    });
    int32_t step = D().Code("qil_Object_obj_p_Step_0", [](CInstance* self, CInstance*) { self->m_x += 1; });
    int32_t p = D().AddObject("obj_p", {{EVENT_CREATE, 0, count}, {EVENT_STEP, 0, step}}, true);
    int32_t q = D().AddObject("obj_q", {});
    D().AddRoom("room_a", {{p, 10, 10}, {q, 1, 1}}, true);
    D().AddRoom("room_b", {{q, 2, 2}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().RunFrames(2);
    Room_Goto(1);
    D().RunFrames(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 1);
    CInstance* carried = D().First(p);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->m_id, 100001);
    EXPECT_EQ(D().Instances(q).size(), 1u);
    D().RunFrames(2);
    float x = carried->m_x;
    Room_Goto(0);
    D().RunFrames(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 0);
    // Back in the kept persistent room: one instance of the persistent type, with the state it carried (the
    // frame of the request ran no Step), and the room's own instance kept; the Create event ran once in all.
    std::vector<CInstance*> ps = D().Instances(p);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0]->m_id, 100001);
    EXPECT_FLOAT_EQ(ps[0]->m_x, x);
    EXPECT_EQ(D().Instances(q).size(), 1u);
    EXPECT_EQ(D().Joined(), "create@100001");
}

TEST_F(GameLoopTest, CleanUpOfPersistentInstancesComesBeforeGameEnd)
{
    int32_t note = D().Code("qil_Object_obj_p_CleanUp_0", Note);
    int32_t p = D().AddObject("obj_p", {{EVENT_CLEANUP, 0, note}, {EVENT_OTHER, 3, note}}, true);
    D().AddObject("obj_q", {{EVENT_OTHER, 3, note}});
    D().AddRoom("room_a", {{1}, {p}, {p}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().ClearLog();
    D().EndGame();
    EXPECT_EQ(D().Joined(), "cleanup@100002 cleanup@100003 gameend@100001 gameend@100002 gameend@100003");
}

TEST_F(GameLoopTest, RoomGotoToAMissingRoomWithTheErrorCaughtLeavesTheRoom)
{
    int32_t step = D().Code("qil_Object_obj_a_Step_0", [](CInstance*, CInstance*) {
        try {
            Room_Goto(7);
        } catch (const ZBQILException&) {
            FrameDriver::Current()->Log("caught");
        }
    });
    D().AddObject("obj_a", {{EVENT_STEP, 0, step}});
    D().AddRoom("room_a", {{0}});
    D().AddRoom("room_b", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().RunFrames(3);
    EXPECT_EQ(D().Joined(), "caught caught caught");
    EXPECT_EQ(Run_CurrentRoomIndex(), 0);
    EXPECT_EQ(RoomChangeCode, -1);
    EXPECT_TRUE(D().Running());
}

TEST_F(GameLoopTest, RoomControlRequests)
{
    D().AddRoom("room_a", {});
    D().AddRoom("room_b", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    // room_restart asks for the current room; a later request overwrites an earlier one.
    Room_Goto(Run_CurrentRoomIndex());
    EXPECT_EQ(RoomChangeCode, 0);
    Room_GotoNext();
    EXPECT_EQ(RoomChangeCode, 1);
    EXPECT_THROW(Room_GotoPrevious(), ZBQILException); // from the first room
    RoomChangeCode = -1;
    // After game_end no room request is accepted.
    Game_End();
    EXPECT_EQ(RoomChangeCode, -100);
    Room_Goto(1);
    EXPECT_EQ(RoomChangeCode, -100);
    D().RunFrames(1);
    EXPECT_FALSE(D().Running());
}

namespace {

// What the Step event of the stop test asks for once: -1 nothing, -200 a restart, another negative code as the
// room control stores it, or a room index.
int32_t g_stepRequest = -1;
int g_debuggerTicks = 0;

void StepRequest(CInstance*, CInstance*)
{
    FrameDriver::Current()->Log("step");
    int32_t request = g_stepRequest;
    g_stepRequest = -1;
    if (request == -200)
        Game_Restart();
    else if (request >= 0)
        Room_Goto(request);
    else if (request != -1)
        RoomChangeCode = request;
}

} // namespace

// Codes -400 and -100 end the main loop after the frame, and a pending game change forces -400 whatever the step
// asked for: the frame returns 60 at once, without the debugger tick, the frame count or any room change.
TEST_F(GameLoopTest, StopCodesAndAPendingGameChangeEndTheLoopAfterTheFrame)
{
    struct Case
    {
        const char* what;
        int32_t request;
        bool gameChange;
        bool ends;
        int32_t room;    // the current room after the frame
        const char* log; // the events of the frame
    };
    const Case cases[] = {
        {"stop at once", -400, false, true, 0, "step"},
        {"end the game", -100, false, true, 0, "step"},
        {"a room request alone", 1, false, false, 1, "step"},
        {"a game change with a room request", 1, true, true, 0, "step"},
        {"a game change with a restart request", -200, true, true, 0, "step"},
        {"a game change alone", -1, true, true, 0, "step end draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.reset();
        driver = std::make_unique<FrameDriver>();
        int32_t step = D().Code("qil_Object_obj_a_Step_0", StepRequest);
        int32_t note = D().Code("qil_Object_obj_a_Step_2", NoteEvent);
        D().AddObject("obj_a", {{EVENT_STEP, 0, step},
                                {EVENT_STEP, 2, note},
                                {EVENT_DRAW, 0, note},
                                {EVENT_OTHER, 2, note},
                                {EVENT_OTHER, 4, note}});
        D().AddRoom("room_a", {{0}});
        D().AddRoom("room_b", {}, false, -1, 25);
        ASSERT_TRUE(D().Start()) << D().Error();
        FrameHooks hooks;
        hooks.debuggerTick = [] { ++g_debuggerTicks; };
        Run_SetFrameHooks(hooks);
        g_debuggerTicks = 0;
        g_stepRequest = c.request;
        Run_SetGameChangePending(c.gameChange);
        D().ClearLog();
        const int64_t frames = Run_FrameState().totalFrames;
        const int32_t speed = Run_Frame();
        EXPECT_EQ(D().Joined(), c.log);
        EXPECT_EQ(Run_CurrentRoomIndex(), c.room);
        EXPECT_EQ(D().Running(), !c.ends);
        if (c.gameChange) {
            EXPECT_EQ(RoomChangeCode, -400);
        }
        if (c.ends) {
            EXPECT_EQ(speed, 60);
            EXPECT_EQ(Run_FrameState().totalFrames, frames);
            EXPECT_EQ(g_debuggerTicks, 0);
            EXPECT_EQ(D().RunFrames(3), 0);
        } else {
            EXPECT_EQ(speed, 25); // the speed of the room entered
            EXPECT_EQ(Run_FrameState().totalFrames, frames + 1);
            EXPECT_EQ(g_debuggerTicks, 1);
            EXPECT_EQ(D().RunFrames(3), 3);
        }
    }
    Run_SetGameChangePending(false);
    Run_SetFrameHooks(FrameHooks{});
}

TEST_F(GameLoopTest, EndScriptsRunOnceAndGameEndInsideThemOnlySetsTheExitCode)
{
    int32_t endScript = D().Code("qil_Object_obj_end_Other_3", [](CInstance*, CInstance*) {
        FrameDriver::Current()->Log("end-script");
        RValue code = RValue_MakeReal(9);
        Game_EndWithCode(1, &code);
    });
    D().gameEndCode = {endScript};
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    RValue seven = RValue_MakeReal(7);
    Game_EndWithCode(1, &seven);
    Game_EndWithCode(0, nullptr);
    EXPECT_EQ(D().Joined(), "end-script");
    EXPECT_EQ(g_RunState.exitCode, 9);
    EXPECT_EQ(RoomChangeCode, -100);
}

TEST_F(GameLoopTest, IteratorStages)
{
    int32_t parent = D().AddObject("obj_parent", {});
    int32_t child = D().AddObject("obj_child", {}, false, parent);
    int32_t other = D().AddObject("obj_other", {});
    D().AddRoom("room_a", {{parent}, {child}, {other}});
    ASSERT_TRUE(D().Start()) << D().Error();
    auto walk = [](int32_t target, bool deactivated) {
        std::vector<int32_t> ids;
        CInstanceIterator it;
        it.Init(target, nullptr, nullptr, deactivated);
        while (ZBObjectBase* o = it.Current()) {
            it.Next();
            ids.push_back(static_cast<CInstance*>(o)->m_id);
        }
        return ids;
    };
    EXPECT_EQ(walk(parent, false), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(walk(-3, false), (std::vector<int32_t>{100001, 100002, 100003}));
    EXPECT_EQ(walk(100003, false), (std::vector<int32_t>{100003}));
    EXPECT_TRUE(walk(-4, false).empty());
    EXPECT_TRUE(walk(99, false).empty());

    // A pending object change to a type without instances is found (stage 1).
    CInstance* o = D().First(other);
    o->ChangeObject(child);
    EXPECT_EQ(walk(child, false), (std::vector<int32_t>{100002, 100003}));
    UpdateActiveLists();

    // A deactivated child comes after the active ones, only on request.
    CInstance* c = CInstance_FindById(100002);
    c->Deactivate();
    UpdateActiveLists();
    EXPECT_EQ(walk(parent, false), (std::vector<int32_t>{100001, 100003}));
    EXPECT_EQ(walk(parent, true), (std::vector<int32_t>{100001, 100003, 100002}));
    // The first of a target skips the deactivated ones: the child type's first is the changed instance.
    CInstance* first = CInstance_FindById(100001);
    auto firstId = [&](int32_t target) {
        ZBObjectBase* found = Instance_FirstOfTarget(first, o, target);
        return found != nullptr ? static_cast<CInstance*>(found)->m_id : -4;
    };
    EXPECT_EQ(firstId(child), 100003);
    EXPECT_EQ(firstId(parent), 100001);
    EXPECT_EQ(firstId(-1), 100001);
    EXPECT_EQ(firstId(-2), 100003);
    EXPECT_EQ(firstId(100002), 100002); // an instance id names the instance itself
    EXPECT_EQ(firstId(-4), -4);
    EXPECT_EQ(firstId(99), -4);
    EXPECT_EQ(Instance_FirstOfTarget(nullptr, nullptr, -5), GC_GetGlobalObject());

    // Without a current room all (-3) yields nothing, with or without the deactivated instances, although the
    // instances still exist and their types still walk them.
    CRoom* room = Run_Room;
    Run_Room = nullptr;
    EXPECT_TRUE(walk(-3, false).empty());
    EXPECT_TRUE(walk(-3, true).empty());
    EXPECT_EQ(walk(parent, false), (std::vector<int32_t>{100001, 100003}));
    Run_Room = room;
    EXPECT_EQ(walk(-3, false), (std::vector<int32_t>{100001, 100003}));

    // The global object once.
    CInstanceIterator it;
    it.Init(-5, nullptr, nullptr, false);
    EXPECT_EQ(it.Current(), GC_GetGlobalObject());
    it.Next();
    EXPECT_EQ(it.Current(), nullptr);
}

TEST_F(GameLoopTest, PacingChoosesSwapIntervalOrSleep)
{
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    DisplayTiming_State().refresh = 60.0f;
    GR_Display().vsync = true;
    Run_FrameSettings().presentBlocks = 1;
    struct Case
    {
        int32_t speed;
        int32_t swapInterval;
    };
    // 60 and 30 on a 60 Hz display are paced by the vertical sync (interval 1 and 2); 50 is not within 0.1 of a
    // whole number of refreshes and 10 needs more than 4, so those frames sleep. Either way the frames keep the
    // room's rate on the clock.
    const Case cases[] = {{60, 1}, {30, 2}, {50, 1}, {10, 1}};
    for (const Case& c : cases) {
        Run_Room->m_speed = c.speed;
        D().RunFrames(2);
        EXPECT_EQ(Run_FrameState().swapInterval, c.swapInterval) << c.speed;
        int64_t before = D().Clock().Now();
        D().RunFrames(10);
        int64_t spent = D().Clock().Now() - before;
        EXPECT_GE(spent, 9 * (1000000 / c.speed)) << c.speed;
        EXPECT_LE(spent, 12 * (1000000 / c.speed)) << c.speed;
    }
    // A display whose present does not wait (headless) must still be paced: the frame loop sleeps.
    Run_FrameSettings().presentBlocks = 0;
    Run_Room->m_speed = 30;
    D().RunFrames(2);
    EXPECT_GT(Run_FrameState().lastWait, 0);
    // Without vsync the present of a real window does not wait either: at a speed that matches the refresh
    // every frame still sleeps its wait, and the frames keep the room's rate on the clock.
    Run_FrameSettings().presentBlocks = 1;
    GR_Display().vsync = false;
    Run_Room->m_speed = 60;
    D().RunFrames(2);
    EXPECT_GT(Run_FrameState().lastWait, 0);
    int64_t before = D().Clock().Now();
    D().RunFrames(30);
    EXPECT_GE(D().Clock().Now() - before, 29 * (1000000 / 60));
}

TEST_F(GameLoopTest, TheFirstFrameIsShownAtOnceThenFramesKeepTheRoomsRate)
{
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    // A window without vsync on a 60 Hz display, room speed 60: its present does not wait, so frames sleep their
    // wait, all but the loop's first, which has no frame before it to be spaced from.
    DisplayTiming_State().refresh = 60.0f;
    GR_Display().vsync = false;
    Run_FrameSettings().presentBlocks = 1;
    Run_Room->m_speed = 60;
    const int64_t start = D().Clock().Now();
    D().RunFrames(1);
    EXPECT_EQ(Run_FrameState().lastWait, 0);
    EXPECT_LT(D().Clock().Now() - start, 1000000 / 60);
    D().RunFrames(1);
    EXPECT_GT(Run_FrameState().lastWait, 0) << "the second frame is spaced from the first";
    const int64_t before = D().Clock().Now();
    D().RunFrames(30);
    EXPECT_GE(D().Clock().Now() - before, 29 * (1000000 / 60));
}

TEST_F(GameLoopTest, AWindowClosedWhileTheFrameSleepsEndsTheLoopBeforeTheStep)
{
    int32_t step = D().Code("qil_Object_obj_a_Step_0", NoteEvent);
    int32_t a = D().AddObject("obj_a", {{3, 0, step}});
    D().AddRoom("room_a", {{a, 0, 0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().RunFrames(1);
    ProcessMessages();
    EXPECT_EQ(D().Joined(), "step");
    D().ClearLog();
    // The close arrives before the frame; no pump runs but the one in the frame's sleep, which takes the quit:
    // the frame ends there, before its step.
    platform::window::Event close;
    close.type = platform::window::EventType::Close;
    auto* window = static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
    ASSERT_NE(window, nullptr);
    window->PushEvent(close);
    EXPECT_EQ(Run_Frame(), 60);
    EXPECT_GT(Run_FrameState().lastWait, 0) << "the frame slept";
    EXPECT_FALSE(D().Running());
    EXPECT_TRUE(g_RunState.quitReceived);
    EXPECT_EQ(D().Joined(), "") << "the step did not run";
    D().EndGame();
}

namespace {

double ReadBuiltin(const char* name)
{
    const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
    RValue value = RValue_MakeUndefined();
    if (def == nullptr || def->getter == nullptr || !def->getter(nullptr, static_cast<int32_t>(0x80000000), &value))
        return -12345;
    double out = RValue_ToReal(&value);
    RValue_Free(&value);
    return out;
}

} // namespace

TEST_F(GameLoopTest, CarriedInstanceMergesIntoTheKeptCopyOfTheSameId)
{
    int32_t p = D().AddObject("obj_p", {}, true);
    int32_t q = D().AddObject("obj_q", {});
    D().AddRoom("room_a", {{q, 5, 5}}, true); // kept when left; holds 100001
    D().AddRoom("room_b", {{p, 50, 60}});     // its record has the same id
    D().rooms[1].instances[0].id = 100001;
    ASSERT_TRUE(D().Start()) << D().Error();
    ASSERT_EQ(D().Instances(q).size(), 1u);
    Room_Goto(1);
    D().RunFrames(1);
    CInstance* carried = D().First(p);
    ASSERT_NE(carried, nullptr);
    carried->SetPosition(70, 80);
    Room_Goto(0);
    D().RunFrames(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 0);
    // One instance of that id: the kept one, now holding the carried state.
    ASSERT_EQ(Run_Room->ActiveCount(), 1);
    CInstance* merged = Run_Room->ActiveHead();
    EXPECT_EQ(merged->m_id, 100001);
    EXPECT_EQ(merged->m_objectIndex, p);
    EXPECT_FLOAT_EQ(merged->m_x, 70);
    EXPECT_FLOAT_EQ(merged->m_y, 80);
    EXPECT_TRUE(merged->Has(INSTANCE_CARRIED_OVER));
    EXPECT_EQ(CInstance_FindById(100001), merged);
}

TEST_F(GameLoopTest, NonPersistentRoomRebuiltAroundACarriedInstance)
{
    int32_t create = D().Code("qil_Object_obj_p_Create_0", Note);
    int32_t p = D().AddObject("obj_p", {{EVENT_CREATE, 0, create}}, true);
    D().AddRoom("room_a", {{p}});
    D().AddRoom("room_b", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    Room_Goto(1);
    D().RunFrames(1);
    Room_Goto(0);
    D().RunFrames(1);
    // The room's record of the carried instance is skipped: no second instance, no second Create.
    EXPECT_EQ(D().Instances(p).size(), 1u);
    EXPECT_EQ(D().Joined(), "create@100001");
}

TEST_F(GameLoopTest, RoomEndRequestDoesNotChangeTheRoomBeingEntered)
{
    int32_t roomEnd = D().Code("qil_Object_obj_a_Other_5", [](CInstance*, CInstance*) { Room_Goto(2); });
    D().AddObject("obj_a", {{EVENT_OTHER, 5, roomEnd}});
    D().AddRoom("room_a", {{0}});
    D().AddRoom("room_b", {});
    D().AddRoom("room_c", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    Room_Goto(1);
    D().RunFrames(1);
    EXPECT_EQ(Run_CurrentRoomIndex(), 1);
}

TEST_F(GameLoopTest, DepthChangeFilesTheInstanceAfterEqualDepths)
{
    int32_t a = D().AddObject("obj_a", {});
    D().objects[0].depth = 0;
    int32_t b = D().AddObject("obj_b", {});
    D().objects[1].depth = 10;
    D().AddRoom("room_a", {{a}, {b}, {b}, {a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    auto order = [] {
        std::vector<int32_t> ids;
        for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = i->m_roomNext)
            ids.push_back(i->m_id);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<int32_t>{100001, 100004, 100002, 100003}));
    CInstance* moved = CInstance_FindById(100004);
    moved->m_depth = 10;
    Instance_QueueDepthChange(moved);
    UpdateActiveLists();
    EXPECT_EQ(order(), (std::vector<int32_t>{100001, 100002, 100003, 100004}));
    EXPECT_EQ(Instance_PendingDepthCount(), 0);
}

TEST_F(GameLoopTest, EndOfPathUsesTheMotionPassCounter)
{
    // Every instance follows a 10-pixel path at 100 pixels a step, restarting it at each end: it reaches an end
    // on every step. The first End Of Path makes a second follower during the motion pass.
    int32_t endOfPath = D().Code("qil_Object_obj_a_Other_8", [](CInstance* self, CInstance* other) {
        Note(self, other);
        if (FrameDriver::Current()->Instances(0).size() == 1) {
            CInstance* made = Run_Room->CreateInstance(1, 1, 0, 0);
            made->StartPath(0, 100.0f, 1.0f, 0.0f, true, 1);
        }
    });
    int32_t a = D().AddObject("obj_a", {{EVENT_OTHER, 8, endOfPath}});
    D().AddRoom("room_a", {{a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    int32_t path = Path_Add();
    ASSERT_EQ(path, 0);
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(10, 0, 100);
    D().First(a)->StartPath(path, 100.0f, 1.0f, 0.0f, true, 1);
    D().ClearLog();
    D().RunFrames(1);
    // The instance made at room start gets the event although many dispatch passes ran since; the one made
    // during this motion pass does not, until the next step.
    ASSERT_EQ(D().Instances(0).size(), 2u);
    std::string second = std::to_string(D().Instances(0)[1]->m_id);
    EXPECT_EQ(D().Joined(), "other8@100001");
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "other8@100001 other8@" + second);
}

TEST_F(GameLoopTest, AsyncEventsArriveWithTheirMapWhichIsThenDestroyed)
{
    int32_t asyncEvent = D().Code("qil_Object_obj_a_Other_62", [](CInstance* self, CInstance*) {
        FrameDriver::Current()->Log("http@" + std::to_string(self->m_id) +
                                    " map=" + std::to_string(static_cast<int>(ReadBuiltin("async_load"))));
    });
    int32_t a = D().AddObject("obj_a", {{EVENT_OTHER, 62, asyncEvent}, {EVENT_OTHER, 65, asyncEvent}});
    D().AddRoom("room_a", {{a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    D().RunFrames(1); // the start-up's system event reaches nobody here
    D().ClearLog();
    int32_t map = DsMap_CreateWithPairs(1, "status", 1.0, nullptr);
    Async_QueueEvent(map, 62);
    int32_t ignored = DsMap_CreateWithPairs(1, "status", 2.0, nullptr);
    Async_QueueEvent(ignored, 65); // 65 is not an asynchronous event number: delivered to nobody
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "http@100001 map=" + std::to_string(map));
    EXPECT_FALSE(DS_Exists(map, DS_KIND_MAP));
    EXPECT_FALSE(DS_Exists(ignored, DS_KIND_MAP));
    EXPECT_EQ(ReadBuiltin("async_load"), -1);
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

TEST_F(GameLoopTest, RoomVariableReadsAndRequests)
{
    D().AddRoom("room_a", {});
    D().AddRoom("room_b", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_EQ(ReadBuiltin("room"), 0);
    const BuiltinVariableDef* room = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("room"));
    ASSERT_NE(room, nullptr);
    ASSERT_NE(room->setter, nullptr);
    RValue one = RValue_MakeReal(0.6); // rounded
    room->setter(nullptr, static_cast<int32_t>(0x80000000), &one);
    EXPECT_EQ(RoomChangeCode, 1);
    D().RunFrames(1);
    EXPECT_EQ(ReadBuiltin("room"), 1);
    D().RunFrames(1);
    EXPECT_GT(ReadBuiltin("delta_time"), 0);
}

TEST_F(GameLoopTest, GameRestartEndsTheGameAndStartsItAgainInTheFirstRoom)
{
    int32_t note = D().Code("qil_Object_obj_a_Other_2", NoteEvent);
    D().AddObject("obj_a", {{EVENT_OTHER, 2, note}, {EVENT_OTHER, 3, note}, {EVENT_CREATE, 0, note}});
    int32_t p = D().AddObject("obj_p", {{EVENT_CREATE, 0, note}, {EVENT_OTHER, 2, note}}, true);
    D().AddRoom("room_a", {{0}, {p}});
    D().AddRoom("room_b", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    Room_Goto(1);
    D().RunFrames(1);
    ASSERT_EQ(Run_CurrentRoomIndex(), 1);
    D().ClearLog();
    Game_Restart();
    EXPECT_EQ(RoomChangeCode, -200);
    D().RunFrames(1);
    EXPECT_EQ(Run_CurrentRoomIndex(), 0);
    EXPECT_EQ(D().Joined(), "create create gamestart gamestart");
    EXPECT_TRUE(D().Running());
    // The persistent instance carried out of the ended game is not kept: the first room makes it anew.
    EXPECT_EQ(D().Instances(0).size(), 1u);
    EXPECT_EQ(D().Instances(p).size(), 1u);
    EXPECT_EQ(Run_CarriedCount(), 0);
}

// A restarted game starts with the default cursor and the draw state's start values, whatever the ended game set.
TEST_F(GameLoopTest, GameRestartResetsTheCursorAndTheDrawColourAndAlpha)
{
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    Graphics_SetColour(255);
    Graphics_SetAlpha(0.5f);
    Window_SetCursor(-3);
    Game_Restart();
    D().RunFrames(1);
    EXPECT_EQ(Graphics_GetColour() & 0xFFFFFFu, 0u);
    EXPECT_FLOAT_EQ(Graphics_GetAlpha(), 1.0f);
    EXPECT_EQ(Window_GetCursor(), 0);
}

TEST_F(GameLoopTest, TimelineMomentsRunAtTheirTimesAndLoop)
{
    int32_t moment = D().Code("qil_Object_obj_a_Other_10", [](CInstance*, CInstance*) {
        FrameDriver::Current()->Log("t" + std::to_string(Current_Event_Number) + "/" +
                                    std::to_string(Current_Event_Type));
    });
    int32_t a = D().AddObject("obj_a", {});
    D().AddRoom("room_a", {{a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    int32_t tl = TimeLine_Add();
    CTimeLine* timeline = TimeLine_Data(tl);
    for (int32_t time : {20, 0, 10}) { // kept sorted whatever the order they are added in
        auto* record = new CObjectEvent();
        record->m_code = new CCode(moment, CODE_KIND_CODE);
        timeline->SetMomentEvent(time, record);
    }
    CInstance* instance = D().First(a);
    CInstancePathTimeline* state = instance->PathTimeline();
    state->timelineIndex = tl;
    state->timelineSpeed = 1.0f;
    state->timelinePosition = 0.0f;
    instance->m_instanceFlags |= INSTANCE_TIMELINE_RUNNING | INSTANCE_TIMELINE_LOOP;
    std::vector<int32_t> frames;
    for (int32_t frame = 1; frame <= 22; ++frame) {
        size_t before = D().Events().size();
        D().RunFrames(1);
        if (D().Events().size() != before) frames.push_back(frame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 11, 21, 22}));
    EXPECT_EQ(D().Joined(), "t0/100000 t10/100000 t20/100000 t0/100000");
    TimeLine_Free();
}

TEST_F(GameLoopTest, ImageAnimationWrapsWithOneAnimationEnd)
{
    int32_t animationEnd = D().Code("qil_Object_obj_a_Other_7", NoteEvent);
    int32_t a = D().AddObject("obj_a", {{EVENT_OTHER, 7, animationEnd}});
    D().AddRoom("room_a", {{a}, {a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    // A 4-frame sprite 0 (the sprite area is not part of this test).
    InstanceServices services = Instance_Services();
    services.getSprite = [](int32_t index, InstanceSpriteInfo* out) {
        if (index != 0) return false;
        *out = InstanceSpriteInfo{};
        out->frameCount = 4;
        out->width = out->height = 8;
        return true;
    };
    Instance_SetServices(&services);
    std::vector<CInstance*> two = D().Instances(a);
    two[0]->m_spriteIndex = 0;
    two[0]->m_imageSpeed = 0.5f;
    two[1]->m_spriteIndex = 0;
    two[1]->m_imageSpeed = -1.0f;
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_FLOAT_EQ(two[0]->m_imageIndex, 0.5f);
    EXPECT_FLOAT_EQ(two[1]->m_imageIndex, 3.0f); // from 0 backwards: wrapped, one Animation End
    EXPECT_EQ(D().Joined(), "other7");
    D().ClearLog();
    D().RunFrames(7); // 0.5 + 7 x 0.5 = 4.0 wraps to 0.0 once; the other wraps once more (3 -> 2 ... -> -1 -> 3)
    EXPECT_FLOAT_EQ(two[0]->m_imageIndex, 0.0f);
    EXPECT_FLOAT_EQ(two[1]->m_imageIndex, 0.0f);
    EXPECT_EQ(D().Joined(), "other7 other7");
    services.getSprite = nullptr;
    Instance_SetServices(&services);
}

TEST_F(GameLoopTest, GameWithoutRoomsIsRefusedAtTheStart)
{
    // A game without a room would run a main loop that shows and does nothing: the load refuses it.
    int32_t note = D().Code("qil_Object_obj_a_Step_0", NoteEvent);
    D().AddObject("obj_a", {{EVENT_STEP, 0, note}});
    EXPECT_FALSE(D().Start());
    EXPECT_NE(D().Error().find("room list is empty"), std::string::npos) << D().Error();
}

TEST_F(GameLoopTest, RecycledObjectsAreDestroyedWhileTheFrameWaits)
{
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    ZBObjectBase_SetGameRunning(true);
    int before = ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT);
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 20; ++i)
        objects.push_back(ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false));
    for (ZBObjectBase* object : objects)
        ASSERT_TRUE(object->FreeAndRecycle(true));
    // Only the pooled build recycles (the sanitizer build frees at once).
    ASSERT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), TAVRINE_POOLS ? before + 20 : 0);
    Run_FrameSettings().presentBlocks = 0;
    D().RunFrames(2); // the second frame has time to wait
    EXPECT_EQ(ZBObjectBase_RecycledCount(OBJECT_KIND_STRUCT), 0);
    EXPECT_EQ(Run_DrainRecycledObjects(500), 500); // nothing left: the whole budget comes back
}

TEST_F(GameLoopTest, AnErrorNoScriptCatchesEndsTheGameWithExitCodeOne)
{
    int32_t step = D().Code("qil_Object_obj_a_Step_0", [](CInstance*, CInstance*) { VM_ThrowError("boom %d", 42); });
    D().AddObject("obj_a", {{EVENT_STEP, 0, step}});
    D().AddRoom("room_a", {{0}});
    EXPECT_EXIT(
        {
            D().Start();
            D().RunFrames(1);
            std::exit(0); // not reached: the uncaught error ends the process
        },
        ::testing::ExitedWithCode(1), "boom 42");
}

TEST_F(GameLoopTest, OutsideViewAndBoundaryViewEvents)
{
    int32_t note = D().Code("qil_Object_obj_a_Other_40", Note);
    int32_t create = D().Code("qil_Object_obj_a_Create_0", [](CInstance* self, CInstance*) { self->SetHSpeed(10); });
    int32_t a = D().AddObject(
        "obj_a",
        {{EVENT_CREATE, 0, create}, {EVENT_OTHER, 40, note}, {EVENT_OTHER, 50, note}, {EVENT_OTHER, 41, note}});
    D().AddRoom("room_a", {{a, 85, 10}, {a, 85, 50}});
    datapack::Room& room = D().rooms[0];
    room.flags = 1; // views enabled
    room.views.resize(8);
    room.views[0].visible = true;
    room.views[0].viewWidth = 100;
    room.views[0].viewHeight = 100;
    room.views[1].visible = false; // an invisible view raises nothing
    ASSERT_TRUE(D().Start()) << D().Error();
    // The first instance has a 10 x 10 box (sprite 0, for this test only); the second is a point.
    InstanceServices services = Instance_Services();
    services.getSprite = [](int32_t index, InstanceSpriteInfo* out) {
        if (index != 0) return false;
        *out = InstanceSpriteInfo{};
        out->frameCount = 1;
        out->width = out->height = 10;
        out->bboxRight = out->bboxBottom = 9;
        return true;
    };
    Instance_SetServices(&services);
    CInstance* boxed = CInstance_FindById(100001);
    boxed->SetSpriteIndex(0);
    D().ClearLog();
    D().RunFrames(1); // x 95: the box 95..104 straddles the right edge 100; the point is inside
    EXPECT_EQ(D().Joined(), "other50@100001");
    D().ClearLog();
    D().RunFrames(1); // x 105: both outside the view, every step
    EXPECT_EQ(D().Joined(), "other40@100001 other40@100002");
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "other40@100001 other40@100002");
    services.getSprite = nullptr;
    Instance_SetServices(&services);
}

namespace {

double CallBuiltin(const char* name, std::vector<RValue> args)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) return -12345;
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    VM_CallBuiltin(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index,
                   pointers.empty() ? nullptr : pointers.data());
    double out = (result.kind & RVALUE_KIND_MASK) == KIND_UNDEFINED ? -999 : RValue_ToReal(&result);
    RValue_Free(&result);
    for (RValue& a : args)
        RValue_Free(&a);
    return out;
}

RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

} // namespace

TEST_F(GameLoopTest, RoomOrderAndTimingBuiltins)
{
    D().AddRoom("room_a", {});
    D().AddRoom("room_b", {});
    D().AddRoom("room_c", {});
    D().gen8.roomOrder = {2, 0, 1}; // the order, not the indices, decides
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_EQ(Run_CurrentRoomIndex(), 2);
    struct Case
    {
        const char* name;
        double argument;
        double expected;
    };
    const Case cases[] = {
        {"room_next", 2, 0},  {"room_next", 0, 1},     {"room_next", 1, -1}, // the last room has no next
        {"room_next", 7, -1}, {"room_previous", 1, 0}, {"room_previous", 2, -1}, {"room_previous", -3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallBuiltin(c.name, {RValue_MakeReal(c.argument)}), c.expected) << c.name << " " << c.argument;
    EXPECT_EQ(CallBuiltin("transition_define", {RValue_MakeReal(1), RValue_MakeReal(2)}), -1);
    EXPECT_EQ(CallBuiltin("transition_exists", {RValue_MakeReal(1)}), -1);

    // room_restart asks for the current room; room_goto_previous from the first room of the order is an error.
    CallBuiltin("room_restart", {});
    EXPECT_EQ(RoomChangeCode, 2);
    RoomChangeCode = -1;
    EXPECT_THROW(CallBuiltin("room_goto_previous", {}), ZBQILException);
    CallBuiltin("room_goto_next", {});
    EXPECT_EQ(RoomChangeCode, 0);
    RoomChangeCode = -1;

    // sleep is capped at 3 seconds (on the test's clock).
    int64_t before = D().Clock().Now();
    CallBuiltin("sleep", {RValue_MakeReal(5000)});
    EXPECT_GE(D().Clock().Now() - before, 3000000);
    EXPECT_LT(D().Clock().Now() - before, 3100000);

    CallBuiltin("scheduler_resolution_set", {RValue_MakeReal(4)});
    EXPECT_EQ(CallBuiltin("scheduler_resolution_get", {}), 4);
    CallBuiltin("scheduler_resolution_set", {RValue_MakeReal(0)});
    EXPECT_EQ(CallBuiltin("scheduler_resolution_get", {}), -1);
}

TEST_F(GameLoopTest, DebugEventSwitchesTheCollectorsMultithreadingAndDisplayAaReadsTheDevice)
{
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    ASSERT_TRUE(GC_IsMultithreaded());
    CallBuiltin("debug_event", {Text("MultithreadGCOff")});
    EXPECT_FALSE(GC_IsMultithreaded());
    CallBuiltin("debug_event", {Text("MultithreadGCOn")});
    EXPECT_TRUE(GC_IsMultithreaded());
    // The debug overlay takes the switch of its timing bars.
    CallBuiltin("show_debug_overlay", {RValue_MakeReal(1)});
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_TIMINGS, DEBUG_OVERLAY_TIMINGS);
    CallBuiltin("show_debug_overlay", {RValue_MakeReal(0)});
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_TIMINGS, 0u);

    const uint32_t saved = GR_Display().multisampleSupport;
    GR_Display().multisampleSupport = 2 | 4;
    EXPECT_EQ(ReadBuiltin("display_aa"), 6.0);
    GR_Display().multisampleSupport = saved;
}

TEST_F(GameLoopTest, GcGetStatsReportsTheLastCollectionOnlyUntilTheNextStep)
{
    D().gen8.majorToolVersion = 2; // the collector's built-ins belong to the newer tool
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    auto stats = [] {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find("gc_get_stats", &index));
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltin(nullptr, nullptr, &result, 0, index, nullptr);
        std::map<std::string, double> out;
        if ((result.kind & RVALUE_KIND_MASK) != KIND_OBJECT) return out;
        for (const char* name : {"objects_touched", "objects_collected", "traversal_time", "collection_time",
                                 "gc_frame", "generation_collected", "num_generations"})
            out[name] = RValue_ToReal(result.obj->FindOrAllocVarByName(name));
        RValue_Free(&result);
        return out;
    };
    const bool enabled = GC_IsEnabled();
    GC_SetEnabled(true);
    for (int i = 0; i < 50; ++i)
        ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    GC_Collect(0);
    GCStats s = GC_GetStats();
    ASSERT_TRUE(s.valid);
    std::map<std::string, double> after = stats();
    EXPECT_GE(after["objects_collected"], 50);
    EXPECT_EQ(after["objects_collected"], s.freed);
    EXPECT_EQ(after["objects_touched"], s.marked);
    EXPECT_EQ(after["traversal_time"], double(s.timeMicros));
    EXPECT_EQ(after["gc_frame"], s.frame);
    EXPECT_EQ(after["generation_collected"], 0);
    EXPECT_EQ(after["num_generations"], 5);

    // The next step invalidates them, here a step of a disabled collector that collects nothing.
    GC_SetEnabled(false);
    GC_Collect(-1);
    std::map<std::string, double> later = stats();
    EXPECT_EQ(later["objects_collected"], 0);
    EXPECT_EQ(later["objects_touched"], 0);
    EXPECT_EQ(later["traversal_time"], 0);
    EXPECT_EQ(later["gc_frame"], s.frame) << "frame and generation stay the last completed collection's";
    EXPECT_EQ(later["generation_collected"], 0);
    GC_SetEnabled(enabled);
}

TEST_F(GameLoopTest, AChangedInstanceIsFiledAgainByItsDepth)
{
    D().gen8.majorToolVersion = 2; // the object change keeps the depth; only the list update files it
    int32_t a = D().AddObject("obj_a", {});
    int32_t b = D().AddObject("obj_b", {});
    D().AddRoom("room_a", {{a}, {a}, {a}});
    ASSERT_TRUE(D().Start()) << D().Error();
    auto order = [] {
        std::vector<int32_t> ids;
        for (CInstance* i = Run_Room->m_active.head; i != nullptr; i = i->m_roomNext)
            ids.push_back(i->m_id);
        return ids;
    };
    ASSERT_EQ(order(), (std::vector<int32_t>{100001, 100002, 100003}));
    // A depth that no resort has filed yet (layers take depth changes in games of the newer tool): the object
    // change files the instance by it, after the instances of equal or lower depth.
    CInstance* first = CInstance_FindById(100001);
    first->m_depth = first->m_sortedDepth + 5;
    first->ChangeObject(b);
    UpdateActiveLists();
    EXPECT_EQ(order(), (std::vector<int32_t>{100002, 100003, 100001}));
    EXPECT_EQ(first->m_sortedDepth, first->m_depth);
    EXPECT_EQ(Run_Room->m_active.count, 3);
}

// With the Draw events switched off the step runs on (Step and End Step, background scrolling, the step count)
// while no Draw event runs and no frame is presented; a new pass starts with them on.
TEST_F(GameLoopTest, WithDrawEventsOffTheStepRunsButNothingIsDrawn)
{
    int32_t note = D().Code("qil_Object_obj_a_Step_0", NoteEvent);
    D().AddObject("obj_a",
                  {{EVENT_STEP, 0, note}, {EVENT_STEP, 2, note}, {EVENT_DRAW, 0, note}, {EVENT_DRAW, 64, note}});
    D().AddRoom("room_a", {{0}});
    D().rooms[0].backgrounds.resize(8);
    D().rooms[0].backgrounds[0].hspeed = 3;
    D().rooms[0].backgrounds[0].vspeed = -2;
    Graphics_Flags().drawEvents = false; // left off by an earlier game
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_TRUE(Graphics_Flags().drawEvents);
    auto* device = dynamic_cast<platform::gfx::RecordingDevice*>(GR_D3D_Device());
    ASSERT_NE(device, nullptr);
    CRoomBackground* background = Run_Room->m_backgrounds[0];
    ASSERT_NE(background, nullptr);

    struct Case
    {
        bool drawEvents;
        const char* log;
        size_t presents;
    };
    const Case cases[] = {
        {true, "step end draw draw64 step end draw draw64", 2},
        {false, "step end step end", 0},
        {true, "step end draw draw64 step end draw draw64", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawEvents ? "on" : "off");
        CallBuiltin("draw_enable_drawevent", {RValue_MakeReal(c.drawEvents ? 1 : 0)});
        ASSERT_EQ(Graphics_Flags().drawEvents, c.drawEvents);
        const int64_t steps = Run_Step().stepCounter;
        const float x = background->x, y = background->y;
        D().ClearLog();
        device->ClearCalls();
        EXPECT_EQ(D().RunFrames(2), 2);
        EXPECT_EQ(D().Joined(), c.log);
        EXPECT_EQ(device->CountCalls("SwapChain.Present"), c.presents);
        EXPECT_EQ(Run_Step().stepCounter, steps + 2);
        EXPECT_FLOAT_EQ(background->x, x + 6);
        EXPECT_FLOAT_EQ(background->y, y - 4);
    }
}

// The names of the options' constant list become the game's macros (value 0) during preparation; a bad name stops
// there, and the preparation fails.
TEST_F(GameLoopTest, PreparationAddsTheGamesMacrosAndFailsOnABadName)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> constants;
        bool prepared;
        std::vector<const char*> defined;
        std::vector<const char*> undefined;
    };
    const Case cases[] = {
        {{{"first_macro", "5"}, {" padded_macro\t", "6"}}, true, {"first_macro", "padded_macro"}, {}},
        {{{"first_macro", "5"}, {"2nd_macro", "6"}, {"third_macro", "7"}},
         false,
         {"first_macro"},
         {"2nd_macro", "third_macro"}},
    };
    for (const Case& c : cases) {
        driver.reset();
        driver = std::make_unique<FrameDriver>();
        D().options.constants = c.constants;
        D().AddRoom("room_a", {});
        platform::SetDialogsAllowed(false); // the message boxes go to the standard error stream
        testing::internal::CaptureStderr();
        bool started = D().Start();
        std::string shown = testing::internal::GetCapturedStderr();
        platform::SetDialogsAllowed(true);
        EXPECT_EQ(started, c.prepared) << D().Error();
        for (const char* name : c.defined) {
            RValue value = RValue_MakeUndefined();
            EXPECT_TRUE(Code_Constant_Find(name, &value)) << name;
            EXPECT_EQ(value.kind, static_cast<uint32_t>(KIND_REAL));
            EXPECT_EQ(value.real, 0.0) << name;
        }
        for (const char* name : c.undefined) {
            RValue value = RValue_MakeUndefined();
            EXPECT_FALSE(Code_Constant_Find(name, &value)) << name;
        }
        if (!c.prepared) {
            size_t bad = shown.find("Constant name 2nd_macro  is not valid.");
            size_t failed = shown.find("Failed to define the constants.");
            EXPECT_NE(bad, std::string::npos) << shown;
            EXPECT_NE(failed, std::string::npos) << shown;
            EXPECT_LT(bad, failed) << shown;
        }
    }
}

TEST_F(GameLoopTest, EachPreparationStartsTheGpuStateStackAfresh)
{
    // States left pushed before the game is prepared (an earlier pass, or a script that never popped) are
    // dropped: the prepared game holds exactly its default state.
    for (int i = 0; i < 5; ++i)
        RenderStateManager::PushState();
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    EXPECT_EQ(RenderStateManager::StackDepth(), 1);
}

namespace {

std::thread g_bufferWriter;
std::atomic<bool> g_bufferWritten{false};
bool g_writtenDuringFrame = true;
int32_t g_frameBuffer = -1;

// Inside the frame: another thread writes the buffer; while the frame runs it must wait for the frame's lock.
void WriteFromAnotherThreadAndWait()
{
    g_bufferWriter = std::thread([] {
        const uint8_t bytes[3] = {7, 8, 9};
        Buffer_SetContent(g_frameBuffer, bytes, 3);
        g_bufferWritten = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_writtenDuringFrame = g_bufferWritten.load();
}

} // namespace

TEST_F(GameLoopTest, OtherThreadsReachBuffersOnlyBetweenFrames)
{
    EXPECT_EQ(&Run_BufferMutex(), &Buffer_Mutex()) << "the frame holds the buffer table's own lock";
    D().AddRoom("room_a", {});
    ASSERT_TRUE(D().Start()) << D().Error();
    g_frameBuffer = Buffer_Create(1, BUFFER_GROW, 1);
    g_bufferWritten = false;
    Run_SetFrameTestPoint(WriteFromAnotherThreadAndWait);
    Run_Frame();
    Run_SetFrameTestPoint(nullptr);
    g_bufferWriter.join();
    EXPECT_FALSE(g_writtenDuringFrame);
    EXPECT_TRUE(g_bufferWritten.load());
    ASSERT_NE(Buffer_Get(g_frameBuffer), nullptr);
    EXPECT_EQ(Buffer_Get(g_frameBuffer)->Size(), 3);
    Buffer_Free(g_frameBuffer);
}
