// The gesture step, touch histories, the one-finger recognisers (unknown press, tap, double tap, drag), their
// event maps, target collection and the dispatch of the posted events.
#include "runner/Gestures.h"

#include <cmath>

#include "core/CInstance.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "extension/OsBackEnd.h"
#include "input/GestureSettings.h"
#include "input/InputState.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "render/WindowMapping.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/FrameDrawing.h"
#include "room/InstanceVariables.h"
#include "room/ObjectTypes.h"
#include "runner/GestureRecognisers.h"

namespace {

// One posted event waiting for dispatch. It holds its own copy of the recogniser's target ids, so
// later changes to that recogniser's list do not reach it. The map belongs to the posted list,
// which destroys it when it is cleared; -1 means no map.
struct GestureEventRecord
{
    int32_t event = -1;
    int32_t map = -1;
    std::vector<int32_t> targets;
};

std::list<TouchHistory> g_touchHistories;
// A list rather than a vector, because recognisers append others while the list is being walked:
// iterators and element pointers survive push_back.
std::list<std::unique_ptr<CGesture>> g_recognisers;
std::vector<GestureEventRecord> g_postedGestures;
// Both id counters run on across Gesture_Shutdown, so an id is not handed out again after a
// restart.
int32_t g_nextRecogniserId = 0;
int32_t g_nextTouchId = 0;
// Object types with a gesture event, summed over the local and global numbers; -1 until counted.
int32_t g_gestureTypeCount = -1;
float g_gestureDpiX = 96.0f;
float g_gestureDpiY = 96.0f;

// Falls back to 96 for zero, negative, infinite or NaN readings, since every inch conversion
// divides by the result.
float UsableDpi(float dpi)
{
    return std::isfinite(dpi) && dpi > 0.0f ? dpi : 96.0f;
}

// A type with several gesture events is counted once for each. The caller only tests the sum for
// zero, so the double counting does no harm.
int32_t CountGestureTypes()
{
    int32_t count = 0;
    for (int32_t n = 0; n < GESTURE_EVENT_COUNT; ++n) {
        count += static_cast<int32_t>(EventList_Get(EVENT_GESTURE, n).size());
        count += static_cast<int32_t>(EventList_Get(EVENT_GESTURE, n + GESTURE_GLOBAL_OFFSET).size());
    }
    return count;
}

// The maps outlive the dispatch: they are destroyed here at the start of the next working step or
// at shutdown, not right after their event has run.
void ClearPostedGestures()
{
    for (const GestureEventRecord& record : g_postedGestures)
        if (record.map != -1) DS_DestroyMap(record.map);
    g_postedGestures.clear();
}

// ---------------------------------------------------------------- one-finger recognisers

class CSingleFingerGesture : public CGesture
{
public:
    bool UsesDevice(int32_t d) const override { return d == device; }
    // One-finger recognisers are bound to a device, not to a touch id, so they claim no touch.
    bool UsesTouch(int32_t) const override { return false; }
    int32_t GetFingerCount() const override { return 1; }

    // Follows the finger while it is held: the previous and current positions, the movement and speed of the
    // last sample, and the view under the touch when first seen.
    void TrackTouch(int64_t now)
    {
        // On release everything below is left as it was. The recognisers rely on this: the
        // position of a tap and the movement behind a flick are those of the last held sample.
        if (!Gesture_DeviceHeld(device)) return;
        previousX = currentX;
        previousY = currentY;
        Gesture_DevicePosition(device, &currentX, &currentY);
        deltaX = currentX - previousX;
        deltaY = currentY - previousY;
        // lastUpdate still holds the time of the previous step here, because Gesture_Update sets
        // it after Update returns. It equals now for a recogniser appended in this same pass, and
        // the speed then keeps its old value.
        if (now - lastUpdate > 0)
            speed = Gesture_InchDistance(static_cast<float>(deltaX), static_cast<float>(deltaY)) /
                    (static_cast<float>(now - lastUpdate) / 1000000.0f);
        // Looked up only until a view is found. After that the touch stays with that view even
        // when the finger moves over another one.
        if (view == -1) view = Window_GetViewAtPoint(static_cast<float>(currentX), static_cast<float>(currentY));
    }

    // Describes three points, the position, the previous position and the start, each as raw
    // window, room and GUI coordinates. The room points go through the same stored view where it
    // maps, so their differences are taken in one space. The caller passes the new map on to Post,
    // which hands it to the posted list.
    int32_t BuildEventMap(int32_t x, int32_t y, int32_t px, int32_t py) const
    {
        int32_t rx = 0, ry = 0, rpx = 0, rpy = 0, rsx = 0, rsy = 0;
        Gesture_RoomPosition(view, x, y, &rx, &ry);
        Gesture_RoomPosition(view, px, py, &rpx, &rpy);
        Gesture_RoomPosition(view, startX, startY, &rsx, &rsy);
        float gx = 0, gy = 0, gpx = 0, gpy = 0, gsx = 0, gsy = 0;
        Gesture_GuiPosition(static_cast<float>(x), static_cast<float>(y), &gx, &gy);
        Gesture_GuiPosition(static_cast<float>(px), static_cast<float>(py), &gpx, &gpy);
        Gesture_GuiPosition(static_cast<float>(startX), static_cast<float>(startY), &gsx, &gsy);
        auto d = [](auto v) { return static_cast<double>(v); };
        // The 20 counts the name, number, null triples that follow, so adding or removing a key
        // means changing it too. "touch" carries the device number, not the id of a touch history.
        return DsMap_CreateWithPairs(20, "gesture", d(id), nullptr, "touch", d(device), nullptr, "posX", d(rx),
                                     nullptr, "posY", d(ry), nullptr, "rawposX", d(x), nullptr, "rawposY", d(y),
                                     nullptr, "guiposX", d(gx), nullptr, "guiposY", d(gy), nullptr, "diffX",
                                     d(rx - rpx), nullptr, "diffY", d(ry - rpy), nullptr, "rawdiffX", d(x - px),
                                     nullptr, "rawdiffY", d(y - py), nullptr, "guidiffX", d(gx - gpx), nullptr,
                                     "guidiffY", d(gy - gpy), nullptr, "rawstartposX", d(startX), nullptr,
                                     "rawstartposY", d(startY), nullptr, "guistartposX", d(gsx), nullptr,
                                     "guistartposY", d(gsy), nullptr, "viewstartposX", d(rsx), nullptr,
                                     "viewstartposY", d(rsy), nullptr);
    }

    // A press becomes a drag when held past the drag time or moved further than the drag distance in its last
    // sample.
    bool DragTest(int64_t now) const
    {
        // The distance covers only the movement since the previous update, not the way from the
        // start, so a slow finger becomes a drag through the time limit alone. With a drag
        // distance of 0.1 inch at 96 DPI, a jump of 10 pixels (0.104 inch) passes and one of 9
        // (0.094) does not.
        const GestureSettings& s = Gesture_Settings();
        return now - startTime > s.dragTime ||
               Gesture_InchDistance(static_cast<float>(deltaX), static_cast<float>(deltaY)) > s.dragDistance;
    }
    // Defined after CGestureDrag, because appending a drag needs the complete type.
    void StartDrag(int64_t now) const;
    // Collects the targets of event 0 at (x, y) and posts a tap with its count.
    void PostTap(int32_t x, int32_t y, int32_t px, int32_t py, int32_t count)
    {
        // An empty result does not stop the tap from being posted: the global event runs whatever
        // the targets are.
        Gesture_CollectTargets(GESTURE_TAP, static_cast<float>(x), static_cast<float>(y), targets, false);
        int32_t map = BuildEventMap(x, y, px, py);
        DsMap_TryAddReal(map, "tapcount", static_cast<double>(count));
        Post(GESTURE_TAP, map);
    }

    int32_t device = 0;
    int32_t view = -1;
    int32_t currentX = 0, currentY = 0;
    int32_t previousX = 0, previousY = 0;
    int32_t startX = 0, startY = 0;
    int32_t deltaX = 0, deltaY = 0;
    float speed = 0.0f;
    // Running number of the tap in a series, used only when taps are counted.
    int32_t tapCount = 0;
};

// A new one-finger recogniser, started now on the device at the given current and start positions.
template <typename T>
T* AppendSingleFinger(int32_t device, int64_t now, int32_t currentX, int32_t currentY, int32_t startX, int32_t startY)
{
    // Start time and last update are both now, so the recogniser's first update within the same
    // pass sees no elapsed time and cannot pass a time limit by age. The returned pointer does not
    // own the recogniser; it is valid until the list erases it.
    auto recogniser = std::make_unique<T>();
    recogniser->device = device;
    recogniser->state = GESTURE_STATE_STARTED;
    recogniser->startTime = now;
    recogniser->lastUpdate = now;
    recogniser->currentX = currentX;
    recogniser->currentY = currentY;
    recogniser->startX = startX;
    recogniser->startY = startY;
    return static_cast<T*>(Gesture_Append(std::move(recogniser)));
}

// Posts a drag start on its first update, a dragging event for each step with movement, and on
// release a drag end, followed by a flick if the finger was fast enough. State 1 means the start
// has been posted.
class CGestureDrag final : public CSingleFingerGesture
{
public:
    CGestureDrag() { kind = GESTURE_KIND_DRAG; }

    void Update(int64_t now) override
    {
        TrackTouch(now);
        if (state == GESTURE_STATE_STARTED) {
            float sx = static_cast<float>(startX), sy = static_cast<float>(startY);
            // Targets are chosen once, at the start point, for all four drag events. Instances
            // picked up there keep receiving the drag after the finger has left them. The list may
            // hold instances that lack some of these events; the dispatch checks each one's type.
            Gesture_CollectTargets(GESTURE_DRAG_START, sx, sy, targets, false);
            for (int32_t event : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
                Gesture_CollectTargets(event, sx, sy, targets, true);
            // Position and previous position are both the start, so all differences in this map
            // are zero.
            Post(GESTURE_DRAG_START, BuildEventMap(startX, startY, startX, startY));
            state = 1;
            return;
        }
        if (Gesture_DeviceHeld(device)) {
            // A finger that is held still posts nothing.
            if (currentX == previousX && currentY == previousY) return;
            Post(GESTURE_DRAGGING, BuildEventMap(currentX, currentY, previousX, previousY));
            return;
        }
        // Released: the speed of the last sample over the time since the last update decides the flick.
        double dt = static_cast<double>(now - lastUpdate) / 1000000.0;
        double vx = 0.0, vy = 0.0;
        if (dt != 0.0) {
            // Pixels per second, cut to whole numbers. For example, 10 pixels over 0.02 seconds
            // give 500, which is about 5.2 inches per second at 96 DPI. With no elapsed time both
            // parts stay zero instead of dividing by zero.
            vx = std::trunc(static_cast<double>(currentX - previousX) / dt);
            vy = std::trunc(static_cast<double>(currentY - previousY) / dt);
        }
        bool flick = Gesture_InchDistance(static_cast<float>(vx), static_cast<float>(vy)) >
                     Gesture_Settings().flickSpeed;
        int32_t map = BuildEventMap(currentX, currentY, previousX, previousY);
        DsMap_TryAddReal(map, "isflick", flick ? 1.0 : 0.0);
        Post(GESTURE_DRAG_END, map);
        if (flick) {
            // Adds the instances under the release point to those of the drag. The drag end is
            // already posted with its own copy of the targets, so it does not reach the added
            // ones.
            Gesture_CollectTargets(GESTURE_FLICK, static_cast<float>(currentX), static_cast<float>(currentY), targets,
                                   true);
            Post(GESTURE_FLICK, BuildEventMap(currentX, currentY, previousX, previousY));
        }
        Finish();
    }
};

void CSingleFingerGesture::StartDrag(int64_t now) const
{
    AppendSingleFinger<CGestureDrag>(device, now, startX, startY, startX, startY);
}

// Watches the second press of a pair. Releasing it in time posts the double tap; holding or moving
// it past the drag limits gives the double tap up.
class CGestureDoubleTap final : public CSingleFingerGesture
{
public:
    CGestureDoubleTap() { kind = GESTURE_KIND_DOUBLE_TAP; }

    void Update(int64_t now) override
    {
        TrackTouch(now);
        if (Gesture_DeviceHeld(device)) {
            if (!DragTest(now)) return;
            // When taps are counted, the tap recogniser is still alive in its state 2 and starts
            // the drag itself, so doing it here as well would give two drags for one press.
            if (!Gesture_Settings().tapCount) {
                // Without counting the first tap was not reported yet: it is, and the press becomes a drag.
                StartDrag(now);
                PostTap(startX, startY, previousX, previousY, 1);
            }
            Finish();
            return;
        }
        // The device is up, so the current position is where the finger was last seen held.
        Gesture_CollectTargets(GESTURE_DOUBLE_TAP, static_cast<float>(currentX), static_cast<float>(currentY),
                               targets, false);
        Post(GESTURE_DOUBLE_TAP, BuildEventMap(currentX, currentY, previousX, previousY));
        Finish();
    }
};

// Takes over when a short press is released and decides between single, repeated and double taps.
// While it waits it still claims the device, which keeps Gesture_Update from starting an unknown
// press for the second touch.
class CGestureTap final : public CSingleFingerGesture
{
public:
    CGestureTap() { kind = GESTURE_KIND_TAP; }

    void Update(int64_t now) override
    {
        TrackTouch(now);
        if (Gesture_Settings().tapCount)
            UpdateCounting(now);
        else
            UpdateSingle(now);
    }

private:
    // Measured from where the first press began. The start does not move with later taps, so a
    // series cannot wander across the screen.
    bool NearStart() const
    {
        return Gesture_InchDistance(static_cast<float>(currentX - startX), static_cast<float>(currentY - startY)) <
               Gesture_Settings().doubleTapDistance;
    }
    void AppendDoubleTap(int64_t now) const
    {
        AppendSingleFinger<CGestureDoubleTap>(device, now, currentX, currentY, currentX, currentY);
    }

    // Every tap is reported at once with a running count; a quick second tap also starts a double tap.
    void UpdateCounting(int64_t now)
    {
        const GestureSettings& s = Gesture_Settings();
        bool held = Gesture_DeviceHeld(device);
        // State 0 reports the first tap, state 1 waits with the finger up, state 2 follows the
        // next press. Three quick taps post tap counts 1, 2 and 3 and a single double tap.
        switch (state) {
        case GESTURE_STATE_STARTED:
            tapCount = 1;
            PostTap(currentX, currentY, previousX, previousY, tapCount);
            startTime = now;
            state = 1;
            break;
        case 1: // waiting for the next tap
            // The window is measured from the latest reported tap, so each further tap extends the
            // series.
            if (now - startTime > s.doubleTapTime) {
                Finish();
            } else if (held) {
                if (!NearStart()) {
                    // Once this recogniser is erased the device is unclaimed, so Gesture_Update
                    // starts an unknown press for the distant touch in the same step.
                    Finish();
                    break;
                }
                // The drag test waits for the next update, because the movement measured in this
                // one is the jump from the previous tap to the new press.
                state = 2;
                // From here the start time measures how long the new press is held, as DragTest
                // expects.
                startTime = now;
                // Only the second press of a series starts a double tap. The new recogniser sits
                // later in the list, so on release the tap with count 2 is posted before the
                // double tap.
                if (tapCount == 1) AppendDoubleTap(now);
            }
            break;
        case 2: // down again
            if (held) {
                if (DragTest(now)) {
                    StartDrag(now);
                    Finish();
                }
                break;
            }
            ++tapCount;
            PostTap(currentX, currentY, previousX, previousY, tapCount);
            // Restarts the waiting time for another tap from this release.
            startTime = now;
            state = 1;
            break;
        default: break;
        }
    }

    // A single tap is reported once the double-tap time has passed without a second press nearby.
    void UpdateSingle(int64_t now)
    {
        // The start time is the step in which the press was released, so the wait runs from the
        // release and not from the press.
        if (now - startTime > Gesture_Settings().doubleTapTime) {
            PostTap(currentX, currentY, previousX, previousY, 1);
            Finish();
            return;
        }
        if (!Gesture_DeviceHeld(device)) return;
        // The first tap is not posted on this path. The double tap replaces it, or reports it
        // itself if the second press turns into a drag.
        if (NearStart())
            AppendDoubleTap(now);
        else
            // The tap that waited is reported where it was made, not where the new press landed (which starts a
            // gesture of its own).
            PostTap(startX, startY, previousX, previousY, 1);
        Finish();
    }
};

// A new press: becomes a drag or, once released, a tap. Posts nothing itself.
class CGestureUnknown final : public CSingleFingerGesture
{
public:
    CGestureUnknown() { kind = GESTURE_KIND_UNKNOWN; }

    void Update(int64_t now) override
    {
        TrackTouch(now);
        if (Gesture_DeviceHeld(device)) {
            if (DragTest(now)) {
                StartDrag(now);
                Finish();
            }
            return;
        }
        // The tap gets the last held position as its current one and the original press as its
        // start, from which NearStart measures.
        CGestureTap* tap = AppendSingleFinger<CGestureTap>(device, now, currentX, currentY, startX, startY);
        tap->tapCount = 0;
        Finish();
    }
};

// ---------------------------------------------------------------- the step

void TrackTouches(int64_t now)
{
    // Ended histories go first, so a device pressed again in the step after its release gets a
    // fresh history with a new touch id from the second loop.
    for (auto it = g_touchHistories.begin(); it != g_touchHistories.end();) {
        TouchHistory& h = *it;
        if (h.ended) {
            it = g_touchHistories.erase(it);
            continue;
        }
        if (Gesture_DeviceHeld(h.device)) {
            int32_t x = 0, y = 0;
            Gesture_DevicePosition(h.device, &x, &y);
            h.AddSample(now, x, y);
        } else {
            // No sample is added on release, so the newest one remains the last position seen
            // while held.
            h.ended = true;
            h.endTime = now;
        }
        ++it;
    }
    for (int32_t device = 0; device < IO_MOUSE_DEVICES; ++device) {
        if (!Gesture_DeviceHeld(device)) continue;
        bool tracked = false;
        for (const TouchHistory& h : g_touchHistories)
            tracked = tracked || h.device == device;
        if (tracked) continue;
        TouchHistory& h = g_touchHistories.emplace_back();
        h.device = device;
        h.touchId = g_nextTouchId++;
        int32_t x = 0, y = 0;
        Gesture_DevicePosition(device, &x, &y);
        h.AddSample(now, x, y);
        // Kept as a separate copy because the ring overwrites its oldest samples during a long
        // touch.
        h.first = *h.Last();
    }
}

void DispatchGestureEvents()
{
    // Index walk: the list does not change while events run, but a reference into it is not kept across them.
    for (size_t r = 0; r < g_postedGestures.size(); ++r) {
        const int32_t event = g_postedGestures[r].event;
        // The map stays current for both the target events and the global event below, and is
        // withdrawn afterwards.
        InstanceVariables_SetEventData(g_postedGestures[r].map);
        int64_t pass = EventPass_Begin();
        for (size_t t = 0; t < g_postedGestures[r].targets.size(); ++t) {
            // Targets are ids, so an instance that can no longer be found, for instance because an
            // earlier event removed it, is passed over.
            CInstance* instance = CInstance_FindById(g_postedGestures[r].targets[t]);
            if (instance == nullptr || EventPass_Skips(instance, pass)) continue;
            CObjectDef* type = Object_FindByIndex(instance->m_objectIndex);
            // The target list can be wider than the event: a drag's list also holds instances that
            // handle only its end, and those must not get a dragging event.
            if (type != nullptr && type->HasEvent(EVENT_GESTURE, event))
                PerformEventSafe(instance, instance, EVENT_GESTURE, event);
        }
        const int32_t global = event + GESTURE_GLOBAL_OFFSET;
        // Global listeners run after the targets and without any position test, even when no
        // instance was hit.
        EventPass_ForEachListed(EVENT_GESTURE, global, pass, [global](CInstance* instance) {
            PerformEventSafe(instance, instance, EVENT_GESTURE, global);
        });
        InstanceVariables_SetEventData(-1);
    }
}

} // namespace

// ---------------------------------------------------------------- touch histories

void TouchHistory::AddSample(int64_t now, int32_t x, int32_t y)
{
    TouchSample& s = samples[writeIndex];
    s.time = now;
    s.rawX = x;
    s.rawY = y;
    s.inchX = static_cast<float>(x) / Gesture_DpiX();
    s.inchY = static_cast<float>(y) / Gesture_DpiY();
    // The slot may hold a sample from an earlier round of the ring. The first sample, and one with
    // the same time as its predecessor, keep this zero.
    s.velocityX = s.velocityY = 0.0f;
    writeIndex = (writeIndex + 1) % TOUCH_RING_SIZE;
    // One slot stays unused so that a full ring differs from an empty one. After the 64th sample
    // writeIndex wraps from 63 to 0 and meets oldestIndex 0, which moves to 1 and leaves 63
    // samples.
    if (writeIndex == oldestIndex) oldestIndex = (oldestIndex + 1) % TOUCH_RING_SIZE;
    const TouchSample* before = Before(&s);
    if (before != nullptr && now != before->time) {
        float dt = static_cast<float>(now - before->time) / 1000000.0f;
        s.velocityX = (s.inchX - before->inchX) / dt;
        s.velocityY = (s.inchY - before->inchY) / dt;
    }
}

const TouchSample* TouchHistory::Last() const
{
    if (writeIndex == oldestIndex) return nullptr;
    // Adding the size before taking the remainder keeps the index from going negative: a
    // writeIndex of 0 gives slot 63.
    return &samples[(writeIndex + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE];
}

const TouchSample* TouchHistory::Before(const TouchSample* s) const
{
    // The pointer must point into this history's own array, or the subtraction has no meaning.
    // Starting at Last() and calling this until it returns null visits the samples from newest to
    // oldest.
    int32_t index = static_cast<int32_t>(s - samples);
    if (index == oldestIndex) return nullptr;
    return &samples[(index + TOUCH_RING_SIZE - 1) % TOUCH_RING_SIZE];
}

// ---------------------------------------------------------------- shared state and helpers

CGesture::CGesture() : id(g_nextRecogniserId++) {}

// Only queues the event. Events run in the order they were posted, after all recognisers have been
// updated.
void CGesture::Post(int32_t event, int32_t map) const
{
    GestureEventRecord& record = g_postedGestures.emplace_back();
    record.event = event;
    record.map = map;
    record.targets = targets;
}

std::list<TouchHistory>& Gesture_TouchHistories()
{
    return g_touchHistories;
}

std::list<std::unique_ptr<CGesture>>& Gesture_Recognisers()
{
    return g_recognisers;
}

CGesture* Gesture_Append(std::unique_ptr<CGesture> recogniser)
{
    // The recogniser itself lives on the heap, so the returned pointer stays valid while the list
    // grows and until this entry is erased.
    g_recognisers.push_back(std::move(recogniser));
    return g_recognisers.back().get();
}

TouchHistory* Gesture_FindTouch(int32_t touchId)
{
    // The address stays valid while other touches come and go, until this history is erased in the
    // step after it was marked ended.
    for (TouchHistory& h : g_touchHistories)
        if (h.touchId == touchId) return &h;
    return nullptr;
}

float Gesture_DpiX()
{
    return g_gestureDpiX;
}

float Gesture_DpiY()
{
    return g_gestureDpiY;
}

float Gesture_InchDistance(float dx, float dy)
{
    // Each axis is divided by its own DPI before they are combined. As a plain scaling it also
    // turns pixels per second into inches per second, which the flick test uses.
    float x = dx / g_gestureDpiX, y = dy / g_gestureDpiY;
    return std::sqrt(x * x + y * y);
}

bool Gesture_DeviceHeld(int32_t device)
{
    return IO_MouseButtonDown(1, device);
}

void Gesture_DevicePosition(int32_t device, int32_t* x, int32_t* y)
{
    IO_GetDeviceRawPosition(device, x, y);
}

void Gesture_RoomPosition(int32_t view, int32_t x, int32_t y, int32_t* rx, int32_t* ry)
{
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The test for -1 must come before the cast, which would turn it into a huge unsigned view
    // number. A view that cannot map the point falls through to the general conversion.
    if (view != -1 && Window_ToViewCoords(static_cast<uint32_t>(view), fx, fy, rx, ry)) return;
    Window_ToRoomCoords(fx, fy, rx, ry);
}

void Gesture_GuiPosition(float x, float y, float* gx, float* gy)
{
    Display_WindowToGui(x, y, gx, gy);
}

void Gesture_CollectTargets(int32_t event, float x, float y, std::vector<int32_t>& list, bool append)
{
    if (!append) list.clear();
    // Only ids present before this call are compared, so the search does not grow with what the
    // call itself adds. Without append this is zero and the search is skipped.
    const size_t before = list.size();
    int32_t rx = 0, ry = 0;
    // Converts through the view under the point, not through the view a recogniser has stored.
    Window_ToRoomCoords(x, y, &rx, &ry);
    int64_t pass = EventPass_Begin();
    for (int32_t objectIndex : EventList_Get(EVENT_GESTURE, event)) {
        CObjectDef* type = Object_FindByIndex(objectIndex);
        if (type == nullptr) continue;
        for (CInstance* instance : type->m_instances) {
            if (instance == nullptr || EventPass_Skips(instance, pass)) continue;
            if (!instance->CollidePoint(static_cast<float>(rx), static_cast<float>(ry), true)) continue;
            bool known = false;
            for (size_t i = 0; i < before && !known; ++i)
                known = list[i] == instance->m_id;
            if (!known) list.push_back(instance->m_id);
        }
    }
}

// ---------------------------------------------------------------- entry points

int32_t Gesture_EventNumber(int32_t event, bool global)
{
    // Accepts only local event numbers; anything outside their range gives -1, for local and
    // global requests alike.
    if (event < 0 || event >= GESTURE_EVENT_COUNT) return -1;
    return global ? event + GESTURE_GLOBAL_OFFSET : event;
}

void Gesture_Update()
{
    if (!GeneralInfo_Get().newerTool) return;
    // Counted on the first step that needs it and kept until shutdown. With no gesture events in
    // any type, the rest of the step is skipped.
    if (g_gestureTypeCount < 0) g_gestureTypeCount = CountGestureTypes();
    if (g_gestureTypeCount == 0) return;
    ClearPostedGestures();
    // Read before the touches are tracked, because new samples are converted to inches with these
    // values.
    g_gestureDpiX = UsableDpi(Display_GetDpiX());
    g_gestureDpiY = UsableDpi(Display_GetDpiY());
    // One time for the whole step, so recognisers appended and updated within it agree on when it
    // happened.
    const int64_t now = Timing_Time();
    TrackTouches(now);

    // Recognisers appended during the walk are updated in it too. The list of finished ones keeps its storage
    // from step to step.
    static std::vector<std::list<std::unique_ptr<CGesture>>::iterator> finished;
    finished.clear();
    // The last update time is written after Update, since the speed and flick calculations need
    // the previous step's value. Saved iterators stay valid although the list may grow during the
    // walk.
    for (auto it = g_recognisers.begin(); it != g_recognisers.end(); ++it) {
        (*it)->Update(now);
        (*it)->lastUpdate = now;
        if ((*it)->state == GESTURE_STATE_FINISHED) finished.push_back(it);
    }
    // Runs before the finished recognisers are erased; the posted records do not depend on them,
    // as they hold copies.
    DispatchGestureEvents();
    for (auto it : finished)
        g_recognisers.erase(it);

    // Comes after the erasing, so a recogniser that finished in this step no longer claims its
    // device and a held finger can begin anew. The unknown press added here gets its first update
    // in the next step.
    for (int32_t device = 0; device < IO_MOUSE_DEVICES; ++device) {
        if (!Gesture_DeviceHeld(device)) continue;
        bool used = false;
        for (const auto& r : g_recognisers)
            used = used || r->UsesDevice(device);
        if (used) continue;
        int32_t x = 0, y = 0;
        Gesture_DevicePosition(device, &x, &y);
        AppendSingleFinger<CGestureUnknown>(device, now, x, y, x, y);
    }
    Gesture_DetectPinches(now);
    Gesture_DetectRotations(now);
}

// Also resets the type count, so the next update counts the gesture events afresh.
void Gesture_Shutdown()
{
    g_recognisers.clear();
    g_touchHistories.clear();
    ClearPostedGestures();
    g_gestureTypeCount = -1;
}

int32_t Gesture_RecogniserCount()
{
    return static_cast<int32_t>(g_recognisers.size());
}

int32_t Gesture_TouchHistoryCount()
{
    // Includes touches already released but still kept for their final step.
    return static_cast<int32_t>(g_touchHistories.size());
}
