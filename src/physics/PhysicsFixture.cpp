/*
 * Builds fixture descriptions step by step and checks shapes before the library works with them. A
 * record from Create gets its shape through one of the Set...Shape methods, each of which first
 * drops the previous shape and points. Polygons and chains then collect points through AddPoint,
 * and Finalise turns those points into library geometry. The record owns its library shape and its
 * point array, while m_definition.shape is a second pointer to the same shape. Records are found
 * by id in one registry that is built on first use.
 */
#include "physics/PhysicsFixture.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/CInstance.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "physics/PhysicsAssert.h"
#include "room/ObjectTypes.h"

namespace {

constexpr int32_t kFixtureBuckets = 1024;
// AddPoint refuses a ninth polygon point because of this limit, and Finalise sizes its local array
// by it. A chain merely starts with this much room and grows.
constexpr int32_t kPolygonPointCapacity = 8;

Hash<CPhysicsFixture, HashMixedBuckets>*& FixtureRegistry()
{
    static Hash<CPhysicsFixture, HashMixedBuckets>* registry = nullptr;
    if (registry == nullptr) registry = new Hash<CPhysicsFixture, HashMixedBuckets>(kFixtureBuckets);
    return registry;
}

// DeleteAll does not reset this counter, so ids given out before it do not come back for new
// records.
int32_t g_nextFixtureId = 1;

bool FinitePoint(const b2Vec2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Twice the signed area of the triangle (o, a, b): positive when a to b turns anticlockwise around o.
float FixtureCross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Area of the convex hull of the points and its vertex count (monotone chain; collinear points left out).
float HullArea(std::vector<b2Vec2> points, int32_t* hullCount)
{
    // The comparison orders finite coordinates only; a NaN would break the ordering std::sort
    // relies on, so the caller rejects such points first.
    std::sort(points.begin(), points.end(),
              [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // The lower pass writes at most n entries and the upper pass at most n - 1, so twice the point
    // count is enough.
    std::vector<b2Vec2> hull(points.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // A clockwise or straight turn drops the middle point: for (0,0), (1,0), (2,0) the cross
        // product is 0 and (1,0) goes.
        while (k >= 2 && FixtureCross(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        hull[k++] = points[i];
    }
    // The way back builds the upper hull, and t stops the pops from eating into the finished lower
    // hull. The list must not be empty, because size() - 1 is unsigned; the caller passes at least
    // three points.
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && FixtureCross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0.0f)
            --k;
        hull[k++] = points[i - 1];
    }
    if (k > 0) --k; // the first point closes the loop
    *hullCount = static_cast<int32_t>(k);
    // Sums the cross products of neighbouring vertices, which gives twice the area: the corners of
    // a unit square add up to 2, and half of that is 1.
    float area = 0.0f;
    for (size_t i = 0; i < k; ++i) {
        const b2Vec2& a = hull[i];
        const b2Vec2& b = hull[(i + 1) % k];
        area += a.x * b.y - a.y * b.x;
    }
    return 0.5f * std::fabs(area);
}

} // namespace

// Group 0 leaves the collision decision to the category and mask bits, and category 1 against a
// full mask lets two default fixtures collide. With density 0 the fixture adds no mass to its body
// until SetDensity is called.
b2FixtureDef CPhysicsFixture::DefaultDefinition()
{
    b2FixtureDef def;
    def.shape = nullptr;
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
    return def;
}

CPhysicsFixture::~CPhysicsFixture()
{
    ClearShape();
}

CPhysicsFixture* CPhysicsFixture::Create()
{
    auto* fixture = new CPhysicsFixture();
    fixture->m_id = g_nextFixtureId++;
    FixtureRegistry()->Insert(fixture->m_id, fixture);
    return fixture;
}

CPhysicsFixture* CPhysicsFixture::Find(int32_t id)
{
    return FixtureRegistry()->Find(id);
}

bool CPhysicsFixture::Delete(int32_t id)
{
    CPhysicsFixture* fixture = FixtureRegistry()->Find(id);
    if (fixture == nullptr) return false;
    // The id leaves the registry before the record is destroyed, so a later Find cannot return a
    // dead pointer.
    FixtureRegistry()->Delete(id);
    delete fixture;
    return true;
}

void CPhysicsFixture::DeleteAll()
{
    FixtureRegistry()->Clear();
}

// Takes the record back to kind None but keeps its id, material, filter and body settings, so a
// change of shape does not lose them. The definition's shape pointer has to be cleared together
// with m_shape, or it would refer to freed memory.
void CPhysicsFixture::ClearShape()
{
    delete m_shape;
    m_shape = nullptr;
    m_definition.shape = nullptr;
    MM_FREE(m_points);
    m_points = nullptr;
    m_pointCount = 0;
    m_pointCapacity = 0;
    m_kind = PhysicsShapeKind::None;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    ClearShape();
    auto* circle = new b2CircleShape();
    circle->m_radius = radius;
    circle->m_p.Set(0.0f, 0.0f);
    m_shape = circle;
    m_definition.shape = m_shape;
    m_kind = PhysicsShapeKind::Circle;
}

// Takes half sizes: 2 and 1 give a box 4 wide and 2 high. No point list is made, so AddPoint
// refuses points and Finalise has nothing to build.
void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    ClearShape();
    auto* box = new b2PolygonShape();
    box->SetAsBox(halfWidth, halfHeight);
    m_shape = box;
    m_definition.shape = m_shape;
    m_kind = PhysicsShapeKind::Box;
}

// The edge is complete at once. Its ends are also kept in the point list, where Points() can
// report them.
void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape();
    ReservePoints(2);
    m_points[0] = {x1, y1};
    m_points[1] = {x2, y2};
    m_pointCount = 2;
    auto* edge = new b2EdgeShape();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    m_shape = edge;
    m_definition.shape = m_shape;
    m_kind = PhysicsShapeKind::Edge;
}

// The library polygon stays without vertices until Finalise copies the collected points into it.
void CPhysicsFixture::SetPolygonShape()
{
    ClearShape();
    m_shape = new b2PolygonShape();
    m_definition.shape = m_shape;
    ReservePoints(kPolygonPointCapacity);
    m_kind = PhysicsShapeKind::Polygon;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape();
    // Has no effect on the library chain yet; Finalise reads it to choose between a closed loop
    // and an open chain.
    m_chainLoop = loop;
    m_shape = new b2ChainShape();
    m_definition.shape = m_shape;
    ReservePoints(kPolygonPointCapacity);
    m_kind = PhysicsShapeKind::Chain;
}

// Moves the list to a new block and keeps as many points as fit: going down to 4 with 6 stored
// leaves the first 4. A pointer taken from Points() before the call is stale afterwards.
void CPhysicsFixture::ReservePoints(int32_t capacity)
{
    if (capacity < 0) capacity = 0;
    auto* points = static_cast<PhysicsPoint*>(MM_ALLOC(sizeof(PhysicsPoint) * static_cast<size_t>(capacity), true));
    if (m_points != nullptr)
        std::memcpy(points, m_points, sizeof(PhysicsPoint) * static_cast<size_t>(std::min(capacity, m_pointCount)));
    MM_FREE(m_points);
    m_points = points;
    m_pointCapacity = capacity;
    if (m_pointCount > capacity) m_pointCount = capacity;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (m_shape == nullptr) {
        VM_ThrowError("physics_fixture_add_point called without shape having been set");
        return false;
    }
    switch (m_kind) {
    case PhysicsShapeKind::Polygon: {
        if (m_pointCount >= kPolygonPointCapacity) return false;
        m_points[m_pointCount++] = {x, y};
        if (m_pointCount < 3) return true;
        // Tests the outline from the third point on: for each edge a to b, the other points must
        // lie on its positive side. (0,0), (1,0), (1,1) gives c = 1 for the first edge and passes,
        // while (0,0), (1,1), (1,0) gives -1 and is refused. The small negative tolerance lets
        // collinear points and rounding through.
        for (int32_t i = 0; i < m_pointCount; ++i) {
            const PhysicsPoint& a = m_points[i];
            const PhysicsPoint& b = m_points[(i + 1) % m_pointCount];
            for (int32_t j = 0; j < m_pointCount; ++j) {
                if (j == i || j == (i + 1) % m_pointCount) continue;
                const PhysicsPoint& p = m_points[j];
                float c = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
                if (c <= -0.00001f) {
                    VM_ThrowError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
                    return false;
                }
            }
        }
        return true;
    }
    case PhysicsShapeKind::Chain:
        // Grows by half, from 8 to 12 to 18. The second operand matters for tiny capacities, where
        // 1 * 3 / 2 is still 1 and no room would be gained.
        if (m_pointCount == m_pointCapacity) ReservePoints(std::max(m_pointCount * 3 / 2, m_pointCount + 1));
        m_points[m_pointCount++] = {x, y};
        return true;
    default:
        // Circles, edges and boxes (a polygon without a point list) take no points.
        return false;
    }
}

bool CPhysicsFixture::Finalise(CInstance* instance)
{
    // Circles, boxes and records without a shape have no point list, so there is nothing to build
    // for them. An edge has one but passes through both branches below unchanged.
    if (m_points == nullptr) return true;
    if (m_kind == PhysicsShapeKind::Polygon) {
        if (m_pointCount <= 2) {
            const char* name = instance != nullptr ? Object_GetName(instance->m_objectIndex) : nullptr;
            VM_ThrowError("Too few vertices in polygon shape fixture for %s", name != nullptr ? name : "<undefined>");
            return false;
        }
        b2Vec2 points[kPolygonPointCapacity];
        for (int32_t i = 0; i < m_pointCount; ++i)
            points[i].Set(m_points[i].x, m_points[i].y);
        // Checked before Set, because the library asserts on a degenerate outline instead of
        // returning an error.
        if (!Physics_CheckPolygonPoints(points, m_pointCount)) return false;
        static_cast<b2PolygonShape*>(m_shape)->Set(points, m_pointCount);
        return true;
    }
    if (m_kind == PhysicsShapeKind::Chain) {
        std::vector<b2Vec2> points(static_cast<size_t>(m_pointCount));
        for (int32_t i = 0; i < m_pointCount; ++i)
            points[static_cast<size_t>(i)].Set(m_points[i].x, m_points[i].y);
        if (!Physics_CheckChainPoints(points.data(), m_pointCount, m_chainLoop)) return false;
        auto* chain = static_cast<b2ChainShape*>(m_shape);
        // The library expects an empty chain before it creates vertices, so an earlier build is
        // released first and Finalise can run again on the same record.
        chain->Clear();
        if (m_chainLoop) {
            chain->CreateLoop(points.data(), m_pointCount);
        } else {
            // Ghost vertices continue the first and the last segment, so the ends collide like a plain edge.
            const b2Vec2& p0 = points[0];
            const b2Vec2& p1 = points[1];
            const b2Vec2& q0 = points[static_cast<size_t>(m_pointCount - 1)];
            const b2Vec2& q1 = points[static_cast<size_t>(m_pointCount - 2)];
            // The check above guarantees two points, so p1 and q1 exist. For a chain that starts
            // (0,0), (1,0) the first ghost vertex is (-1,0).
            chain->CreateChain(points.data(), m_pointCount, p0 + (p0 - p1), q0 + (q0 - q1));
        }
    }
    return true;
}

// Changes the shape in place. The point list of a fixture record does not follow, so a later
// Finalise of a polygon or chain rebuilds it at its unshifted position.
void Physics_TranslateShape(b2Shape* shape, float dx, float dy)
{
    if (shape == nullptr) return;
    const b2Vec2 d(dx, dy);
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        static_cast<b2CircleShape*>(shape)->m_p += d;
        break;
    case b2Shape::e_edge: {
        auto* edge = static_cast<b2EdgeShape*>(shape);
        edge->m_vertex1 += d;
        edge->m_vertex2 += d;
        break;
    }
    case b2Shape::e_polygon: {
        auto* polygon = static_cast<b2PolygonShape*>(shape);
        for (int32_t i = 0; i < polygon->m_count; ++i)
            polygon->m_vertices[i] += d;
        break;
    }
    case b2Shape::e_chain: {
        auto* chain = static_cast<b2ChainShape*>(shape);
        for (int32_t i = 0; i < chain->m_count; ++i)
            chain->m_vertices[i] += d;
        break;
    }
    default:
        break;
    }
}

bool Physics_CheckPolygonPoints(const b2Vec2* points, int32_t count)
{
    if (!Physics_Check(3 <= count && count <= b2_maxPolygonVertices, L"3 <= count && count <= b2_maxPolygonVertices"))
        return false;
    std::vector<b2Vec2> unique;
    for (int32_t i = 0; i < count; ++i) {
        if (!Physics_Check(FinitePoint(points[i]), L"b2IsValid(vertices[i])")) return false;
        bool close = false;
        // Points closer than half the linear slop to one already kept count as one, so a triangle
        // with two nearly equal corners fails the count below.
        for (const b2Vec2& u : unique)
            if (b2DistanceSquared(points[i], u) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) close = true;
        if (!close) unique.push_back(points[i]);
    }
    if (!Physics_Check(unique.size() >= 3, L"n >= 3")) return false;
    // The hull count catches outlines without width: three points on one line leave a hull of 2.
    int32_t hullCount = 0;
    float area = HullArea(unique, &hullCount);
    if (!Physics_Check(hullCount >= 3, L"m >= 3")) return false;
    return Physics_Check(area > 2.0f * b2_epsilon, L"area > b2_epsilon");
}

bool Physics_CheckChainPoints(const b2Vec2* points, int32_t count, bool loop)
{
    // The count is tested before anything else because the code below and the callers index the
    // first and last points.
    if (loop) {
        if (!Physics_Check(count >= 3, L"count >= 3")) return false;
    } else if (!Physics_Check(count >= 2, L"count >= 2")) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!Physics_Check(FinitePoint(points[i]), L"b2IsValid(vertices[i])")) return false;
    // Distances are compared squared. With a slop of 0.005, points 0.004 apart give 0.000016
    // against 0.000025 and fail.
    const float slop = b2_linearSlop * b2_linearSlop;
    for (int32_t i = 1; i < count; ++i)
        if (!Physics_Check(b2DistanceSquared(points[i - 1], points[i]) > slop,
                           L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"))
            return false;
    // A loop is closed by the library, so repeating the first point at the end gives distance 0
    // here and is refused.
    if (loop)
        return Physics_Check(b2DistanceSquared(points[count - 1], points[0]) > slop,
                             L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
    return true;
}

// Inspects a shape that is already built. Null and unlisted shape types return false without a
// report to the assertion handler.
bool Physics_CheckShape(const b2Shape* shape)
{
    if (shape == nullptr) return false;
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        auto* circle = static_cast<const b2CircleShape*>(shape);
        return Physics_Check(FinitePoint(circle->m_p) && std::isfinite(circle->m_radius) && circle->m_radius >= 0.0f,
                             L"b2IsValid(radius) && radius >= 0.0f");
    }
    case b2Shape::e_edge: {
        auto* edge = static_cast<const b2EdgeShape*>(shape);
        return Physics_Check(FinitePoint(edge->m_vertex1) && FinitePoint(edge->m_vertex2), L"b2IsValid(vertices)");
    }
    case b2Shape::e_polygon: {
        auto* polygon = static_cast<const b2PolygonShape*>(shape);
        if (!Physics_Check(3 <= polygon->m_count && polygon->m_count <= b2_maxPolygonVertices,
                           L"3 <= count && count <= b2_maxPolygonVertices"))
            return false;
        float area = 0.0f;
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const b2Vec2& a = polygon->m_vertices[i];
            const b2Vec2& b = polygon->m_vertices[(i + 1) % polygon->m_count];
            if (!Physics_Check(FinitePoint(a), L"b2IsValid(vertices[i])")) return false;
            area += a.x * b.y - a.y * b.x;
        }
        // The area keeps its sign here, unlike in HullArea, so vertices in clockwise order give a
        // negative value and fail.
        return Physics_Check(0.5f * area > b2_epsilon, L"area > b2_epsilon");
    }
    case b2Shape::e_chain: {
        auto* chain = static_cast<const b2ChainShape*>(shape);
        // Only the vertex count is tested here; spacing and finite values are covered by
        // Physics_CheckChainPoints before the chain is built.
        return Physics_Check(chain->m_count >= 2, L"count >= 2");
    }
    default:
        return false;
    }
}
