/*
 * Moves an instance towards a goal, one step per call or as a simulated run recorded in a path.
 * The linear planner takes the straight step if its place is free; the potential planner passes a
 * fan of directions to Plan_TryDirection until one is accepted. The path forms really move the
 * instance while they record, and KeepPlace puts it back on every return. Both potential forms
 * read the shared settings, which Plan_SetPotential keeps at values that let the fan advance.
 */
#include "runner/MotionPlanning.h"

#include <algorithm>
#include <cmath>

#include "core/CInstance.h"
#include "graphics/Path.h"
#include "room/CollisionQueries.h"

namespace {

PotentialSettings g_potential;

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// A target takes precedence: when one is set, checkAll isn't read.
bool PlaceIsFree(CInstance* self, float x, float y, const PlanObstacles& avoid)
{
    if (avoid.hasTarget) return !Place_Meeting(self, avoid.target, x, y);
    return avoid.checkAll ? Place_Empty(self, x, y, -3) : Place_Free(self, x, y);
}

// The direction is taken from the old position, so it must be set before the move.
void MoveTo(CInstance* self, float x, float y)
{
    self->SetDirection(Point_Direction(self->m_x, self->m_y, x, y));
    self->SetPosition(x, y);
}

float Distance(const CInstance* self, float x, float y)
{
    return static_cast<float>(std::hypot(double{x} - self->m_x, double{y} - self->m_y));
}

// The place one step towards the goal (the goal itself when within one step).
void StepPlace(const CInstance* self, float xg, float yg, float step, float* x, float* y, bool* withinStep)
{
    // From (0, 0) to (30, 40) with step 5 the distance is 50, so the place is (3, 4).
    const float d = Distance(self, xg, yg);
    *withinStep = d <= step;
    if (*withinStep) {
        *x = xg;
        *y = yg;
    } else {
        *x = self->m_x + (xg - self->m_x) * step / d;
        *y = self->m_y + (yg - self->m_y) * step / d;
    }
}

// Exact comparison works because the last step lands on the goal's own coordinates.
bool AtGoal(const CInstance* self, float xg, float yg)
{
    return self->m_x == xg && self->m_y == yg;
}

// Gives 0 up to but not including 360. The value 0 is first raised to 360 and then brought back to
// 0; -90 becomes 270.
float Wrapped(float degrees)
{
    while (degrees <= 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

void StartPath(CPath* path, const CInstance* self)
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(self->m_x, self->m_y, 100.0f);
}

// Steps 3 and 4 of a potential step: the fan of directions, then the turn on the spot.
void PotentialMove(CInstance* self, float xg, float yg, float step, const PlanObstacles& avoid)
{
    const float g = Point_Direction(self->m_x, self->m_y, xg, yg);
    // With a rotation step of 10 the order is g, g - 10, g + 10, g - 20 and so on up to 170 either
    // way. The first accepted direction has already moved the instance.
    for (float s = 0.0f; s < 180.0f; s += g_potential.rotationStep)
        if (Plan_TryDirection(g - s, self, step, avoid) || Plan_TryDirection(g + s, self, step, avoid)) return;
    // Reached only when every direction failed. Turning on the spot brings other directions within
    // the turn limit for the next step.
    if (g_potential.rotateOnSpot) self->SetDirection(self->m_direction + g_potential.maxRotation);
}

// Keeps the instance's place and direction and puts them back when it goes.
class KeepPlace
{
public:
    explicit KeepPlace(CInstance* self) : m_self(self), m_x(self->m_x), m_y(self->m_y), m_direction(self->m_direction) {}
    ~KeepPlace()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_direction);
    }
    // A copy would put the instance back a second time.
    KeepPlace(const KeepPlace&) = delete;
    KeepPlace& operator=(const KeepPlace&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_direction;
};

} // namespace

// A rotation step of 0 would keep the fan from ever ending, and a look ahead below 1 would test a
// place nearer than the step itself.
void Plan_SetPotential(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot)
{
    g_potential.maxRotation = std::max(1.0f, maxRotation);
    g_potential.rotationStep = std::max(1.0f, rotationStep);
    g_potential.lookAhead = std::max(1.0f, lookAhead);
    g_potential.rotateOnSpot = rotateOnSpot;
}

const PotentialSettings& Plan_Potential()
{
    return g_potential;
}

float Point_Direction(float x1, float y1, float x2, float y2)
{
    const double dx = double{x2} - x1, dy = double{y2} - y1;
    // Vertical lines are answered directly: 270 down, 90 up, and 0 when both points coincide.
    if (dx == 0.0) return dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
    const double a = std::atan2(dy, dx) * kDegrees;
    // Flips the angle because y grows downwards: an offset of (1, -1) gives -45 and so 45, while
    // (1, 1) gives 45 and so 315.
    return static_cast<float>(a <= 0 ? -a : 360.0 - a);
}

bool Plan_LinearStep(CInstance* self, float xg, float yg, float step, const PlanObstacles& avoid)
{
    if (self == nullptr) return false;
    if (AtGoal(self, xg, yg)) return true;
    float x, y;
    bool within;
    StepPlace(self, xg, yg, step, &x, &y, &within);
    if (PlaceIsFree(self, x, y, avoid)) MoveTo(self, x, y);
    // True means the goal was within one step, even if its place was not free and the instance
    // stayed put.
    return within;
}

bool Plan_LinearPath(CInstance* self, CPath* path, float xg, float yg, float step, const PlanObstacles& avoid)
{
    if (self == nullptr || path == nullptr || step <= 0.0f) return false;
    // Must follow the null test, since it reads the instance at once.
    KeepPlace keep(self);
    StartPath(path, self);
    for (;;) {
        if (AtGoal(self, xg, yg)) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        const float x0 = self->m_x, y0 = self->m_y;
        float x, y;
        bool within;
        StepPlace(self, xg, yg, step, &x, &y, &within);
        if (PlaceIsFree(self, x, y, avoid)) MoveTo(self, x, y);
        if (within) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        // No movement means the way is blocked, and the next pass would do the same. The points
        // recorded so far stay in the path.
        if (self->m_x == x0 && self->m_y == y0) return false;
        path->AddPoint(self->m_x, self->m_y, 100.0f);
    }
}

bool Plan_TryDirection(float direction, CInstance* self, float step, const PlanObstacles& avoid)
{
    const float a = Wrapped(direction);
    float difference = std::fabs(Wrapped(self->m_direction) - a);
    // The shorter way round: from 350 to 10 is 340, taken as 20.
    if (difference > 180.0f) difference = 360.0f - difference;
    if (difference > g_potential.maxRotation) return false;
    const double radians = a / kDegrees;
    const float cx = static_cast<float>(std::cos(radians)), sy = static_cast<float>(std::sin(radians));
    // The farther place is tested before the step itself: with step 4 and look ahead 3, first 12
    // away and then 4 away. Places in between are not tested.
    const float lookX = self->m_x + cx * step * g_potential.lookAhead;
    const float lookY = self->m_y - sy * step * g_potential.lookAhead;
    if (!PlaceIsFree(self, lookX, lookY, avoid)) return false;
    const float x = self->m_x + cx * step, y = self->m_y - sy * step;
    if (!PlaceIsFree(self, x, y, avoid)) return false;
    self->SetDirection(a);
    self->SetPosition(x, y);
    return true;
}

bool Plan_PotentialStep(CInstance* self, float xg, float yg, float step, const PlanObstacles& avoid)
{
    if (self == nullptr) return false;
    if (AtGoal(self, xg, yg)) return true;
    // The last step goes straight to the goal without the turn limit, and reports true even when
    // the goal is blocked.
    if (Distance(self, xg, yg) <= step) {
        if (PlaceIsFree(self, xg, yg, avoid)) MoveTo(self, xg, yg);
        return true;
    }
    PotentialMove(self, xg, yg, step, avoid);
    return false;
}

bool Plan_PotentialPath(CInstance* self, CPath* path, float xg, float yg, float step, float factor,
                        const PlanObstacles& avoid)
{
    if (self == nullptr || path == nullptr || factor < 1.0f || step <= 0.0f) return false;
    // Measured before anything moves: with factor 2 and a distance of 100, the search gives up
    // once the path is longer than 200.
    const float maxLength = factor * Distance(self, xg, yg);
    KeepPlace keep(self);
    StartPath(path, self);
    int32_t idle = 0;
    float lastLength = 0.0f;
    for (;;) {
        if (AtGoal(self, xg, yg)) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        if (Distance(self, xg, yg) <= step) {
            if (PlaceIsFree(self, xg, yg, avoid)) MoveTo(self, xg, yg);
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        PotentialMove(self, xg, yg, step, avoid);
        path->AddPoint(self->m_x, self->m_y, 100.0f);
        const float length = path->GetLength();
        if (length > maxLength) return false;
        if (length != lastLength) {
            lastLength = length;
            // Turning on the spot adds points but no length, so some idle passes are allowed; the
            // 101st in a row ends the search.
            idle = 0;
        } else if (++idle > 100) {
            return false;
        }
    }
}
