// Instances following a path: starting, and the per-step advance with the end actions.
#include <cmath>

#include "core/CInstance.h"
#include "graphics/Path.h"

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// For callers that need only the point; the speed that GetPosition also delivers is dropped.
void PointAt(const CPath* path, float t, float* x, float* y)
{
    float speed;
    path->GetPosition(t, x, y, &speed);
}

} // namespace

// Fills the record that AdvancePath reads on each call. A negative pathIndex in it means that no
// path is followed, which is how a refused start leaves it.
void CInstance::StartPath(int32_t pathIndex, float speed, float scale, float orientation, bool relative,
                          int32_t endAction)
{
    CInstancePathTimeline* record = PathTimeline();
    record->pathIndex = pathIndex;
    if (pathIndex < 0) return;
    const CPath* path = Path_Get(pathIndex);
    // The negated comparison refuses a NaN length as well as 0; AdvancePath divides by the length.
    if (path == nullptr || !(path->GetLength() > 0.0f)) {
        record->pathIndex = -1;
        return;
    }
    record->pathSpeed = speed;
    // A negative speed starts at the far end, position 1, and runs back towards 0.
    SetPathPosition(speed >= 0.0f ? 0.0f : 1.0f);
    SetPathPositionPrevious(record->pathPosition);
    record->pathScale = scale;
    // A scale of 0 is refused like a negative one: every step divides by it.
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        record->pathIndex = -1;
        return;
    }
    record->pathOrientation = orientation;
    record->pathEndAction = endAction;
    if (relative) {
        record->pathXOrigin = m_x;
        record->pathYOrigin = m_y;
    } else {
        float sx, sy;
        PointAt(path, record->pathPosition, &sx, &sy);
        SetPosition(sx, sy);
        // The origin is point 0 even when the start is at position 1, because AdvancePath adds
        // offsets measured from point 0.
        PointAt(path, 0.0f, &record->pathXOrigin, &record->pathYOrigin);
    }
}

// Moves the position, applies the end action at an end, then places the instance from the
// resulting position. Returns true when the position is at or past an end while pathSpeed is not
// 0, whatever the end action.
bool CInstance::AdvancePath()
{
    CInstancePathTimeline* record = m_pathTimeline;
    if (record == nullptr) return false;
    const CPath* path = Path_Get(record->pathIndex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;
    // A scale changed to 0 (or to something not finite) after the start would make the step infinite: the
    // instance stays where it is instead.
    const float scale = record->pathScale;
    if (scale == 0.0f || !std::isfinite(scale)) return false;

    float px, py, pointSpeed;
    path->GetPosition(record->pathPosition, &px, &py, &pointSpeed);
    // The position is a fraction of the path. With pathSpeed 4, point speed 100, scale 1 and
    // length 200 a step adds 0.02; point speed 50 or scale 2 halves that.
    SetPathPosition(record->pathPosition + record->pathSpeed * (pointSpeed / 100.0f) / scale / path->GetLength());

    const double radians = record->pathOrientation * kDegreesToRadians;
    const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    bool ended = false;
    const float position = record->pathPosition;
    if (position >= 1.0f || position <= 0.0f) {
        ended = record->pathSpeed != 0.0f;
        const bool startEnd = position <= 0.0f && record->pathSpeed < 0.0f;
        const bool farEnd = position >= 1.0f && record->pathSpeed > 0.0f;
        switch (record->pathEndAction) {
        case 0: // stop
            if (startEnd || farEnd) {
                SetPathPosition(startEnd ? 0.0f : 1.0f);
                // The local path pointer stays in use below, so this step still places the
                // instance at the end.
                record->pathIndex = -1;
            }
            break;
        case 2: // continue: the origin moves by the offset between the ends, then as restart
            if (startEnd || farEnd) {
                float x0, y0, x1, y1;
                PointAt(path, 0.0f, &x0, &y0);
                PointAt(path, 1.0f, &x1, &y1);
                const float dx = x1 - x0, dy = y1 - y0;
                // The offset between the ends is turned and scaled like the points below. For a
                // path from (0, 0) to (30, 0), unscaled and unrotated, the origin moves by 30, so
                // the next lap begins where this one finished.
                const float ox = (dx * c + dy * s) * scale, oy = (dy * c - dx * s) * scale;
                record->pathXOrigin += farEnd ? ox : -ox;
                record->pathYOrigin += farEnd ? oy : -oy;
            }
            [[fallthrough]];
        case 1: // restart
            if (startEnd) SetPathPosition(1.0f);
            else if (farEnd) SetPathPosition(0.0f);
            break;
        case 3: // reverse
            if (startEnd) record->pathSpeed = std::fabs(record->pathSpeed);
            else if (farEnd) record->pathSpeed = -std::fabs(record->pathSpeed);
            break;
        default:
            SetPathPosition(1.0f);
            record->pathIndex = -1;
            break;
        }
    }

    float x0, y0, xt, yt;
    PointAt(path, 0.0f, &x0, &y0);
    PointAt(path, record->pathPosition, &xt, &yt);
    const float dx = xt - x0, dy = yt - y0;
    // Turns the offset from point 0 about the origin: at 90 degrees, (10, 0) becomes about (0,
    // -10) before scaling.
    const float x = (dx * c + dy * s) * scale + record->pathXOrigin;
    const float y = (dy * c - dx * s) * scale + record->pathYOrigin;
    // Both differences need the old m_x and m_y, so they are taken before SetPosition.
    SetHSpeed(x - m_x);
    SetVSpeed(y - m_y);
    if (m_speed != 0.0f) SetSpeed(0.0f);
    SetPosition(x, y);
    return ended;
}
