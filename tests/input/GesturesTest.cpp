// Touch gestures in a running game, on the fake clock: the tests hold and release button 1 of the mouse/touch
// devices in the frame copy of the input state (device 1 and up exist only as injected samples on this platform)
// and run the gesture step once per simulated step. Every gesture event logs "<object>:<event number>" and keeps
// a copy of the event map it was given.
#include "GameInputFixture.h"

#include <cmath>
#include <map>

#include "core/Timing.h"
#include "input/GestureSettings.h"
#include "input/InputState.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "room/InstanceOperations.h"
#include "room/InstanceVariables.h"
#include "runner/Gestures.h"

namespace {

using GestureMap = std::map<std::string, double>;

// Feeds finger samples to the gesture pass and compares the events it runs, step by step. Hold and
// Release write the samples, Step moves the clock and calls Gesture_Update, and each event comes
// back through LogGesture, which adds one log entry and one map copy. Step clears both lists
// first, so its result and Map(i) cover that step alone, in the same order. Settings, device
// samples and map copies outlive a test, so the fixture resets them before and after.
std::vector<GestureMap>& SeenMaps()
{
    static std::vector<GestureMap> maps;
    return maps;
}

// Runs as the routine of the gesture events. It copies the event map because the next gesture pass
// destroys the original.
void LogGesture(CInstance* self, CInstance*)
{
    FrameDriver::Current()->Log(std::to_string(self->m_objectIndex) + ":" + std::to_string(Current_Event_Number));
    GestureMap copy;
    if (CDS_Map* map = DsMap_Get(InstanceVariables_EventData()))
        map->ForEachEntry([&](const RValue* key, const RValue* value) {
            // Entries without a string key or a real value are left out, so the size checks in the
            // tests count only the copied kind.
            if (key->str != nullptr && RValue_Kind(value) == KIND_REAL) copy[key->str->m_text] = value->real;
        });
    // Pushed even when no map was found, which keeps copy i in line with the i-th logged event.
    SeenMaps().push_back(copy);
}

// With the default settings the drag time of 160 ms is ten steps, and the double-tap time of 100
// ms has passed after seven (112 ms). The loops of eight quiet steps rely on this.
constexpr int64_t kStep = 16000; // microseconds per simulated step

class GesturesTest : public GameInputFixture
{
protected:
    GesturesTest() { routine = LogGesture; }
    void SetUp() override
    {
        GameInputFixture::SetUp();
        ReleaseAll();
        Gesture_ResetSettings();
        SeenMaps().clear();
        // Set before the game starts; with version 1 no gesture event is ever produced.
        D().gen8.majorToolVersion = 2;
    }
    void TearDown() override
    {
        GameInputFixture::TearDown();
        ReleaseAll(); // io's start clears device 0 only
        Gesture_ResetSettings();
        SeenMaps().clear();
    }
    // An object type with the given gesture events (local numbers 0..12, global 64..76).
    int32_t Gestures(const std::string& name, const std::vector<int32_t>& numbers)
    {
        // A global event has the local number plus 64, so a tap is 0 for the touched instance and
        // 64 for every instance.
        std::vector<std::pair<int32_t, int32_t>> events;
        for (int32_t n : numbers)
            events.push_back({EVENT_GESTURE, n});
        return Object(name, events);
    }
    // Writes straight into the frame copy, so no window event or input update is needed. Index 0
    // is button 1.
    void Hold(int32_t device, int32_t x, int32_t y)
    {
        InputFrameCopy& f = IO_State().frame;
        f.mouseHeld[device][0] = 1;
        f.rawX[device] = x;
        f.rawY[device] = y;
    }
    // The position is left as it was, so the finger lifts where it was last held.
    void Release(int32_t device) { IO_State().frame.mouseHeld[device][0] = 0; }
    static void ReleaseAll()
    {
        for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d)
            IO_ClearMouseDevice(d);
    }
    // One step later: the gesture pass; returns the events it ran.
    std::string Step(int64_t micros = kStep)
    {
        D().ClearLog();
        SeenMaps().clear();
        // The clock moves before the pass, so the pass sees the whole step as elapsed time.
        D().Clock().Advance(micros);
        Gesture_Update();
        return D().Joined();
    }
    // at() throws when fewer events ran than expected, which fails the test instead of reading
    // past the end.
    const GestureMap& Map(size_t i) const { return SeenMaps().at(i); }
    // A started game with one type of the given gesture events and one instance of it at (x, y).
    void StartWith(const std::vector<int32_t>& numbers, int32_t x, int32_t y)
    {
        int32_t obj = Gestures("obj_touch", numbers);
        D().AddRoom("room", {{obj, x, y}});
        // An ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // the test as well.
        ASSERT_TRUE(Start()) << D().Error();
    }
    // A press at (x, y) held for one step, then moved to each point for a step.
    void PressAndMove(int32_t x, int32_t y, const std::vector<std::pair<int32_t, int32_t>>& moves)
    {
        // The results of these steps are dropped and the finger stays down; the caller releases it
        // and checks that step.
        Hold(0, x, y);
        Step();
        for (auto [mx, my] : moves) {
            Hold(0, mx, my);
            Step();
        }
    }
};

// Every local and global one-finger event.
const std::vector<int32_t> kOneFinger = {0, 1, 2, 3, 4, 5};

// In the logs 0 is a tap, 1 a double tap, 2 a drag start, 3 dragging, 4 a drag end and 5 a flick.
TEST_F(GesturesTest, QuickPressGivesATapAndAStillPressPastTheDragTimeADrag)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    Hold(0, 105, 106);
    EXPECT_EQ(Step(), "") << "the press starts an unknown recogniser";
    EXPECT_EQ(Step(), "") << "held within the drag time and distance";
    Release(0);
    EXPECT_EQ(Step(), "0:0");
    EXPECT_EQ(Map(0).at("tapcount"), 1);
    EXPECT_EQ(Map(0).at("touch"), 0);
    EXPECT_EQ(Map(0).at("rawposX"), 105);
    EXPECT_EQ(Map(0).at("rawposY"), 106);
    EXPECT_EQ(Map(0).at("posX"), 105);
    EXPECT_EQ(Map(0).at("guiposY"), 106);
    // The tap never tracked the finger itself: its previous position is (0, 0).
    EXPECT_EQ(Map(0).at("rawdiffX"), 105);
    EXPECT_EQ(Map(0).at("rawdiffY"), 106);
    EXPECT_EQ(Map(0).at("rawstartposX"), 105);
    EXPECT_EQ(Map(0).size(), 21u) << "20 keys and tapcount";
    // After a tap its recogniser stays alive, waiting for a second press. Eight steps are 128 ms,
    // longer than the 100 ms it waits, so the count then falls to 0.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Step(), "") << "the double-tap time passes";
    EXPECT_EQ(Gesture_RecogniserCount(), 0);

    Hold(0, 110, 110);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Step(100000), "") << "100 ms: still within the drag time";
    // 100 ms and 70 ms add up to 170 ms since the press was seen, just past the 160 ms limit.
    EXPECT_EQ(Step(70000), "0:2") << "held still past the drag time";
    EXPECT_EQ(Map(0).at("rawposX"), 110);
    for (const char* key : {"diffX", "diffY", "rawdiffX", "rawdiffY", "guidiffX", "guidiffY"})
        EXPECT_EQ(Map(0).at(key), 0) << key;
    EXPECT_EQ(Step(), "") << "a drag whose finger stays still posts no dragging";
    Release(0);
    EXPECT_EQ(Step(), "0:4");
    EXPECT_EQ(Map(0).at("isflick"), 0);
}

TEST_F(GesturesTest, MovingPastTheDragDistanceInOneStepStartsADragThatFollowsTheFinger)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    Hold(0, 102, 102);
    Step();
    // 9 pixels at 96 DPI is below 0.1 inch; the drag test measures one step's movement, not the distance.
    Hold(0, 111, 102);
    EXPECT_EQ(Step(), "");
    Hold(0, 119, 102);
    // The finger is now 17 pixels, about 0.18 inch, from the press. A test on the total distance
    // would have started the drag here, but this step moved only 8 pixels.
    EXPECT_EQ(Step(), "");
    // 10 / 96 is about 0.104 inch, the first single step above 0.1.
    Hold(0, 129, 102);
    EXPECT_EQ(Step(), "0:2") << "10 pixels in one step";
    EXPECT_EQ(Map(0).at("rawposX"), 102) << "the drag starts where the press began";
    EXPECT_EQ(Map(0).at("rawdiffX"), 0);
    Hold(0, 135, 104);
    EXPECT_EQ(Step(), "0:3") << "the instance is no longer under the finger but still receives the drag";
    EXPECT_EQ(Map(0).at("rawposX"), 135);
    // The difference is taken from the previous sample (135 - 129 = 6), while the start position
    // stays at the press.
    EXPECT_EQ(Map(0).at("rawdiffX"), 6);
    EXPECT_EQ(Map(0).at("rawdiffY"), 2);
    EXPECT_EQ(Map(0).at("rawstartposX"), 102);
    EXPECT_EQ(Step(), "") << "no movement";
    Release(0);
    EXPECT_EQ(Step(), "0:4") << "the last sample did not move: no flick";
    EXPECT_EQ(Map(0).at("isflick"), 0);
}

TEST_F(GesturesTest, AFastReleaseIsAFlickAfterTheDragEnd)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    Hold(0, 105, 105);
    Step();
    Hold(0, 125, 105);
    EXPECT_EQ(Step(), "0:2");
    Hold(0, 160, 105);
    EXPECT_EQ(Step(), "0:3");
    Release(0);
    // 35 pixels in 16 ms: about 23 inches per second.
    EXPECT_EQ(Step(), "0:4 0:5");
    EXPECT_EQ(Map(0).at("isflick"), 1);
    // Only the drag end carries the isflick key; the flick event that follows it does not.
    EXPECT_EQ(Map(1).count("isflick"), 0u);
    EXPECT_EQ(Map(1).at("rawposX"), 160);

    // Above the 23 inches per second of the same movement, so repeating it now ends as a plain
    // drag.
    Gesture_Settings().flickSpeed = 30.0f;
    PressAndMove(105, 105, {{125, 105}, {160, 105}});
    Release(0);
    EXPECT_EQ(Step(), "0:4") << "slower than the flick speed";
    EXPECT_EQ(Map(0).at("isflick"), 0);
}

TEST_F(GesturesTest, CountedTapsReportEveryTapAndOneDoubleTap)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    std::vector<std::string> seen;
    std::vector<double> counts;
    // A press and a release take two steps, 32 ms, so each new press falls well within the
    // double-tap time of the tap before.
    for (int tap = 0; tap < 3; ++tap) {
        Hold(0, 105, 105);
        seen.push_back(Step());
        Release(0);
        seen.push_back(Step());
        // The double tap has no tapcount key. Otherwise the second release would add two counts
        // and the list would have four entries.
        for (const GestureMap& m : SeenMaps())
            if (m.count("tapcount")) counts.push_back(m.at("tapcount"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"", "0:0", "", "0:0 0:1", "", "0:0"}))
        << "the double tap comes when the second press is released, after the tap it counts";
    EXPECT_EQ(counts, (std::vector<double>{1, 2, 3}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Step(), "");
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
}

TEST_F(GesturesTest, ASecondPressThatMovesAfterATapBecomesADragNotADoubleTap)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    Hold(0, 105, 105);
    Step();
    Release(0);
    EXPECT_EQ(Step(), "0:0");
    Hold(0, 106, 105);
    EXPECT_EQ(Step(), "") << "down again near the tap";
    // 12 pixels in one step is 0.125 inch, enough for a drag.
    Hold(0, 118, 105);
    EXPECT_EQ(Step(), "0:2") << "the press turns into a drag; the double tap it started gives up silently";
    // The start is the first tap's 105, not the 106 of the press that became the drag.
    EXPECT_EQ(Map(0).at("rawstartposX"), 105) << "from where the counted taps began";
    EXPECT_EQ(Step(), "") << "held still";
    Release(0);
    EXPECT_EQ(Step(), "0:4");
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
}

TEST_F(GesturesTest, UncountedTapsWaitForTheDoubleTapTime)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    // With counting off, a tap is held back until it is certain that no double tap follows.
    Gesture_Settings().tapCount = false;
    Hold(0, 105, 105);
    Step();
    Release(0);
    EXPECT_EQ(Step(), "") << "a single tap waits";
    EXPECT_EQ(Step(50000), "");
    // 50 ms and 60 ms make 110 ms since the release, past the 100 ms wait.
    EXPECT_EQ(Step(60000), "0:0") << "the double-tap time has passed";
    EXPECT_EQ(Map(0).at("tapcount"), 1);

    // A second press within the time and distance gives only the double tap.
    Hold(0, 105, 105);
    Step();
    Release(0);
    Step();
    // Three pixels across and one down from the first tap, well inside 0.1 inch.
    Hold(0, 108, 106);
    EXPECT_EQ(Step(), "");
    Release(0);
    EXPECT_EQ(Step(), "0:1");
    EXPECT_EQ(Map(0).at("rawposX"), 108);
    // The quiet steps show that the first tap was used up by the double tap and is not reported
    // late.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Step(), "");

    // A second press too far away reports the first tap at once.
    Hold(0, 105, 105);
    Step();
    Release(0);
    Step();
    // 45 pixels is about 0.47 inch, too far for a double tap, so the waiting tap is let go on the
    // press itself, without the rest of the wait.
    Hold(0, 150, 105);
    EXPECT_EQ(Step(), "0:0");
    EXPECT_EQ(Map(0).at("rawposX"), 105) << "the tap is reported where it was made";
}

TEST_F(GesturesTest, LocalEventsReachTheInstancesUnderTheTouchAndGlobalOnesEveryInstance)
{
    int32_t local = Gestures("obj_local", {0, 2, 3, 4});
    int32_t global = Gestures("obj_global", {64, 66});
    // The global listener stands far from both touches, so its events cannot come from a hit on
    // it.
    D().AddRoom("room", {{local, 100, 100}, {local, 300, 300}, {global, 500, 400}});
    ASSERT_TRUE(Start()) << D().Error();
    Hold(0, 105, 105);
    Step();
    Release(0);
    EXPECT_EQ(Step(), "0:0 1:64") << "only the instance under the touch gets the local tap";

    Hold(0, 305, 305);
    Step();
    Hold(0, 320, 305);
    EXPECT_EQ(Step(), "0:2 1:66");
    // An instance created under the finger after the drag collected its targets gets none of its events.
    CInstance* late = Instance_CreateAtDepth(local, 320.0f, 300.0f, 0.0f, nullptr);
    ASSERT_NE(late, nullptr);
    // Gives the new instance a current bounding box, so that it lies under the finger for a hit
    // test and is left out only because the targets were already collected.
    Compute_BoundingBox(late, true);
    Hold(0, 325, 306);
    // A second target would make this "0:3 0:3". The global object listens to 64 and 66 only, so
    // it is silent during the drag.
    EXPECT_EQ(Step(), "0:3");
    Release(0);
    EXPECT_EQ(Step(), "0:4");
}

TEST_F(GesturesTest, EventMapsLiveUntilTheNextStep)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    Hold(0, 105, 105);
    Step();
    Release(0);
    Step();
    ASSERT_EQ(SeenMaps().size(), 1u);
    int32_t live = 0;
    // Nothing in this test creates a map itself, so any live id in the probed range belongs to a
    // gesture event.
    for (int32_t i = 0; i < 64; ++i)
        if (DsMap_Get(i) != nullptr) ++live;
    EXPECT_EQ(live, 1) << "the tap's map exists after the dispatch";
    Step();
    live = 0;
    for (int32_t i = 0; i < 64; ++i)
        if (DsMap_Get(i) != nullptr) ++live;
    EXPECT_EQ(live, 0) << "and is destroyed at the start of the next gesture pass";
    // The event data id goes back to -1 along with the map, so later code does not hold the id of
    // a destroyed one.
    EXPECT_EQ(InstanceVariables_EventData(), -1);
}

TEST_F(GesturesTest, NothingRunsWithoutGestureEventsOrWithOlderGameData)
{
    int32_t obj = Object("obj_plain", {{EVENT_MOUSE, 4}});
    D().AddRoom("room", {{obj, 100, 100}});
    ASSERT_TRUE(Start()) << D().Error();
    Hold(0, 105, 105);
    Hold(1, 200, 200);
    Step();
    Step();
    // With no gesture event in the game not even the touch history is kept, although two fingers
    // were held for two steps.
    EXPECT_EQ(Gesture_TouchHistoryCount(), 0);
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
}

TEST_F(GesturesTest, OlderToolDataNeverProducesGestureEvents)
{
    // Replaces the 2 set by the fixture and has to come before StartWith, which starts the game.
    D().gen8.majorToolVersion = 1;
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    Hold(0, 105, 105);
    EXPECT_EQ(Step(), "");
    Release(0);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Gesture_TouchHistoryCount(), 0);
}

TEST_F(GesturesTest, ATinyDragTimeTurnsAnyHeldPressIntoADrag)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    // 0.1 microseconds truncates to 0. The press still needs its own step to create a recogniser,
    // so the drag comes one step later and not at once.
    Gesture_Settings().dragTime = Gesture_SecondsToMicros(1e-7);
    EXPECT_EQ(Gesture_Settings().dragTime, 0);
    Hold(0, 105, 105);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Step(), "0:2") << "the next update";
}

TEST_F(GesturesTest, TheGestureStepRunsInTheMouseEventPhaseOfTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kOneFinger, 100, 100));
    // Device 1 is not overwritten by the frame's input update, so it stands for a finger here.
    Hold(1, 105, 105);
    D().ClearLog();
    // Gesture_Update is not called by hand here: the frame has to do it. The log is cleared once,
    // so it covers both the press frame and the release frame.
    D().RunFrames(1);
    Release(1);
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "0:0");
    EXPECT_EQ(Map(0).at("touch"), 1);
}

// ---------------------------------------------------------------- two fingers

const std::vector<int32_t> kTwoFinger = {6, 7, 8, 9, 10, 11, 12};

// In the logs 6 is a pinch start, 7 pinch in, 8 pinch out, 9 a pinch end, 10 a rotation start, 11
// rotating and 12 a rotation end.
TEST_F(GesturesTest, FingersMovingApartPinchOutAndLiftingOneEndsThePinch)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kTwoFinger, 190, 190));
    Hold(0, 180, 200);
    Hold(1, 220, 200);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Step(), "") << "held still: no gesture";
    // Each finger moves 10 pixels, about 0.104 inch, just over the pinch distance, and the gap
    // grows from 40 to 60.
    Hold(0, 170, 200);
    Hold(1, 230, 200);
    EXPECT_EQ(Step(), "") << "the pinch is detected after the update pass";
    EXPECT_EQ(Step(), "0:6") << "...and starts in the next step (no movement since)";
    // The gap of 60 at the start event is the base for the absolute scale, so both scales begin at
    // 1.
    EXPECT_EQ(Map(0).at("relativescale"), 1);
    EXPECT_EQ(Map(0).at("absolutescale"), 1);
    EXPECT_EQ(Map(0).at("rawmidpointX"), 200);
    EXPECT_EQ(Map(0).at("rawposX1"), 170);
    EXPECT_EQ(Map(0).at("rawposX2"), 230);
    EXPECT_EQ(Map(0).at("touch1"), 0);
    EXPECT_EQ(Map(0).at("touch2"), 1);
    EXPECT_EQ(Map(0).size(), 23u);
    Hold(0, 160, 200);
    Hold(1, 240, 200);
    EXPECT_EQ(Step(), "0:8");
    EXPECT_NEAR(Map(0).at("relativescale"), 80.0 / 60.0, 1e-6);
    EXPECT_NEAR(Map(0).at("absolutescale"), 80.0 / 60.0, 1e-6);
    Hold(0, 150, 200);
    Hold(1, 250, 200);
    EXPECT_EQ(Step(), "0:8");
    // The relative scale compares with the step before (100 / 80 = 1.25), the absolute one with
    // the start (100 / 60, about 1.67).
    EXPECT_NEAR(Map(0).at("relativescale"), 100.0 / 80.0, 1e-6);
    EXPECT_NEAR(Map(0).at("absolutescale"), 100.0 / 60.0, 1e-6);
    // One finger is enough: the gap goes from 100 to 90, a relative scale of 0.9.
    Hold(0, 160, 200);
    EXPECT_EQ(Step(), "0:7") << "closer again: pinch in";
    EXPECT_LT(Map(0).at("relativescale"), 1.0);
    Release(1);
    EXPECT_EQ(Step(), "0:9") << "the released finger's history is flagged ended in this step";
    EXPECT_EQ(Map(0).at("relativescale"), 1);
    // The end event reports 1 for both scales, although the last gap of 90 was half as wide again
    // as at the start.
    EXPECT_EQ(Map(0).at("absolutescale"), 1);
    EXPECT_EQ(Step(), "");
}

TEST_F(GesturesTest, PinchDetectionFollowsTheLineBetweenTheFingers)
{
    // The global pinch start, 6 + 64 = 70, reaches the instance at (0, 0) wherever the fingers
    // are.
    int32_t obj = Gestures("obj_pinch", {GESTURE_PINCH_START + GESTURE_GLOBAL_OFFSET});
    D().AddRoom("room", {{obj, 0, 0}});
    ASSERT_TRUE(Start()) << D().Error();
    struct Case
    {
        const char* what;
        int32_t ax, ay, bx, by; // where the two fingers move to from (100, 200) and (200, 200)
        bool pinch;
    };
    // A 30 pixel move is about 0.31 inch and a 5 pixel move about 0.05, so only the last case
    // fails on distance. The sideways case fails on its angle to the line, the two-finger drag
    // because both fingers go the same way.
    const Case cases[] = {
        {"one finger still, the other away along the line", 100, 200, 230, 200, true},
        {"one finger still, the other towards it", 100, 200, 170, 200, true},
        {"one finger still, the other sideways", 100, 200, 200, 230, false},
        {"both the same way (a two-finger drag)", 130, 200, 230, 200, false},
        {"both apart", 80, 200, 220, 200, true},
        {"both below the pinch distance", 95, 200, 205, 200, false},
    };
    for (const Case& c : cases) {
        Hold(0, 100, 200);
        Hold(1, 200, 200);
        Step();
        Hold(0, c.ax, c.ay);
        Hold(1, c.bx, c.by);
        Step();
        // The third step is needed because a pinch found in one step posts its start event in the
        // next.
        EXPECT_EQ(Step(), c.pinch ? "0:70" : "") << c.what;
        Release(0);
        Release(1);
        // Ten steps are 160 ms, past the 100 ms wait of any tap, so the next case starts with no
        // history or recogniser left over.
        for (int i = 0; i < 10; ++i)
            Step(); // past the double-tap time of the fingers that did not move
        EXPECT_EQ(Gesture_TouchHistoryCount(), 0) << c.what;
        EXPECT_EQ(Gesture_RecogniserCount(), 0) << c.what;
    }
}

// Finger 1 at (300, 300) + r (sin a, cos a), finger 0 opposite it: the pair's angle is a.
class RotationTest : public GesturesTest
{
public:
    void Turn(float degrees, int32_t r = 50)
    {
        // Positions are whole pixels, and at radius 50 one pixel is about 1.1 degrees. Turn(2)
        // gives the offset (2, 50), which is really 2.3 degrees, so the tests below compare angles
        // with a tolerance.
        float a = degrees * 3.14159265f / 180.0f;
        int32_t dx = static_cast<int32_t>(std::lround(r * std::sin(a)));
        int32_t dy = static_cast<int32_t>(std::lround(r * std::cos(a)));
        Hold(0, 300 - dx, 300 - dy);
        Hold(1, 300 + dx, 300 + dy);
    }
};

TEST_F(RotationTest, TurningPastTheRotateAngleWithinTheRotateTimeStartsARotation)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kTwoFinger, 290, 290));
    Turn(0);
    Step();
    // Twelve steps are 192 ms, longer than the rotate time of 160 ms, so only still samples are in
    // the window when the turning begins.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Step(), "") << "two fingers held still";
    // 2 degrees a step: after 3 steps the turn within the last 160 ms is 6 degrees.
    std::string seen;
    float angle = 0;
    int steps = 0;
    // The step limit turns a rotation that never starts into a failed check rather than an endless
    // loop.
    while (seen.find("10") == std::string::npos && steps < 10) {
        angle += 2;
        Turn(angle);
        seen = Step();
        ++steps;
    }
    ASSERT_NE(seen.find("0:10"), std::string::npos) << seen;
    // The third turn brings the pair to about 5.7 degrees after rounding, over the limit of 5.
    EXPECT_EQ(steps, 4) << "detected after the third turning step, started in the next";
    EXPECT_EQ(Map(0).at("relativeangle"), 0);
    EXPECT_EQ(Map(0).at("absoluteangle"), 0);
    EXPECT_EQ(Map(0).at("rawpivotX"), 300);
    EXPECT_EQ(Map(0).count("relativescale"), 0u);
    Turn(angle + 3);
    EXPECT_EQ(Step(), "0:11");
    EXPECT_NEAR(Map(0).at("relativeangle"), 3.0, 0.6) << "only the turn after the start event";
    EXPECT_NEAR(Map(0).at("absoluteangle"), 3.0, 0.6);
    Turn(angle + 6);
    EXPECT_EQ(Step(), "0:11");
    EXPECT_NEAR(Map(0).at("absoluteangle"), 6.0, 0.6);
    EXPECT_EQ(Step(), "") << "no turn, no event";
    Release(0);
    EXPECT_EQ(Step(), "0:12");
    EXPECT_NEAR(Map(0).at("absoluteangle"), 6.0, 0.6);
    // The end event keeps the total turn and clears only the step's own, unlike the end of a
    // pinch, where both scales return to 1.
    EXPECT_EQ(Map(0).at("relativeangle"), 0);
}

TEST_F(RotationTest, SmallTurnsEitherWayAcrossZeroStartNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kTwoFinger, 290, 290));
    Turn(0);
    Step();
    for (int i = 0; i < 12; ++i)
        Step();
    // The pair's angle moves between about 2.3 and 357.7 degrees: each step is a 4.6 degree turn across zero.
    for (int i = 0; i < 12; ++i) {
        // Taken as a plain difference, 2.3 and 357.7 are 355 degrees apart and would start a
        // rotation at once. The short way round is 4.6, below the limit of 5.
        Turn(i % 2 == 0 ? 2.0f : -2.0f);
        EXPECT_EQ(Step(), "") << i;
    }
    EXPECT_EQ(Gesture_RecogniserCount(), 2) << "the two fingers' own presses only";
}

TEST_F(RotationTest, ARotationAcrossZeroReportsSmallSteps)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(kTwoFinger, 290, 290));
    float angle = -14;
    Turn(angle);
    Step();
    for (int i = 0; i < 12; ++i)
        Step();
    std::string seen;
    for (int steps = 0; steps < 10 && seen.find("0:10") == std::string::npos; ++steps) {
        angle += 3;
        Turn(angle);
        seen = Step();
    }
    ASSERT_NE(seen.find("0:10"), std::string::npos);
    ASSERT_LT(angle, 0.0f);
    // These two checks guard the test itself: a start too early or too late would leave the loop
    // below without a crossing of zero.
    ASSERT_GT(angle + 9, 0.0f) << "the next three steps cross zero";
    for (int k = 1; k <= 3; ++k) {
        Turn(angle + 3.0f * k);
        EXPECT_EQ(Step(), "0:11") << k;
        // Each turn is 3 degrees give or take the pixel rounding. A step that failed to wrap at
        // zero would be near 357 in size and fall outside the range.
        EXPECT_GT(Map(0).at("relativeangle"), 1.5) << k;
        EXPECT_LT(Map(0).at("relativeangle"), 4.5) << k;
    }
    EXPECT_GT(Map(0).at("absoluteangle"), 6.5);
    EXPECT_LT(Map(0).at("absoluteangle"), 10.0);
}

TEST_F(GesturesTest, AThirdFingerIsNotPairedWithOneAlreadyPinching)
{
    int32_t obj = Gestures("obj_pinch", kTwoFinger);
    // The type alone, without an instance, is enough for the gesture pass to work. No event can be
    // logged, so the recogniser counts are the evidence.
    D().AddRoom("room", {});
    ASSERT_TRUE(Start()) << D().Error();
    (void)obj;
    Hold(0, 100, 200);
    Hold(1, 200, 200);
    Step();
    // 40 pixels along the line while the other finger stays still, which counts as a pinch.
    Hold(1, 240, 200);
    Step();
    EXPECT_EQ(Step(), "") << "started (no instance under the centre, no global events)";
    EXPECT_EQ(Gesture_RecogniserCount(), 3) << "two one-finger recognisers and the pinch";
    Hold(2, 400, 200);
    Step();
    // A move along the line away from the still finger 0, which would make a second pinch if that
    // finger were free.
    Hold(2, 460, 200);
    Step();
    // The extra step gives a pinch found in the step before the chance to start.
    Step();
    EXPECT_EQ(Gesture_RecogniserCount(), 4) << "the third finger's own press only: no second pinch";
}

} // namespace
