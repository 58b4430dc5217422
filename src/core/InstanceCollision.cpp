// Collision tests of an instance's shape against points, rectangles, lines, ellipses and other instances:
// the integer bounding box rejects first, a rotated-rectangle sprite adds a separating-axis test, and the
// per-pixel test runs only when the caller asks for precise checking and the mask is precise.
#include <algorithm>
#include <cmath>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/OrientedBox.h"

namespace {

// True only when the instance has a collision sprite, the getSprite service knows it and it has at
// least one frame. Callers treat false as no collision, so an instance without a usable sprite
// touches nothing.
bool CollisionSpriteInfo(CInstance* instance, InstanceSpriteInfo* info)
{
    const InstanceServices& services = Instance_Services();
    int32_t index = instance->CollisionSprite();
    if (index < 0 || services.getSprite == nullptr || !services.getSprite(index, info)) return false;
    return info->frameCount > 0;
}

// Gives the interval the four corners cover along the axis. It starts from corner 0 so that lo and
// hi hold real projections before the loop widens them, and the order of the corners does not
// matter.
void Project(const OrientedBox& box, const float axis[2], float* lo, float* hi)
{
    *lo = *hi = static_cast<float>(box.corners[0][0] * axis[0] + box.corners[0][1] * axis[1]);
    for (int i = 1; i < 4; ++i) {
        float p = static_cast<float>(box.corners[i][0] * axis[0] + box.corners[i][1] * axis[1]);
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

float ProjectPoint(double x, double y, const float axis[2])
{
    return static_cast<float>(x * axis[0] + y * axis[1]);
}

// Runs the per-pixel test of one shape; without the service nothing is tested and the shape counts as touching.
bool PreciseShape(CInstance* instance, int32_t shape, int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The shape codes come from the callers: 0 is a point in a and b, 1 a rectangle, 2 a line and
    // 3 an ellipse, each of these given by two corners or ends. The image index loses its fraction
    // in the cast, and the position goes through Instance_Nearest.
    const InstanceServices& services = Instance_Services();
    if (services.preciseShape == nullptr) return true;
    PreciseShapeQuery query{instance->CollisionSprite(),
                            static_cast<int32_t>(instance->m_imageIndex),
                            instance->m_bbox,
                            Instance_Nearest(instance->m_x),
                            Instance_Nearest(instance->m_y),
                            instance->m_imageXScale,
                            instance->m_imageYScale,
                            instance->m_imageAngle,
                            shape,
                            a,
                            b,
                            c,
                            d};
    return services.preciseShape(query);
}

// Steps shared by the four shape tests up to the box rejection.
void RefreshBox(CInstance* instance)
{
    // A box just taken from a skeleton has its dirty flag cleared, so this leaves it alone. That
    // is why the tests call Instance_TakeSkeletonBox first.
    if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
}

// The skeleton's own test of a shape: -1 for an instance without a skeleton.
int32_t SkeletonShape(CInstance* instance, int32_t shape, float a, float b, float c, float d)
{
    // Three outcomes: negative means the skeleton gives no answer and the caller goes on to the
    // sprite's mask, 0 is a miss, and a positive value is a hit.
    const InstanceServices& services = Instance_Services();
    return services.skeletonShape != nullptr ? services.skeletonShape(instance, shape, a, b, c, d) : -1;
}

bool HasSkeleton(CInstance* instance)
{
    const InstanceServices& services = Instance_Services();
    return services.hasSkeleton != nullptr && services.hasSkeleton(instance);
}

bool RejectRectangle(const CInstance* instance, float x1, float y1, float x2, float y2)
{
    const int32_t* box = instance->m_bbox;
    // The box holds inclusive pixel indices, so its far edges lie at index + 1. With columns 10 to
    // 19, a rectangle starting at x = 20 is rejected and one starting at 19.5 is not; one that
    // ends exactly at 10 still passes. The min and max let the caller give the corners in either
    // order.
    return std::min(x1, x2) >= static_cast<float>(box[2] + 1) || static_cast<float>(box[0]) > std::max(x1, x2) ||
           std::min(y1, y2) >= static_cast<float>(box[3] + 1) || static_cast<float>(box[1]) > std::max(y1, y2);
}

} // namespace

// The first step of the shape tests: an instance with a skeleton takes its box from the posed skeleton, which also
// makes the rectangle, line and ellipse tests precise.
bool Instance_TakeSkeletonBox(CInstance* instance)
{
    const InstanceServices& services = Instance_Services();
    if (services.skeletonBox == nullptr || !services.skeletonBox(instance, instance->m_bbox)) return false;
    // Clearing the dirty flag keeps a later RefreshBox from replacing the skeleton's box with the
    // computed one.
    instance->m_instanceFlags = (instance->m_instanceFlags & ~INSTANCE_BBOX_DIRTY) | INSTANCE_PRECISE;
    return true;
}

// ---------------------------------------------------------------- oriented boxes

void OrientedBox::GetAxes(float axes[2][2]) const
{
    // Two neighbouring edges are enough because opposite edges are parallel. Each axis is the edge
    // turned by 90 degrees and scaled to length 1, which the ellipse test needs to compare
    // projections with a radius.
    for (int e = 0; e < 2; ++e) {
        float dx = static_cast<float>(corners[e + 1][0] - corners[e][0]);
        float dy = static_cast<float>(corners[e + 1][1] - corners[e][1]);
        // An edge of length 0 makes its axis NaN. The interval comparisons are then false, so that
        // axis rejects nothing and the other ones decide.
        float len = std::sqrt(dx * dx + dy * dy);
        axes[e][0] = -dy / len;
        axes[e][1] = dx / len;
    }
}

// Separating-axis test: two convex shapes are apart exactly when their projections are apart on
// the normal of some edge. Two rectangles have two distinct edge directions each, hence four axes.
bool OrientedBox::Overlaps(const OrientedBox& other) const
{
    float axes[4][2];
    GetAxes(axes);
    other.GetAxes(axes + 2);
    for (const auto& axis : axes) {
        float minA, maxA, minB, maxB;
        Project(*this, axis, &minA, &maxA);
        Project(other, axis, &minB, &maxB);
        // Intervals that only meet count as apart: 0 to 10 and 10 to 20 do not overlap.
        if (minB >= maxA || minA >= maxB) return false;
    }
    return true;
}

// Scales x so that the ellipse becomes a circle of radius |ry|, then compares the circle's
// interval with the box's on each edge normal. The corners are changed in place, so the box no
// longer describes the instance afterwards.
bool OrientedBox::OverlapsEllipse(double cx, double cy, float rx, float ry)
{
    // rx must not be 0; CollideEllipse sends flat ellipses to the rectangle test before it gets
    // here. With rx = 20 and ry = 10, k is 0.5 and a corner at x = 40 moves to 20.
    float k = std::fabs(ry / rx);
    for (auto& corner : corners)
        corner[0] *= k;
    cx *= k;
    float r = std::fabs(ry);
    float axes[2][2];
    // The axes must be taken after the scaling, which changes the edge directions of a turned box
    // and may leave them no longer at right angles.
    GetAxes(axes);
    for (const auto& axis : axes) {
        float lo, hi;
        Project(*this, axis, &lo, &hi);
        float p = ProjectPoint(cx, cy, axis);
        if (p - r >= hi || p + r <= lo) return false;
    }
    return true;
}

bool OrientedBox::OverlapsLine(double x1, double y1, double x2, double y2) const
{
    float axes[2][2];
    GetAxes(axes);
    for (const auto& axis : axes) {
        float lo, hi;
        Project(*this, axis, &lo, &hi);
        float s1 = ProjectPoint(x1, y1, axis), s2 = ProjectPoint(x2, y2, axis);
        if (hi <= std::min(s1, s2) || std::max(s1, s2) <= lo) return false;
    }
    double len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (len == 0.0) return true; // a point: the box's own axes decide
    // The third axis is the segment's own normal. Every point of the segment projects to the same
    // value there, so one end stands for all of it, and the segment misses unless that value lies
    // strictly inside the box's interval.
    float normal[2] = {static_cast<float>(-(y2 - y1) / len), static_cast<float>((x2 - x1) / len)};
    float lo, hi;
    Project(*this, normal, &lo, &hi);
    float s = ProjectPoint(x1, y1, normal);
    return !(hi <= s || s <= lo);
}

// Builds the sprite's collision rectangle around its origin, scales it, turns it by the image
// angle and moves it to the instance's position. Without a sprite the result is a box with all
// corners at 0, so callers check the sprite first.
OrientedBox CInstance_GetOrientedBox(CInstance* instance)
{
    OrientedBox box{};
    InstanceSpriteInfo sprite;
    const InstanceServices& services = Instance_Services();
    int32_t index = instance->CollisionSprite();
    if (services.getSprite == nullptr || !services.getSprite(index, &sprite)) return box;
    float xs = instance->m_imageXScale, ys = instance->m_imageYScale;
    float L, T, R, B;
    // The service is given the scales and returns inclusive bounds, so they are not scaled again
    // here; the + 1 turns the last pixel into an edge.
    if (sprite.nineSliceEnabled && services.scaledBBox != nullptr) {
        int32_t l, t, r, b;
        services.scaledBBox(index, xs, ys, &l, &t, &r, &b);
        L = static_cast<float>(l);
        T = static_cast<float>(t);
        R = static_cast<float>(r + 1);
        B = static_cast<float>(b + 1);
    } else {
        // With columns 2 to 13, origin 8 and scale 2, L is (2 - 8) * 2 = -12 and R is (13 - 8 + 1)
        // * 2 = 12. A negative scale puts L to the right of R, which Project tolerates because it
        // takes the minimum and maximum.
        L = static_cast<float>(std::min(sprite.bboxLeft, sprite.bboxRight) - sprite.originX) * xs;
        R = static_cast<float>(std::max(sprite.bboxLeft, sprite.bboxRight) - sprite.originX + 1) * xs;
        T = static_cast<float>(std::min(sprite.bboxTop, sprite.bboxBottom) - sprite.originY) * ys;
        B = static_cast<float>(std::max(sprite.bboxTop, sprite.bboxBottom) - sprite.originY + 1) * ys;
    }
    // Degrees to radians, with the sign turned because y grows downwards: at 90 degrees the offset
    // (10, 0) becomes (0, -10), which is up on the screen.
    float theta = -instance->m_imageAngle * 3.1415927f / 180.0f;
    float c = std::cos(theta), s = std::sin(theta);
    // The half pixel suits the strict comparisons of the oriented tests: an unturned box from 0 to
    // 10 at x = 100 spans 99.5 to 109.5, so the whole coordinates 100 to 109 lie inside and 110
    // does not.
    float X = instance->m_x - 0.5f, Y = instance->m_y - 0.5f;
    // The corners must run around the outline, since GetAxes takes corners 0-1 and 1-2 as edges.
    const float frame[4][2] = {{L, T}, {R, T}, {R, B}, {L, B}};
    for (int i = 0; i < 4; ++i) {
        float u = frame[i][0], v = frame[i][1];
        box.corners[i][0] = c * u - s * v + X;
        box.corners[i][1] = c * v + s * u + Y;
    }
    return box;
}

// ---------------------------------------------------------------- shape tests

bool CInstance::CollidePoint(float x, float y, bool precise)
{
    Instance_TakeSkeletonBox(this);
    RefreshBox(this);
    // The box is half open: columns 10 to 19 accept x from 10 up to, but not including, 20.
    if (x >= static_cast<float>(m_bbox[2] + 1) || x < static_cast<float>(m_bbox[0]) ||
        y >= static_cast<float>(m_bbox[3] + 1) || y < static_cast<float>(m_bbox[1]))
        return false;
    if (Has(INSTANCE_DOOMED)) return false;
    InstanceSpriteInfo sprite;
    if (!CollisionSpriteInfo(this, &sprite)) return false;
    if (sprite.rotated) {
        OrientedBox box = CInstance_GetOrientedBox(this);
        float axes[2][2];
        box.GetAxes(axes);
        // A point has no edges, so the box's two axes decide alone; a point on the border is
        // outside.
        for (const auto& axis : axes) {
            float lo, hi;
            Project(box, axis, &lo, &hi);
            float p = ProjectPoint(x, y, axis);
            if (p >= hi || p <= lo) return false;
        }
    }
    // This test goes by the sprite's own precise setting, while the other three shapes go by the
    // instance's INSTANCE_PRECISE flag, which a skeleton box also sets.
    if (precise && sprite.precise) {
        const int32_t skeleton = SkeletonShape(this, 0, x, y, 0, 0);
        if (skeleton >= 0) return skeleton != 0;
        return PreciseShape(this, 0, Instance_Nearest(x), Instance_Nearest(y), 0, 0);
    }
    return true;
}

bool CInstance::CollideRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    Instance_TakeSkeletonBox(this);
    RefreshBox(this);
    if (RejectRectangle(this, x1, y1, x2, y2)) return false;
    if (Has(INSTANCE_DOOMED)) return false;
    InstanceSpriteInfo sprite;
    if (!CollisionSpriteInfo(this, &sprite)) return false;
    if (sprite.rotated) {
        // The rectangle becomes an unturned oriented box, so the same separating-axis test serves
        // both.
        OrientedBox rect{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
        if (!CInstance_GetOrientedBox(this).Overlaps(rect)) return false;
    }
    if (precise && Has(INSTANCE_PRECISE)) {
        const int32_t skeleton = SkeletonShape(this, 1, x1, y1, x2, y2);
        if (skeleton >= 0) return skeleton != 0;
    }
    // The mask test gets the corners sorted and rounded, whereas the skeleton above got them as
    // the caller gave them.
    if (precise && Has(INSTANCE_PRECISE))
        return PreciseShape(this, 1, Instance_Nearest(std::min(x1, x2)), Instance_Nearest(std::min(y1, y2)),
                            Instance_Nearest(std::max(x1, x2)), Instance_Nearest(std::max(y1, y2)));
    return true;
}

bool CInstance::CollideLine(float x1, float y1, float x2, float y2, bool precise)
{
    Instance_TakeSkeletonBox(this);
    RefreshBox(this);
    if (RejectRectangle(this, x1, y1, x2, y2)) return false;
    if (Has(INSTANCE_DOOMED)) return false;
    InstanceSpriteInfo sprite;
    if (!CollisionSpriteInfo(this, &sprite)) return false;
    // Ordering the ends by x means only the first can stick out on the left and only the second on
    // the right. The y values swap along to keep each end intact.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float left = static_cast<float>(m_bbox[0]);
    const float rightEdge = static_cast<float>(m_bbox[2] + 1);
    // Cuts the line at the box's left edge. For (0, 0) to (20, 40) and left = 10, y1 becomes 0 +
    // 10 * 40 / 20 = 20. The divisor cannot be 0: the box rejection has ensured that x2 reaches
    // left, which is greater than x1 here.
    if (left > x1) {
        y1 = y1 + (left - x1) * (y2 - y1) / (x2 - x1);
        x1 = left;
    }
    // The same cut on the right, starting from the already shortened line. With rightEdge = 15 the
    // example gives y2 = 40 + (15 - 20) * (40 - 20) / (20 - 10) = 30.
    if (x2 > rightEdge) {
        y2 = y2 + (rightEdge - x2) * (y2 - y1) / (x2 - x1);
        x2 = rightEdge;
    }
    const float top = static_cast<float>(m_bbox[1]);
    const float bottomEdge = static_cast<float>(m_bbox[3] + 1);
    // Both ends now lie within the box's columns, so the line misses the box only if both are
    // above it or both below. The tests from here on use the shortened line.
    if (top > y1 && top > y2) return false;
    if (y1 >= bottomEdge && y2 >= bottomEdge) return false;
    if (sprite.rotated && !CInstance_GetOrientedBox(this).OverlapsLine(x1, y1, x2, y2)) return false;
    if (precise && Has(INSTANCE_PRECISE)) {
        const int32_t skeleton = SkeletonShape(this, 2, x1, y1, x2, y2);
        if (skeleton >= 0) return skeleton != 0;
    }
    if (precise && Has(INSTANCE_PRECISE))
        return PreciseShape(this, 2, Instance_Nearest(x1), Instance_Nearest(y1), Instance_Nearest(x2),
                            Instance_Nearest(y2));
    return true;
}

bool CInstance::CollideEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    Instance_TakeSkeletonBox(this);
    RefreshBox(this);
    if (RejectRectangle(this, x1, y1, x2, y2)) return false;
    if (Has(INSTANCE_DOOMED)) return false;
    InstanceSpriteInfo sprite;
    if (!CollisionSpriteInfo(this, &sprite)) return false;
    const int32_t X0 = Instance_Nearest(std::min(x1, x2)), X1 = Instance_Nearest(std::max(x1, x2));
    const int32_t Y0 = Instance_Nearest(std::min(y1, y2)), Y1 = Instance_Nearest(std::max(y1, y2));
    // An ellipse without width or height after rounding is tested as a rectangle, which also keeps
    // a zero radius out of OverlapsEllipse.
    if (X0 == X1 || Y0 == Y1) return CollideRectangle(x1, y1, x2, y2, precise);

    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const int32_t* box = m_bbox;
    // If the centre lies within the box's columns or rows, the ellipse's full height or width
    // passes through them, and the overlap of the bounds already proves contact. Otherwise a
    // corner is the box's nearest point, and the corners are tried below.
    bool reaches = (box[0] <= cx && cx <= box[2]) || (box[1] <= cy && cy <= box[3]);
    if (!reaches) {
        const int32_t ex = (X0 + X1) / 2, ey = (Y0 + Y1) / 2;
        // Half-axes of 0 (ends one pixel apart) divide in double: the quotient is infinite or NaN, never inside.
        const double hx = static_cast<double>((X1 - X0) / 2), hy = static_cast<double>((Y1 - Y0) / 2);
        const int32_t corners[4][2] = {{box[0], box[1]}, {box[0], box[3]}, {box[2], box[1]}, {box[2], box[3]}};
        for (const auto& corner : corners) {
            // Inside means u² + v² of at most 1. For bounds 0 to 20 by 0 to 10, the corner (16, 8)
            // gives 0.6 and 0.6, a sum of 0.72, so it is inside; (18, 9) gives 1.28 and is
            // outside.
            double u = (corner[0] - ex) / hx, v = (corner[1] - ey) / hy;
            if (u * u + v * v <= 1.0) {
                reaches = true;
                break;
            }
        }
        if (!reaches) return false;
    }
    if (sprite.rotated) {
        OrientedBox oriented = CInstance_GetOrientedBox(this);
        if (!oriented.OverlapsEllipse(cx, cy, std::fabs(x2 - x1) * 0.5f, std::fabs(y2 - y1) * 0.5f)) return false;
    }
    if (precise && Has(INSTANCE_PRECISE)) {
        const int32_t skeleton = SkeletonShape(this, 3, float(X0), float(Y0), float(X1), float(Y1));
        if (skeleton >= 0) return skeleton != 0;
        return PreciseShape(this, 3, X0, Y0, X1, Y1);
    }
    return true;
}

// a has a skeleton and no mask: both boxes come from posed skeletons where there are any, and the precise test
// is a's skeleton against b's skeleton or b's sprite. No oriented test is made on this road.
bool Collision_SkeletonInstance(CInstance* a, CInstance* b, bool precise)
{
    Instance_TakeSkeletonBox(a);
    Instance_TakeSkeletonBox(b);
    RefreshBox(a);
    RefreshBox(b);
    const int32_t* ab = a->m_bbox;
    const int32_t* bb = b->m_bbox;
    if (bb[0] >= ab[2] + 1 || bb[2] < ab[0] || bb[1] >= ab[3] + 1 || bb[3] < ab[1]) return false;
    InstanceSpriteInfo sb;
    // Only b needs a collision sprite here; a is represented by its skeleton.
    if (!CollisionSpriteInfo(b, &sb)) return false;
    if (!precise) return true;
    const InstanceServices& services = Instance_Services();
    InstanceSpriteInfo sa;
    const bool aPrecise =
        services.getSprite != nullptr && services.getSprite(a->m_spriteIndex, &sa) && sa.precise;
    // One precise side is enough to ask the service. If a's own sprite cannot be found, a counts
    // as not precise.
    if (!aPrecise && !sb.precise) return true;
    return services.skeletonInstances == nullptr || services.skeletonInstances(a, b);
}

bool Collision_Instance(CInstance* a, CInstance* b, bool precise, bool refreshBoxes)
{
    if (a == b || a->Has(INSTANCE_DOOMED) || b->Has(INSTANCE_DOOMED)) return false;
    // Collision_SkeletonInstance expects the skeleton's owner first, hence the swapped arguments
    // for b. If both qualify, a takes the first place.
    if (a->m_maskIndex < 0 && HasSkeleton(a)) return Collision_SkeletonInstance(a, b, precise);
    if (b->m_maskIndex < 0 && HasSkeleton(b)) return Collision_SkeletonInstance(b, a, precise);
    // A caller that passes false must have brought both boxes up to date itself. The skeleton
    // branches above refresh them regardless.
    if (refreshBoxes) {
        RefreshBox(b);
        RefreshBox(a);
    }
    const int32_t* ab = a->m_bbox;
    const int32_t* bb = b->m_bbox;
    if (bb[0] >= ab[2] + 1 || bb[2] < ab[0] || bb[1] >= ab[3] + 1 || bb[3] < ab[1]) return false;
    InstanceSpriteInfo sa, sb;
    if (!CollisionSpriteInfo(a, &sa) || !CollisionSpriteInfo(b, &sb)) return false;
    // For two unturned sprites the box overlap is the whole answer, unless precision is asked for
    // and at least one mask is precise. Such a pair still goes through the oriented test before
    // the masks are compared.
    if (!sa.rotated && !sb.rotated) {
        if (!precise) return true;
        if (!sa.precise && !sb.precise) return true;
    }
    if (!CInstance_GetOrientedBox(a).Overlaps(CInstance_GetOrientedBox(b))) return false;
    if (precise && (sa.precise || sb.precise)) {
        const InstanceServices& services = Instance_Services();
        if (services.preciseInstances == nullptr) return true;
        // Unlike PreciseShape, the positions are handed over without going through
        // Instance_Nearest.
        PreciseInstanceSide sideA{a->CollisionSprite(), static_cast<int32_t>(a->m_imageIndex), a->m_bbox,
                                  a->m_x, a->m_y, a->m_imageXScale, a->m_imageYScale, a->m_imageAngle};
        PreciseInstanceSide sideB{b->CollisionSprite(), static_cast<int32_t>(b->m_imageIndex), b->m_bbox,
                                  b->m_x, b->m_y, b->m_imageXScale, b->m_imageYScale, b->m_imageAngle};
        return services.preciseInstances(sideA, sideB);
    }
    return true;
}
