// The gesture recognisers and the state they share: touch histories, the recogniser list, the posted events of
// the step, target collection and the coordinate conversions of the event maps. One-finger recognisers are in
// Gestures.cpp, the two-finger ones (pinch, rotation) in GesturePinchRotate.cpp.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

enum GestureKind : int32_t
{
    GESTURE_KIND_NONE = -1,
    GESTURE_KIND_UNKNOWN = 0,
    GESTURE_KIND_TAP = 1,
    GESTURE_KIND_DOUBLE_TAP = 2,
    GESTURE_KIND_DRAG = 3,
    GESTURE_KIND_PINCH = 4,
    GESTURE_KIND_ROTATE = 5,
};

// Recogniser states shared by every kind; 1 and 2 are the kinds' own.
constexpr int32_t GESTURE_STATE_CONSTRUCTED = -2;
constexpr int32_t GESTURE_STATE_STARTED = 0;
constexpr int32_t GESTURE_STATE_FINISHED = -1;

struct TouchSample
{
    int64_t time = 0; // microseconds
    int32_t rawX = 0, rawY = 0;
    float inchX = 0.0f, inchY = 0.0f;
    float velocityX = 0.0f, velocityY = 0.0f; // inches per second against the sample before
};

constexpr int32_t TOUCH_RING_SIZE = 64; // keeps at most 63 samples

// The samples of one held device, from the step its button is first seen held until one step after it is seen
// released (flagged ended for that one step).
struct TouchHistory
{
    int32_t device = 0;
    int32_t touchId = 0;
    TouchSample first;
    TouchSample samples[TOUCH_RING_SIZE];
    int32_t writeIndex = 0;
    int32_t oldestIndex = 0; // the ring is empty when it equals writeIndex
    bool ended = false;
    int64_t endTime = 0;

    void AddSample(int64_t now, int32_t x, int32_t y);
    // The newest sample, or null when the ring is empty.
    const TouchSample* Last() const;
    // The sample before `s` in the ring, or null when `s` is the oldest.
    const TouchSample* Before(const TouchSample* s) const;
};

class CGesture
{
public:
    CGesture();
    virtual ~CGesture() = default;
    CGesture(const CGesture&) = delete;
    CGesture& operator=(const CGesture&) = delete;

    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t touchId) const = 0;
    virtual int32_t GetFingerCount() const = 0;

    // Finished, after appending nothing.
    void Finish() { state = GESTURE_STATE_FINISHED; }
    // Posts an event with this recogniser's targets as they stand.
    void Post(int32_t event, int32_t map) const;

    int32_t id;
    int32_t kind = GESTURE_KIND_NONE;
    std::vector<int32_t> targets;
    int32_t state = GESTURE_STATE_CONSTRUCTED;
    int64_t startTime = -1;
    int64_t lastUpdate = 0;
};

// ---- shared state
std::list<TouchHistory>& Gesture_TouchHistories();
// Appends a recogniser: a walk of the list under way reaches it in the same pass.
CGesture* Gesture_Append(std::unique_ptr<CGesture> recogniser);
std::list<std::unique_ptr<CGesture>>& Gesture_Recognisers();
// The touch history with that id, or null.
TouchHistory* Gesture_FindTouch(int32_t touchId);

// ---- measures
// sqrt((dx / horizontal DPI)^2 + (dy / vertical DPI)^2), with the screen's DPI as read at the start of the step.
float Gesture_InchDistance(float dx, float dy);
float Gesture_DpiX();
float Gesture_DpiY();
// Whether button 1 of the device is held, and its raw window position.
bool Gesture_DeviceHeld(int32_t device);
void Gesture_DevicePosition(int32_t device, int32_t* x, int32_t* y);

// ---- targets and maps
// The instances whose type has gesture event `event` and that contain the room position of window point (x, y);
// `append` keeps the list and adds only ids not already in it.
void Gesture_CollectTargets(int32_t event, float x, float y, std::vector<int32_t>& list, bool append);
// The room position of a window point: through the view when it is not -1 (and maps), else through the topmost
// view under the point.
void Gesture_RoomPosition(int32_t view, int32_t x, int32_t y, int32_t* rx, int32_t* ry);
void Gesture_GuiPosition(float x, float y, float* gx, float* gy);

// ---- two-finger detection, after the update pass
void Gesture_DetectPinches(int64_t now);
void Gesture_DetectRotations(int64_t now);
