// Fingers on a real SDL window (Xvfb of the suite's own): SDL finger events pushed into the window's queue come
// through the window procedure as mouse devices 1 and up, and two of them start, carry on and end the pinch and
// rotation gestures of a running game, with the positions and devices of the two fingers in the event maps.
#include "GameInputFixture.h"

#include <SDL.h>

#include <cmath>
#include <map>

#include "core/Timing.h"
#include "input/GestureSettings.h"
#include "input/InputState.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/window/Window.h"
#include "room/InstanceVariables.h"
#include "runner/Gestures.h"
#include "runner/MainWindow.h"
#include "support/XvfbDisplay.h"

namespace {

using GestureMap = std::map<std::string, double>;

std::vector<GestureMap>& TouchMaps()
{
    static std::vector<GestureMap> maps;
    return maps;
}

void LogTouchGesture(CInstance* self, CInstance*)
{
    FrameDriver::Current()->Log(std::to_string(self->m_objectIndex) + ":" + std::to_string(Current_Event_Number));
    GestureMap copy;
    if (CDS_Map* map = DsMap_Get(InstanceVariables_EventData()))
        map->ForEachEntry([&](const RValue* key, const RValue* value) {
            if (key->str != nullptr && RValue_Kind(value) == KIND_REAL) copy[key->str->m_text] = value->real;
        });
    TouchMaps().push_back(copy);
}

constexpr int32_t kWidth = 640, kHeight = 480; // the window's client size, the room's size
constexpr int64_t kStep = 16000;

class RealWindowTouchesTest : public GameInputFixture
{
protected:
    RealWindowTouchesTest() { routine = LogTouchGesture; }
    static void SetUpTestSuite()
    {
        s_display.Start(&s_skip, &s_error);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("SDL_VIDEODRIVER");
        s_display.Stop();
    }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
        GameInputFixture::SetUp();
        ReleaseAll();
        Gesture_ResetSettings();
        TouchMaps().clear();
        D().gen8.majorToolVersion = 2;
        D().gen8.windowWidth = kWidth;
        D().gen8.windowHeight = kHeight;
    }
    void TearDown() override
    {
        if (!s_skip.empty()) return;
        // The started game's own (headless) window comes back before the game ends.
        if (m_headless) Window_State().window = std::move(m_headless);
        GameInputFixture::TearDown();
        ReleaseAll(); // io's start clears device 0 only
        Gesture_ResetSettings();
        TouchMaps().clear();
    }

    // Starts the game with instances of one type of the two-finger events under (200, 200) and (300, 300), then
    // gives it a real window in place of the headless one, so its events come from SDL's queue.
    void StartOnARealWindow()
    {
        int32_t obj = Object("obj_touch", {{EVENT_GESTURE, 6},
                                           {EVENT_GESTURE, 7},
                                           {EVENT_GESTURE, 8},
                                           {EVENT_GESTURE, 9},
                                           {EVENT_GESTURE, 10},
                                           {EVENT_GESTURE, 11},
                                           {EVENT_GESTURE, 12}});
        D().AddRoom("room", {{obj, 190, 190}, {obj, 290, 290}});
        ASSERT_TRUE(Start()) << D().Error();
        platform::window::WindowDesc desc;
        desc.title = "tavrine touches " + std::to_string(getpid());
        desc.width = kWidth;
        desc.height = kHeight;
        std::string error;
        std::unique_ptr<platform::window::Window> real = platform::window::CreateSdlWindow(desc, &error);
        ASSERT_NE(real, nullptr) << error;
        m_windowId = SDL_GetWindowID(static_cast<SDL_Window*>(real->NativeHandle()));
        m_headless = std::move(Window_State().window);
        Window_State().window = std::move(real);
        IO_ReleaseTouches();
    }

    static void ReleaseAll()
    {
        for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d)
            IO_ClearMouseDevice(d);
    }

    void Finger(uint32_t type, int64_t finger, int32_t x, int32_t y)
    {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 3;
        e.tfinger.fingerId = finger;
        e.tfinger.x = static_cast<float>(x) / kWidth;
        e.tfinger.y = static_cast<float>(y) / kHeight;
        e.tfinger.pressure = 1.0f;
        e.tfinger.windowID = m_windowId;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void Down(int64_t finger, int32_t x, int32_t y) { Finger(SDL_FINGERDOWN, finger, x, y); }
    void Move(int64_t finger, int32_t x, int32_t y) { Finger(SDL_FINGERMOTION, finger, x, y); }
    void Up(int64_t finger, int32_t x, int32_t y) { Finger(SDL_FINGERUP, finger, x, y); }

    // One step: the window's queue through the window procedure, the input update, and the gesture pass a step
    // later on the game's clock. Returns the gesture events it ran.
    std::string Step()
    {
        D().ClearLog();
        TouchMaps().clear();
        Window_ProcessMessages();
        IO_Update();
        D().Clock().Advance(kStep);
        Gesture_Update();
        return D().Joined();
    }
    const GestureMap& Map(size_t i) const { return TouchMaps().at(i); }

    // Fingers 21 and 22 on either side of (300, 300), the line between them at about `degrees` from the vertical;
    // returns the angle of the line between the whole pixels they are put on.
    double Turn(double degrees)
    {
        const double a = degrees * 3.141592653589793 / 180.0;
        const int32_t dx = static_cast<int32_t>(std::lround(100 * std::sin(a)));
        const int32_t dy = static_cast<int32_t>(std::lround(100 * std::cos(a)));
        Move(21, 300 - dx, 300 - dy);
        Move(22, 300 + dx, 300 + dy);
        return std::atan2(dx, dy) * 180.0 / 3.141592653589793;
    }

    uint32_t m_windowId = 0;
    std::unique_ptr<platform::window::Window> m_headless;
    static inline XvfbDisplay s_display;
    static inline std::string s_skip;
    static inline std::string s_error;
};

TEST_F(RealWindowTouchesTest, TwoFingersAreDevicesOneAndTwoAndPinch)
{
    ASSERT_NO_FATAL_FAILURE(StartOnARealWindow());
    Down(11, 180, 200);
    Down(12, 220, 200);
    // SDL's copy of the first finger as the mouse is left out: the finger is a touch only.
    SDL_Event copy{};
    copy.type = SDL_MOUSEBUTTONDOWN;
    copy.button.which = SDL_TOUCH_MOUSEID;
    copy.button.button = SDL_BUTTON_LEFT;
    copy.button.state = SDL_PRESSED;
    copy.button.x = 180;
    copy.button.y = 200;
    copy.button.windowID = m_windowId;
    ASSERT_EQ(SDL_PushEvent(&copy), 1);
    EXPECT_EQ(Step(), "");
    EXPECT_TRUE(IO_MouseButtonDown(1, 1));
    EXPECT_TRUE(IO_MouseButtonPressed(1, 1));
    EXPECT_TRUE(IO_MouseButtonDown(1, 2));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0)) << "the mouse is not touched";
    EXPECT_EQ(IO_GetDeviceRawX(1), 180);
    EXPECT_EQ(IO_GetDeviceRawX(2), 220);
    EXPECT_EQ(IO_GetDeviceRawY(2), 200);
    EXPECT_EQ(Step(), "") << "held still: no gesture";

    Move(11, 170, 200);
    Move(12, 230, 200);
    EXPECT_EQ(Step(), "") << "the pinch is detected after the update pass";
    ASSERT_EQ(Step(), "0:6") << "...and starts in the next step";
    EXPECT_EQ(Map(0).at("touch1"), 1);
    EXPECT_EQ(Map(0).at("touch2"), 2);
    EXPECT_EQ(Map(0).at("rawposX1"), 170);
    EXPECT_EQ(Map(0).at("rawposX2"), 230);
    EXPECT_EQ(Map(0).at("rawposY1"), 200);
    EXPECT_EQ(Map(0).at("rawmidpointX"), 200);
    EXPECT_EQ(Map(0).at("rawmidpointY"), 200);
    EXPECT_EQ(Map(0).at("relativescale"), 1);
    EXPECT_EQ(Map(0).at("absolutescale"), 1);
    EXPECT_EQ(Map(0).size(), 23u);

    Move(11, 160, 200);
    Move(12, 240, 200);
    ASSERT_EQ(Step(), "0:8") << "apart: pinch out";
    EXPECT_NEAR(Map(0).at("relativescale"), 80.0 / 60.0, 1e-6);
    EXPECT_NEAR(Map(0).at("absolutescale"), 80.0 / 60.0, 1e-6);
    Move(12, 220, 200);
    ASSERT_EQ(Step(), "0:7") << "closer: pinch in";
    EXPECT_NEAR(Map(0).at("relativescale"), 60.0 / 80.0, 1e-6);
    EXPECT_NEAR(Map(0).at("absolutescale"), 1.0, 1e-6);

    Up(12, 220, 200);
    ASSERT_EQ(Step(), "0:9") << "one finger lifted: the pinch ends";
    EXPECT_EQ(Map(0).at("relativescale"), 1);
    EXPECT_EQ(Map(0).at("absolutescale"), 1);
    EXPECT_TRUE(IO_MouseButtonReleased(1, 2));
    EXPECT_FALSE(IO_MouseButtonDown(1, 2));
    Up(11, 160, 200);
    EXPECT_EQ(Step(), "");
}

TEST_F(RealWindowTouchesTest, TwoFingersTurningStartCarryOnAndEndARotation)
{
    ASSERT_NO_FATAL_FAILURE(StartOnARealWindow());
    Down(21, 300, 200);
    Down(22, 300, 400);
    Step();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Step(), "") << "two fingers held still";
    // 2 degrees a step: past the 5 degrees of the rotate angle within its 0.16 s.
    std::string seen;
    double angle = 0, atStart = 0;
    for (int steps = 0; seen.find("0:10") == std::string::npos && steps < 10; ++steps) {
        angle += 2;
        atStart = Turn(angle);
        seen = Step();
    }
    ASSERT_EQ(seen, "0:10") << "the rotation starts, and nothing else";
    const GestureMap& start = Map(0);
    EXPECT_EQ(start.at("touch1"), 1);
    EXPECT_EQ(start.at("touch2"), 2);
    EXPECT_EQ(start.at("relativeangle"), 0);
    EXPECT_EQ(start.at("absoluteangle"), 0);
    EXPECT_EQ(start.at("rawpivotX"), 300);
    EXPECT_EQ(start.at("rawpivotY"), 300);
    EXPECT_EQ(start.size(), 23u);

    const double first = Turn(angle + 4);
    ASSERT_EQ(Step(), "0:11");
    EXPECT_NEAR(Map(0).at("relativeangle"), first - atStart, 0.01) << "only the turn after the start event";
    EXPECT_NEAR(Map(0).at("absoluteangle"), first - atStart, 0.01);
    const double second = Turn(angle + 8);
    ASSERT_EQ(Step(), "0:11");
    EXPECT_NEAR(Map(0).at("relativeangle"), second - first, 0.01);
    EXPECT_NEAR(Map(0).at("absoluteangle"), second - atStart, 0.01);

    Up(21, 300, 200);
    ASSERT_EQ(Step(), "0:12");
    EXPECT_EQ(Map(0).at("relativeangle"), 0);
    EXPECT_NEAR(Map(0).at("absoluteangle"), second - atStart, 0.01);
    Up(22, 300, 400);
    Step();
}

} // namespace
