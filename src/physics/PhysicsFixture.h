// Fixture descriptions: a shape (circle, box, edge, polygon or chain, in metres) with its material and the
// settings a new body takes, kept in a run-wide registry under integer ids and bound to instances by the world.
#pragma once

#include <box2d/b2_fixture.h>

#include <cstdint>

class CInstance;

enum class PhysicsShapeKind
{
    None,
    Circle,
    Box, // a polygon without a point list
    Edge,
    Polygon,
    Chain,
};

struct PhysicsPoint
{
    float x, y;
};

class CPhysicsFixture
{
public:
    CPhysicsFixture() = default;
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    // A new record under the next id (the first is 1; ids are never reused).
    static CPhysicsFixture* Create();
    static CPhysicsFixture* Find(int32_t id);
    static bool Delete(int32_t id);
    // Empties the registry (end of the program).
    static void DeleteAll();

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Adds an outline point (metres); false when it cannot be taken (see the shape kinds).
    bool AddPoint(float x, float y);
    void ReservePoints(int32_t capacity);
    // Builds the polygon or chain from its points before a binding; false (after the error) when it cannot be.
    bool Finalise(CInstance* instance);

    void SetDensity(float value) { m_definition.density = value; }
    void SetRestitution(float value) { m_definition.restitution = value; }
    void SetFriction(float value) { m_definition.friction = value < 0.0f ? 0.0f : value; }
    void SetCollisionGroup(int32_t group) { m_definition.filter.groupIndex = static_cast<int16_t>(group); }
    void SetSensor(bool on) { m_definition.isSensor = on; }

    PhysicsShapeKind Kind() const { return m_kind; }
    b2Shape* Shape() const { return m_shape; }
    const b2FixtureDef& Definition() const { return m_definition; }
    int32_t Id() const { return m_id; }
    int32_t PointCount() const { return m_pointCount; }
    const PhysicsPoint* Points() const { return m_points; }

    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    bool m_awake = true;
    bool m_kinematic = false;
    bool m_chainLoop = false;

private:
    void ClearShape();

    PhysicsShapeKind m_kind = PhysicsShapeKind::None;
    b2Shape* m_shape = nullptr;
    PhysicsPoint* m_points = nullptr;
    int32_t m_pointCount = 0;
    int32_t m_pointCapacity = 0;
    int32_t m_id = 0;
    b2FixtureDef m_definition = DefaultDefinition();

    static b2FixtureDef DefaultDefinition();
};

// Adds (dx, dy) to the points that place a shape: a circle's centre, an edge's ends, a polygon's or a chain's
// vertices (a polygon's centroid and a chain's ghost vertices stay).
void Physics_TranslateShape(b2Shape* shape, float dx, float dy);

// Whether the library can take the shape as it stands (finite values, a polygon of 3 to 8 vertices with a
// non-degenerate convex hull, chain points far enough apart); a failed check goes to the assertion handler.
bool Physics_CheckShape(const b2Shape* shape);
// The same for a polygon about to be built from points.
bool Physics_CheckPolygonPoints(const b2Vec2* points, int32_t count);
// The same for chain points (consecutive points, and the last and the first of a loop, further apart than the
// library's linear slop).
bool Physics_CheckChainPoints(const b2Vec2* points, int32_t count, bool loop);
