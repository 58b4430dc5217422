/*
 * Moves an instance or sets its speed: towards a point, bouncing, up to or out of contact, onto a
 * grid, around the room edge or to a random free place. Collision answers come from Place_Free or,
 * with `all`, from Place_Empty against every instance. Angles are in degrees and y grows downward,
 * so the sine is subtracted. Depending on the function, a null self raises an error through
 * RequireSelf or is silently ignored.
 */
#include "runner/Motion.h"

#include <cmath>
#include <numbers>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/Random.h"
#include "core/RunTimeError.h"
#include "room/CollisionQueries.h"
#include "room/Room.h"

namespace {

constexpr int32_t kDefaultSteps = 1000;
// 35 probes of 10 degrees reach 350 degrees to each side, every direction but the starting one.
constexpr int32_t kBounceProbes = 35;
constexpr int32_t kRandomTries = 100;

bool RequireSelf(CInstance* self)
{
    if (self != nullptr) return true;
    VM_ThrowErrorText("current self is not an instance");
    return false;
}

bool FreeAt(CInstance* self, double x, double y, bool all)
{
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return all ? Place_Empty(self, fx, fy, TARGET_ALL) : Place_Free(self, fx, fy);
}

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// The maximum is a count of steps one pixel long; 0 or less means the default of 1000.
int32_t StepCount(float maximum)
{
    return maximum <= 0.0f ? kDefaultSteps : Instance_Nearest(maximum);
}

} // namespace

// The two differences only serve to set the direction, and SetSpeed then fixes the length, so it
// must come last. From (0, 0) to (30, 40) with speed 5, the speeds are first 30 and 40, then 3 and
// 4.
void Motion_TowardsPoint(CInstance* self, float x, float y, float speed)
{
    if (self == nullptr) return;
    self->SetHSpeed(x - self->m_x);
    self->SetVSpeed(y - self->m_y);
    self->SetSpeed(speed);
}

void Motion_Bounce(CInstance* self, bool advanced, bool all)
{
    if (!RequireSelf(self)) return;
    bool stuck = false;
    // An instance that already overlaps goes back to its previous position, and the probes start
    // from there.
    if (!FreeAt(self, self->m_x, self->m_y, all)) {
        self->SetPosition(self->m_xPrevious, self->m_yPrevious);
        stuck = true;
    }
    const double x = self->m_x, y = self->m_y;
    if (!advanced) {
        const double hs = self->m_hspeed, vs = self->m_vspeed;
        // Each axis is tried alone. A wall on the right blocks only h, so only hspeed turns; the
        // diagonal is tried only when both axes are free, and a hit there is a corner that turns
        // both.
        bool h = FreeAt(self, x + hs, y, all);
        bool v = FreeAt(self, x, y + vs, all);
        bool reverseH = false, reverseV = false;
        if (!h) {
            reverseH = true;
            reverseV = !v;
        } else if (!v) {
            reverseV = true;
        } else if (!FreeAt(self, x + hs, y + vs, all)) {
            reverseH = reverseV = true;
        }
        if (reverseH) self->SetHSpeed(-self->m_hspeed);
        if (reverseV) self->SetVSpeed(-self->m_vspeed);
        return;
    }
    const double speed = self->m_speed;
    // The direction is brought to a multiple of 10 so that probes to both sides fall on the same
    // grid.
    const double base = 10.0 * Instance_Nearest(self->m_direction / 10.0);
    auto probeFree = [&](double angle) {
        return FreeAt(self, x + std::cos(Radians(angle)) * speed, y - std::sin(Radians(angle)) * speed, all);
    };
    bool blocked = false;
    double a = base, b = base;
    // Turns one way, then the other, until a step at the present speed is free; any angle refused
    // on the way marks the path as blocked.
    for (int32_t k = 1; k <= kBounceProbes; ++k) {
        a = base - 10.0 * k;
        if (probeFree(a)) break;
        blocked = true;
    }
    bool firstUpFree = false;
    for (int32_t k = 1; k <= kBounceProbes; ++k) {
        b = base + 10.0 * k;
        if (probeFree(b)) {
            firstUpFree = k == 1;
            break;
        }
        blocked = true;
    }
    // With both nearest neighbours free and no overlap at the start there is nothing to bounce
    // off, so the direction stays.
    if (firstUpFree && !blocked && !stuck) return;
    // Mirrors the direction about the free angles found. Moving at 30 into a wall on the right,
    // with -90 and 90 free, gives -90 + 90 + 180 - 30 = 150. If no probe is free, a and b cancel
    // out and the result is base + 180, straight back.
    self->SetDirection(static_cast<float>(a + b + 180.0 - base));
}

// Tests each step before taking it, so the instance ends at the last free place. One that overlaps
// at the start is not moved.
void Motion_Contact(CInstance* self, float direction, float maximum, bool all)
{
    if (!RequireSelf(self)) return;
    const double dx = std::cos(Radians(direction)), dy = -std::sin(Radians(direction));
    if (!FreeAt(self, self->m_x, self->m_y, all)) return;
    const int32_t steps = StepCount(maximum);
    for (int32_t i = 0; i < steps; ++i) {
        double nx = self->m_x + dx, ny = self->m_y + dy;
        if (!FreeAt(self, nx, ny, all)) break;
        self->SetPosition(static_cast<float>(nx), static_cast<float>(ny));
    }
}

// The reverse of Motion_Contact: each step is taken first and tested after. If no free place comes
// within the steps, the instance stays where the last one put it.
void Motion_Outside(CInstance* self, float direction, float maximum, bool all)
{
    if (!RequireSelf(self)) return;
    const double dx = std::cos(Radians(direction)), dy = -std::sin(Radians(direction));
    if (FreeAt(self, self->m_x, self->m_y, all)) return;
    const int32_t steps = StepCount(maximum);
    for (int32_t i = 0; i < steps; ++i) {
        self->SetPosition(static_cast<float>(self->m_x + dx), static_cast<float>(self->m_y + dy));
        if (FreeAt(self, self->m_x, self->m_y, all)) break;
    }
}

// A grid size of 0 or less leaves that axis alone, which also avoids the division. With hs = 16, x
// = 37 gives 2.3125, then 2, then 32.
void Motion_Snap(CInstance* self, float hs, float vs)
{
    if (!RequireSelf(self)) return;
    float x = self->m_x, y = self->m_y;
    if (hs > 0.0f) x = static_cast<float>(hs * static_cast<double>(Instance_Nearest(static_cast<double>(x) / hs)));
    if (vs > 0.0f) y = static_cast<float>(vs * static_cast<double>(Instance_Nearest(static_cast<double>(y) / vs)));
    self->SetPosition(x, y);
}

void Motion_Wrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    if (Run_Room == nullptr || self == nullptr) return;
    if (horizontal) {
        const float w = static_cast<float>(Run_Room->m_width);
        // The jump spans the room plus both margins. With width 640 and margin 10, x = -11 becomes
        // 649, still below the right limit of 650, so the next test does not send it back.
        if (self->m_x < -margin) self->SetPosition(self->m_x + w + 2.0f * margin, self->m_y);
        if (self->m_x > w + margin) self->SetPosition(self->m_x - (w + 2.0f * margin), self->m_y);
    }
    if (vertical) {
        const float h = static_cast<float>(Run_Room->m_height);
        if (self->m_y < -margin) self->SetPosition(self->m_x, self->m_y + h + 2.0f * margin);
        if (self->m_y > h + margin) self->SetPosition(self->m_x, self->m_y - (h + 2.0f * margin));
    }
}

namespace {

// A random coordinate in [low, high), snapped down to the grid; an empty or reversed range gives `low` without
// drawing (a draw over an empty range would divide by zero).
int32_t RandomCoordinate(int32_t low, int32_t high, int32_t snap)
{
    // Taken in 64 bits, since high - low can overflow 32.
    int64_t range = static_cast<int64_t>(high) - low;
    int64_t n = low;
    if (range > 0)
        n = low + static_cast<int64_t>(Random_Int(static_cast<int32_t>(range > INT32_MAX ? INT32_MAX : range)));
    // The floor also rounds negative values down: -5 with snap 16 gives -16.
    if (snap > 0) n = snap * static_cast<int64_t>(std::floor(static_cast<double>(n) / snap));
    return static_cast<int32_t>(n);
}

} // namespace

void Motion_Random(CInstance* self, int32_t hs, int32_t vs)
{
    if (Run_Room == nullptr || self == nullptr) return;
    int32_t xmin = 0, ymin = 0, xmax = Run_Room->m_width, ymax = Run_Room->m_height;
    const InstanceServices& services = Instance_Services();
    InstanceSpriteInfo info;
    // The mask is asked for only when the sprite gives no information; with neither, the whole
    // room is the range.
    bool hasShape = services.getSprite != nullptr &&
                    (services.getSprite(self->m_spriteIndex, &info) || services.getSprite(self->m_maskIndex, &info));
    if (hasShape) {
        // The box must be up to date before the margins are taken from it.
        Compute_BoundingBox(self, true);
        const double x = self->m_x, y = self->m_y;
        // Keeps the box inside the room: a left edge 8 pixels before x makes 8 the lowest x, and a
        // right edge 7 after it makes 633 the upper limit in a room 640 wide.
        xmin = Instance_Nearest(x - self->m_bbox[0]);
        xmax = Instance_Nearest(Run_Room->m_width + x - self->m_bbox[2]);
        ymin = Instance_Nearest(y - self->m_bbox[1]);
        ymax = Instance_Nearest(Run_Room->m_height + y - self->m_bbox[3]);
    }
    // After 100 places that are not free the instance stays where it was.
    for (int32_t attempt = 0; attempt < kRandomTries; ++attempt) {
        int32_t nx = RandomCoordinate(xmin, xmax, hs);
        int32_t ny = RandomCoordinate(ymin, ymax, vs);
        if (Place_Free(self, static_cast<float>(nx), static_cast<float>(ny))) {
            self->SetPosition(static_cast<float>(nx), static_cast<float>(ny));
            return;
        }
    }
}
