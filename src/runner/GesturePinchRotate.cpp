// The two-finger recognisers: every step, after the one-finger recognisers, each pair of live touches may start a
// pinch (the fingers move apart or together along the line between them) or a rotation (the line between them
// turns far enough within the rotate time). Both then post start, progress and end events with maps describing
// both touches, the centre and the scale or angle.
#include <cmath>

#include "input/GestureSettings.h"
#include "library/DsMap.h"
#include "render/WindowMapping.h"
#include "runner/GestureRecognisers.h"
#include "runner/Gestures.h"

namespace {

constexpr float kPinchPi = 3.1415927f;
constexpr float kPinchTwoPi = 6.2831855f;
constexpr float kPinchDegreesToRadians = 0.017453292f;
constexpr float kPinchRadiansToDegrees = 57.295776f;

// The direction of the vector (x, y) as an angle in [0, 2 pi), measured from the +y axis; false for the zero
// vector.
bool PairAngle(float x, float y, float* angle)
{
    float length = std::sqrt(x * x + y * y);
    // Written as a negated test so that a NaN length is refused too. *angle is left untouched on
    // failure, so callers must check the result or initialise it.
    if (!(length > 0.0f)) return false;
    // Rounding can push the quotient slightly past 1 or -1, where acos would return NaN.
    float c = std::fmax(-1.0f, std::fmin(1.0f, y / length));
    float theta = std::acos(c);
    // acos only covers 0 to pi, so vectors with negative x are mirrored into the upper half: (1,
    // 0) gives pi/2, while (-1, 0) gives (pi - pi/2) + pi = 3 pi/2.
    if (x / length < 0.0f) theta = (kPinchPi - theta) + kPinchPi;
    *angle = theta;
    return true;
}

// The step between two angles of the pair, taken the short way round.
float AngleStep(float from, float to)
{
    // Both angles lie in [0, 2 pi), so one correction is enough. In degrees, 350 to 10 gives -340
    // and then 20, and 10 to 350 gives 340 and then -20.
    float d = to - from;
    if (d > kPinchPi) d = -(kPinchTwoPi - d);
    if (d < -kPinchPi) d += kPinchTwoPi;
    return d;
}

// The two touches of a recogniser as they stand at the start of its update.
struct TouchPair
{
    // Index 0 belongs to touchId1 and index 1 to touchId2 in all the arrays.
    TouchHistory* history[2] = {nullptr, nullptr};
    int32_t x[2] = {0, 0}, y[2] = {0, 0};
    float inchX[2] = {0, 0}, inchY[2] = {0, 0};
    int32_t device[2] = {-1, -1};
    bool ended = false;
    bool moved = false; // either newest sample differs in raw position from the one before it
};

// Shared base of the pinch and the rotation. It keeps touch ids, not pointers, and looks the
// histories up again at each update, so a touch that has gone is noticed. A derived Update reads
// the pair, calls Begin on its first run, and then posts maps through PostMap, which relies on the
// centre and view that Begin stored.
class CGestureTwoFinger : public CGesture
{
public:
    CGestureTwoFinger(int32_t first, int32_t second, int32_t gestureKind)
    {
        kind = gestureKind;
        touchId1 = first;
        touchId2 = second;
    }
    bool UsesDevice(int32_t d) const override
    {
        for (int32_t id : {touchId1, touchId2}) {
            const TouchHistory* h = Gesture_FindTouch(id);
            if (h != nullptr && h->device == d) return true;
        }
        return false;
    }
    bool UsesTouch(int32_t id) const override { return id == touchId1 || id == touchId2; }
    int32_t GetFingerCount() const override { return 2; }

protected:
    TouchPair ReadPair() const
    {
        TouchPair p;
        const int32_t ids[2] = {touchId1, touchId2};
        for (int i = 0; i < 2; ++i) {
            TouchHistory* h = Gesture_FindTouch(ids[i]);
            p.history[i] = h;
            // A touch whose history is gone counts as ended and keeps the defaults: position 0, 0
            // and device -1.
            if (h == nullptr) {
                p.ended = true;
                continue;
            }
            p.device[i] = h->device;
            p.ended = p.ended || h->ended;
            if (const TouchSample* s = h->Last()) {
                p.x[i] = s->rawX;
                p.y[i] = s->rawY;
                p.inchX[i] = s->inchX;
                p.inchY[i] = s->inchY;
                // Only the newest two samples are compared, so a touch with a single sample has
                // not moved.
                const TouchSample* before = h->Before(s);
                if (before != nullptr && (before->rawX != s->rawX || before->rawY != s->rawY)) p.moved = true;
            }
        }
        return p;
    }

    // The centre, its view and the targets of the events, first listed fresh and the others appended.
    void Begin(const TouchPair& p, std::initializer_list<int32_t> events)
    {
        // The centre is set once, at the start, and later events report this same point even when
        // the fingers drift. Raw x positions 100 and 301 give 200.5.
        centreX = static_cast<float>(p.x[0] + p.x[1]) * 0.5f;
        centreY = static_cast<float>(p.y[0] + p.y[1]) * 0.5f;
        bool append = false;
        for (int32_t event : events) {
            Gesture_CollectTargets(event, centreX, centreY, targets, append);
            append = true;
        }
        view = Window_GetViewAtPoint(centreX, centreY);
    }

    // The 23-key map: both touches, the centre under the kind's own names, then the two measures.
    void PostMap(int32_t event, const TouchPair& p, const char* const names[8], double relative, double absolute) const
    {
        int32_t rx[3] = {0, 0, 0}, ry[3] = {0, 0, 0};
        float gx[3] = {0, 0, 0}, gy[3] = {0, 0, 0};
        for (int i = 0; i < 2; ++i) {
            Gesture_RoomPosition(view, p.x[i], p.y[i], &rx[i], &ry[i]);
            Gesture_GuiPosition(static_cast<float>(p.x[i]), static_cast<float>(p.y[i]), &gx[i], &gy[i]);
        }
        // Slot 2 of the arrays holds the centre. Its room position is taken from whole pixels, so
        // 200.5 becomes 200, while the raw and GUI values keep the fraction.
        Gesture_RoomPosition(view, static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), &rx[2], &ry[2]);
        Gesture_GuiPosition(centreX, centreY, &gx[2], &gy[2]);
        auto d = [](auto v) { return static_cast<double>(v); };
        // Each entry is a triple of key, double and null pointer, and the leading 23 must equal
        // the number of triples: 3 ids, 6 positions for each touch, and 8 entries from `names`.
        // Change the count together with the list.
        int32_t map = DsMap_CreateWithPairs(
            23, "gesture", d(id), nullptr, "touch1", d(p.device[0]), nullptr, "touch2", d(p.device[1]), nullptr,
            "posX1", d(rx[0]), nullptr, "posY1", d(ry[0]), nullptr, "rawposX1", d(p.x[0]), nullptr, "rawposY1",
            d(p.y[0]), nullptr, "guiposX1", d(gx[0]), nullptr, "guiposY1", d(gy[0]), nullptr, "posX2", d(rx[1]),
            nullptr, "posY2", d(ry[1]), nullptr, "rawposX2", d(p.x[1]), nullptr, "rawposY2", d(p.y[1]), nullptr,
            "guiposX2", d(gx[1]), nullptr, "guiposY2", d(gy[1]), nullptr, names[0], d(rx[2]), nullptr, names[1],
            d(ry[2]), nullptr, names[2], d(centreX), nullptr, names[3], d(centreY), nullptr, names[4], d(gx[2]),
            nullptr, names[5], d(gy[2]), nullptr, names[6], relative, nullptr, names[7], absolute, nullptr);
        Post(event, map);
    }

    int32_t touchId1 = -1, touchId2 = -1;
    float centreX = 0.0f, centreY = 0.0f;
    // The unit depends on the derived class: a distance in inches for a pinch, an angle in radians
    // for a rotation.
    float initialMeasure = 0.0f;
    float lastMeasure = 0.0f;
    // Signed sum of the rotation steps in radians. It is not folded, so two full turns report 720
    // degrees.
    float totalAngle = 0.0f;
    int32_t view = -1;
};

// The order is fixed by PostMap: room, raw and GUI position of the centre as x, y pairs, then the
// relative and the absolute measure. kRotateKeys follows the same order.
const char* const kPinchKeys[8] = {"midpointX",    "midpointY",    "rawmidpointX",  "rawmidpointY",
                                   "guimidpointX", "guimidpointY", "relativescale", "absolutescale"};
const char* const kRotateKeys[8] = {"pivotX",    "pivotY",    "rawpivotX",     "rawpivotY",
                                    "guipivotX", "guipivotY", "relativeangle", "absoluteangle"};

class CGesturePinch final : public CGestureTwoFinger
{
public:
    CGesturePinch(int32_t first, int32_t second) : CGestureTwoFinger(first, second, GESTURE_KIND_PINCH) {}

    void Update(int64_t) override
    {
        TouchPair p = ReadPair();
        // Tested before `ended`, so the start event precedes the end event even when a finger
        // lifts at once; the end is then posted by the next update.
        if (state == GESTURE_STATE_STARTED) {
            Begin(p, {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END});
            initialMeasure = lastMeasure = Distance(p);
            PostMap(GESTURE_PINCH_START, p, kPinchKeys, 1.0, 1.0);
            state = 1;
            return;
        }
        if (p.ended) {
            // The end map carries the neutral scale 1 twice, so the last measured scale is the one
            // in the preceding in or out event.
            PostMap(GESTURE_PINCH_END, p, kPinchKeys, 1.0, 1.0);
            Finish();
            return;
        }
        if (!p.moved) return;
        float distance = Distance(p);
        float absolute = initialMeasure > 0.0f ? distance / initialMeasure : 1.0f;
        if (lastMeasure <= 0.0f) return;
        // Relative compares with the previous measurement, absolute with the start. Starting at 2
        // inches, then 2.5, then 3 gives 3 / 2.5 = 1.2 and 3 / 2 = 1.5, posted as a pinch out. A
        // ratio of exactly 1 posts nothing, which also covers an update without new samples.
        float relative = distance / lastMeasure;
        lastMeasure = distance;
        if (relative > 1.0f)
            PostMap(GESTURE_PINCH_OUT, p, kPinchKeys, relative, absolute);
        else if (relative < 1.0f)
            PostMap(GESTURE_PINCH_IN, p, kPinchKeys, relative, absolute);
    }

private:
    static float Distance(const TouchPair& p)
    {
        return Gesture_InchDistance(static_cast<float>(p.x[1] - p.x[0]), static_cast<float>(p.y[1] - p.y[0]));
    }
};

class CGestureRotate final : public CGestureTwoFinger
{
public:
    CGestureRotate(int32_t first, int32_t second) : CGestureTwoFinger(first, second, GESTURE_KIND_ROTATE) {}

    void Update(int64_t) override
    {
        TouchPair p = ReadPair();
        float angle = 0.0f;
        bool defined = PairAngle(p.inchX[1] - p.inchX[0], p.inchY[1] - p.inchY[0], &angle);
        if (state == GESTURE_STATE_STARTED) {
            Begin(p, {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END});
            if (defined) initialMeasure = lastMeasure = angle;
            PostMap(GESTURE_ROTATE_START, p, kRotateKeys, 0.0, 0.0);
            state = 1;
            return;
        }
        if (p.ended) {
            // No turn is reported for the end itself, but the absolute angle still gives the whole
            // turn so far.
            PostMap(GESTURE_ROTATE_END, p, kRotateKeys, 0.0, totalAngle * kPinchRadiansToDegrees);
            Finish();
            return;
        }
        // Exact comparison is enough here, since unchanged samples give the identical angle.
        // Coinciding fingers have no direction, so that update is passed over.
        if (!defined || angle == lastMeasure) return;
        // Adding short-way steps keeps the total right across the wrap: from 350 to 10 degrees
        // adds 20, not -340. Angles stay in radians here and become degrees only in the map.
        float step = AngleStep(lastMeasure, angle);
        totalAngle += step;
        lastMeasure = angle;
        PostMap(GESTURE_ROTATING, p, kRotateKeys, step * kPinchRadiansToDegrees, totalAngle * kPinchRadiansToDegrees);
    }
};

// A pair already followed by a recogniser of this kind, or one of whose touches a two-finger recogniser follows
// with another partner, is not considered.
bool PairTaken(int32_t a, int32_t b, int32_t kind)
{
    for (const auto& r : Gesture_Recognisers()) {
        // With a pinch on touches 1 and 2, the pair 1 and 3 is refused for both kinds, but 1 and 2
        // may still start a rotation. One-finger recognisers do not block a pair.
        bool usesA = r->UsesTouch(a), usesB = r->UsesTouch(b);
        if (r->kind == kind && usesA && usesB) return true;
        if (r->GetFingerCount() >= 2 && usesA != usesB) return true;
    }
    return false;
}

template <typename T> void AppendPair(int32_t first, int32_t second, int64_t now)
{
    auto recogniser = std::make_unique<T>(first, second);
    // The started state makes the first Update collect the targets and post the start event.
    recogniser->state = GESTURE_STATE_STARTED;
    recogniser->startTime = now;
    recogniser->lastUpdate = now;
    Gesture_Append(std::move(recogniser));
}

// Visits every pair of live touches, in touch-list order.
template <typename Visit> void ForEachLivePair(Visit visit)
{
    auto& histories = Gesture_TouchHistories();
    for (auto a = histories.begin(); a != histories.end(); ++a) {
        if (a->ended) continue;
        // Starting after `a` visits each pair once: touches 1, 2, 3 give (1, 2), (1, 3), (2, 3).
        // The visitor must not add or remove touches, as the iterators are in use.
        for (auto b = std::next(a); b != histories.end(); ++b)
            if (!b->ended) visit(*a, *b);
    }
}

struct InchVector
{
    float x = 0.0f, y = 0.0f;
};

// Net movement in inches from the touch's first sample to its newest, not the path length: a
// finger that returns to its start counts as unmoved.
InchVector Displacement(const TouchHistory& h)
{
    const TouchSample* s = h.Last();
    if (s == nullptr) return {};
    return {s->inchX - h.first.inchX, s->inchY - h.first.inchY};
}

} // namespace

void Gesture_DetectPinches(int64_t now)
{
    const GestureSettings& s = Gesture_Settings();
    // Squared once so that it can be compared with the squared lengths below. One finger passing
    // the distance is enough.
    const float threshold = s.pinchDistance * s.pinchDistance;
    // The limits are given in degrees and compared as cosines, where a smaller angle means a
    // larger cosine.
    const float cosTowards = std::cos(s.pinchAngleTowards * kPinchDegreesToRadians);
    const float cosAway = std::cos(s.pinchAngleAway * kPinchDegreesToRadians);
    const float cosOpposed = std::cos(s.pinchOppositionAngle * kPinchDegreesToRadians);
    ForEachLivePair([&](const TouchHistory& a, const TouchHistory& b) {
        if (PairTaken(a.touchId, b.touchId, GESTURE_KIND_PINCH)) return;
        InchVector d1 = Displacement(a), d2 = Displacement(b);
        float l1 = d1.x * d1.x + d1.y * d1.y, l2 = d2.x * d2.x + d2.y * d2.y;
        if (!(l1 > threshold || l2 > threshold)) return;
        float m1 = std::sqrt(l1), m2 = std::sqrt(l2);
        // The unit vector from A to B.
        InchVector n;
        const TouchSample* sa = a.Last();
        const TouchSample* sb = b.Last();
        if (sa != nullptr && sb != nullptr) {
            float nx = sb->inchX - sa->inchX, ny = sb->inchY - sa->inchY;
            float length = std::sqrt(nx * nx + ny * ny);
            // Without two samples or with coinciding fingers, n stays zero and so do both dot
            // products, which pass neither direction test while the limits are below 90 degrees.
            if (length > 0.0f) n = {nx / length, ny / length};
        }
        InchVector u1 = m1 > 0.0f ? InchVector{d1.x / m1, d1.y / m1} : InchVector{};
        InchVector u2 = m2 > 0.0f ? InchVector{d2.x / m2, d2.y / m2} : InchVector{};
        float c1 = u1.x * n.x + u1.y * n.y;    // A towards B
        float c2 = -(u2.x * n.x + u2.y * n.y); // B towards A
        // A finger qualifies when it moves nearly at its partner or nearly straight away from it.
        // With limits of 45 degrees (cosine 0.707), moving 30 degrees off the line gives 0.866 or
        // -0.866, and both pass.
        bool alongA = c1 > cosTowards || c1 < -cosAway;
        bool alongB = c2 > cosTowards || c2 < -cosAway;
        bool start = false;
        // A finger that moved less than 0.001 inch has no usable direction, so the other one
        // decides alone. When both moved, their directions must be opposed as well: a limit of 45
        // degrees asks for a dot product below -0.707, more than 135 degrees apart. This keeps a
        // two-finger drag from starting a pinch.
        if (m1 < 0.001f && m2 >= 0.001f)
            start = alongB;
        else if (m2 < 0.001f)
            start = alongA;
        else
            start = u1.x * u2.x + u1.y * u2.y < -cosOpposed && (alongA || alongB);
        if (start) AppendPair<CGesturePinch>(a.touchId, b.touchId, now);
    });
}

void Gesture_DetectRotations(int64_t now)
{
    const GestureSettings& s = Gesture_Settings();
    const float needed = s.rotateAngle * kPinchDegreesToRadians;
    const int64_t window = now - s.rotateTime;
    ForEachLivePair([&](const TouchHistory& a, const TouchHistory& b) {
        if (PairTaken(a.touchId, b.touchId, GESTURE_KIND_ROTATE)) return;
        // Walk both histories back from their newest samples while the turn keeps one direction.
        const TouchSample* sa = a.Last();
        const TouchSample* sb = b.Last();
        bool first = true;
        float total = 0.0f, previous = 0.0f;
        int64_t reached = now;
        while (sa != nullptr && sb != nullptr) {
            reached = sa->time < sb->time ? sa->time : sb->time;
            // Stops only when both samples are older than the window, so a resting finger's old
            // sample can still pair with the other finger's recent ones.
            if (sa->time < window && sb->time < window) break;
            float angle = 0.0f;
            if (PairAngle(sb->inchX - sa->inchX, sb->inchY - sa->inchY, &angle)) {
                // The newest usable angle is only the reference; steps are summed from the next
                // one on.
                if (first) {
                    total = 0.0f;
                    first = false;
                } else {
                    float step = AngleStep(previous, angle);
                    // The sign of the running total is tested, not that of the step. In degrees, a
                    // total of 20 survives a step of -5 (15 * 20 is positive) but ends at -25 (-5
                    // * 20 is negative), so slight jitter is tolerated.
                    if ((total + step) * total < 0.0f) break; // the turn changed direction
                    total += step;
                }
                previous = angle;
            }
            // Steps back whichever sample is newer, or both on a tie, to keep the two positions
            // close in time.
            if (sa->time == sb->time) {
                sa = a.Before(sa);
                sb = b.Before(sb);
            } else if (sa->time > sb->time) {
                sa = a.Before(sa);
            } else {
                sb = b.Before(sb);
            }
        }
        // The walk must have reached back to the start of the window, so touches with shorter
        // histories cannot start a rotation yet. The total was summed backwards in time, so its
        // sign is reversed, and only its size is used.
        if (reached <= window && std::fabs(total) > needed) AppendPair<CGestureRotate>(a.touchId, b.touchId, now);
    });
}
