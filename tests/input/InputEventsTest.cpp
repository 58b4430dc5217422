// Keyboard and mouse events in the running game: window events pushed into the headless window are pumped by the
// frame's sleep and after each frame as the main loop does, and the next step's events reach the instances in
// their fixed order.
#include "GameInputFixture.h"

#include <memory>
#include <string>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "input/InputState.h"
#include "platform/window/HeadlessWindow.h"
#include "render/WindowState.h"
#include "room/EventDispatch.h"
#include "room/Room.h"
#include "runner/FrameLoop.h"
#include "runner/RunState.h"
#include "runner/RunnerFixture.h"
#include "support/FrameDriver.h"

namespace {

platform::window::HeadlessWindow* TheWindow()
{
    return static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
}

// Events that arrive while the next frame runs, once its sleep is over: the frame's audio tick pushes them.
std::vector<platform::window::Event> g_afterTheSleep;

void PushAfterTheSleep()
{
    for (const platform::window::Event& e : g_afterTheSleep)
        TheWindow()->PushEvent(e);
    g_afterTheSleep.clear();
}

// The state of key A that the game sees at the frame's audio tick, after the sleep and before the step.
std::string g_seenAfterTheSleep;

void NoteKeyAAfterTheSleep()
{
    g_seenAfterTheSleep = IO_KeyboardCheck('A') ? "held" : "up";
}

class InputEventsTest : public GameInputFixture
{
protected:
    void TearDown() override
    {
        g_afterTheSleep.clear();
        GameInputFixture::TearDown();
    }
    static platform::window::Event MakeEvent(platform::window::EventType type, int32_t key, int32_t button,
                                             int32_t x, int32_t y, int32_t wheel)
    {
        platform::window::Event e;
        e.type = type;
        e.key = key;
        e.button = button;
        e.x = x;
        e.y = y;
        e.wheelDelta = wheel;
        return e;
    }
    void Push(platform::window::EventType type, int32_t key = 0, int32_t button = 0, int32_t x = 0, int32_t y = 0,
              int32_t wheel = 0)
    {
        TheWindow()->PushEvent(MakeEvent(type, key, button, x, y, wheel));
    }
    // The event reaches the window's queue during the next frame, after the frame's sleep.
    void PushWhileTheFrameRuns(platform::window::EventType type, int32_t key)
    {
        g_afterTheSleep.push_back(MakeEvent(type, key, 0, 0, 0, 0));
        Run_SetFrameTestPoint(PushAfterTheSleep);
    }
    // One pass of the main loop: the frame, then the message pump.
    std::string Frame()
    {
        D().ClearLog();
        D().RunFrames(1);
        ProcessMessages();
        return D().Joined();
    }
};

TEST_F(InputEventsTest, KeyHeldForThreeFramesGivesKeyboardEventsThenPressAndRelease)
{
    using ET = platform::window::EventType;
    Object("obj_keys", {{EVENT_KEYBOARD, 'A'},
                        {EVENT_KEYPRESS, 'A'},
                        {EVENT_KEYRELEASE, 'A'},
                        {EVENT_KEYBOARD, 1},
                        {EVENT_KEYPRESS, 1},
                        {EVENT_KEYRELEASE, 1},
                        {EVENT_KEYBOARD, 0},
                        {EVENT_KEYPRESS, 0},
                        {EVENT_KEYRELEASE, 0}});
    D().AddRoom("room", {{0, 100, 100}});
    ASSERT_TRUE(Start()) << D().Error();
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:5.0 0:9.0 0:10.0") << "no key involved";
    Push(ET::KeyDown, 'A');
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:5.65 0:9.65 0:5.1 0:9.1 0:10.0");
    Push(ET::KeyDown, 'A'); // an auto-repeat of the held key
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:5.65 0:5.1 0:9.0 0:10.0");
    PushWhileTheFrameRuns(ET::KeyUp, 'A');
    EXPECT_EQ(Frame(), "0:5.65 0:5.1 0:9.0 0:10.0") << "the key-up waits in the queue until the pump";
    EXPECT_EQ(Frame(), "0:10.65 0:5.0 0:9.0 0:10.1");
    EXPECT_EQ(Frame(), "0:5.0 0:9.0 0:10.0");
}

TEST_F(InputEventsTest, TheFramesSleepPumpsTheWindowAndTheStepSeesWhatItTook)
{
    using ET = platform::window::EventType;
    Object("obj_keys", {{EVENT_KEYPRESS, 'A'}, {EVENT_KEYRELEASE, 'A'}});
    D().AddRoom("room", {{0, 100, 100}});
    ASSERT_TRUE(Start()) << D().Error();
    EXPECT_EQ(Frame(), "");
    Run_SetFrameTestPoint(NoteKeyAAfterTheSleep);
    // Queued before the frame and no pump run: the frame's sleep takes the key-down, the step's input update
    // hands it to the game. Until that update the game still sees the key up.
    Push(ET::KeyDown, 'A');
    D().ClearLog();
    ASSERT_EQ(D().RunFrames(1), 1);
    EXPECT_GT(Run_FrameState().lastWait, 0) << "the frame slept";
    EXPECT_EQ(g_seenAfterTheSleep, "up") << "the sleep's pump changes only the message copy";
    EXPECT_EQ(D().Joined(), "0:9.65") << "the key press reaches the step of the frame whose sleep took it";
    D().ClearLog();
    D().RunFrames(1);
    EXPECT_EQ(g_seenAfterTheSleep, "held");
    EXPECT_EQ(D().Joined(), "") << "the press lasts one step";
    // A frame that does not sleep (pacing off) pumps nothing before its step: the key-up waits for the pump
    // after the frame and reaches the next step.
    Run_FrameSettings().pacingEnabled = false;
    Push(ET::KeyUp, 'A');
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(Run_FrameState().lastWait, 0);
    EXPECT_EQ(Frame(), "0:10.65");
    EXPECT_EQ(Frame(), "");
}

TEST_F(InputEventsTest, MouseButtonsOverAnInstanceAndEverywhere)
{
    using ET = platform::window::EventType;
    int32_t under = Object("obj_under", {{EVENT_MOUSE, 0}, {EVENT_MOUSE, 3}, {EVENT_MOUSE, 4}, {EVENT_MOUSE, 7}});
    int32_t global = Object("obj_global", {{EVENT_MOUSE, 12},
                                           {EVENT_MOUSE, 53},
                                           {EVENT_MOUSE, 50},
                                           {EVENT_MOUSE, 13},
                                           {EVENT_MOUSE, 56},
                                           {EVENT_MOUSE, 60},
                                           {EVENT_MOUSE, 61}});
    D().AddRoom("room", {{under, 100, 100}, {global, 400, 400}});
    ASSERT_TRUE(Start()) << D().Error();
    Push(ET::MouseMove, 0, 0, 110, 110);
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:6.3") << "no button: the instance under the pointer gets No Button";
    Push(ET::MouseDown, 0, 1, 110, 110);
    Push(ET::MouseDown, 0, 2, 110, 110);
    ProcessMessages();
    // Older tool version: the held pass comes before the pressed pass; two buttons pressed give event 12 twice.
    EXPECT_EQ(Frame(), "0:6.0 1:6.50 0:6.4 1:6.12 1:6.53 1:6.12");
    Push(ET::MouseUp, 0, 1, 110, 110);
    Push(ET::MouseUp, 0, 2, 110, 110);
    Push(ET::Wheel, 0, 0, 0, 0, -120);
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:6.3 0:6.7 1:6.13 1:6.56 1:6.13 1:6.61");
    Push(ET::MouseMove, 0, 0, 300, 300);
    Push(ET::MouseDown, 0, 1, 300, 300);
    ProcessMessages();
    EXPECT_EQ(Frame(), "1:6.50 1:6.12 1:6.53") << "away from the instance only the global events run";
}

TEST_F(InputEventsTest, NewerToolDataRunsThePressedPassBeforeTheHeldPass)
{
    using ET = platform::window::EventType;
    D().gen8.majorToolVersion = 2;
    int32_t under = Object("obj_under", {{EVENT_MOUSE, 0}, {EVENT_MOUSE, 4}});
    D().AddRoom("room", {{under, 100, 100}});
    ASSERT_TRUE(Start()) << D().Error();
    EXPECT_EQ(Frame(), "");
    Push(ET::MouseMove, 0, 0, 105, 105);
    Push(ET::MouseDown, 0, 1, 105, 105);
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:6.4 0:6.0");
}

TEST_F(InputEventsTest, EnterAndLeaveFollowThePointer)
{
    using ET = platform::window::EventType;
    int32_t hover = Object("obj_hover", {{EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}});
    D().AddRoom("room", {{hover, 100, 100}, {hover, 200, 200}});
    ASSERT_TRUE(Start()) << D().Error();
    CInstance* first = D().Instances(hover)[0];
    CInstance* second = D().Instances(hover)[1];
    Push(ET::MouseMove, 0, 0, 105, 105);
    ProcessMessages();
    // The first tested step: the instance under the pointer enters; the other one was never inside and
    // gets nothing.
    EXPECT_EQ(Frame(), "0:6.10");
    EXPECT_EQ(first->m_mouseState & 3, 1);
    EXPECT_EQ(second->m_mouseState & 3, 2);
    EXPECT_EQ(Frame(), "") << "staying inside gives nothing";
    Push(ET::MouseMove, 0, 0, 205, 205);
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:6.10 0:6.11") << "the second enters, the first leaves";
    EXPECT_EQ(D().Instances(hover)[1], second);
    EXPECT_EQ(first->m_mouseState & 3, 2);
    EXPECT_EQ(second->m_mouseState & 3, 1);
    Push(ET::MouseMove, 0, 0, 500, 500);
    ProcessMessages();
    EXPECT_EQ(Frame(), "0:6.11");
    EXPECT_EQ(Frame(), "");
}

TEST_F(InputEventsTest, MousePositionVariablesReadTheRoomPosition)
{
    using ET = platform::window::EventType;
    D().AddRoom("room", {});
    ASSERT_TRUE(Start()) << D().Error();
    Push(ET::MouseMove, 0, 0, 33, 44);
    ProcessMessages();
    Frame();
    const BuiltinVariableDef* x = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("mouse_x"));
    const BuiltinVariableDef* y = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("mouse_y"));
    ASSERT_TRUE(x != nullptr && y != nullptr);
    RValue vx = RValue_MakeUndefined(), vy = RValue_MakeUndefined();
    x->getter(nullptr, 0, &vx);
    y->getter(nullptr, 0, &vy);
    EXPECT_EQ(vx.real, 33);
    EXPECT_EQ(vy.real, 44);
}

} // namespace
