// The world's particle operations as scripts reach them: room pixels become metres with the world's scale,
// degrees become radians, colours become bytes.
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>

#include "core/RValue.h"
#include "io/Buffer.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"

namespace {

constexpr float kParticlePi = 3.1415927f;
// Bounds the local vertex arrays below as well as the points a script can add, so an index under
// this limit fits both the arrays and the library's polygon.
constexpr int32_t kGroupPolygonMax = 8;

// The alpha byte: the integer part of alpha × 255, within 0 .. 255 (a value outside, or not a number, would
// not fit the byte).
uint8_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    // Written as a negated comparison so that NaN also ends at 0. The cast below then only sees
    // values between 0 and 255: alpha 0.5 gives 127.5 and so 127.
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255 : static_cast<uint8_t>(a);
}

// The colour's lowest byte goes first, then the next two; bits 24 and up are dropped, because
// opacity comes from the separate alpha.
PhysicsParticleColour ParticleColour(int32_t colour, float alpha)
{
    return PhysicsParticleColour{static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
                                 static_cast<uint8_t>((colour >> 16) & 0xFF), AlphaByte(alpha)};
}

void WriteTyped(IBuffer* buffer, int32_t type, double value)
{
    // The value travels as a double, which holds every 32-bit integer exactly, so flags and packed
    // colours lose no bits on the way to the buffer.
    RValue v = RValue_MakeReal(value);
    buffer->Write(type, &v);
}

} // namespace

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                                      int32_t category)
{
    // One factor serves positions and velocities, since only the length unit changes and seconds
    // stay seconds. At a scale of 0.1, x = 50 pixels becomes 5 metres.
    const float s = m_pixelToMetreScale;
    return m_particles->CreateParticle(flags, b2Vec2(x * s, y * s), b2Vec2(vx * s, vy * s),
                                       ParticleColour(colour, alpha), category);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    m_particles->DestroyParticle(index);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    const float s = m_pixelToMetreScale;
    b2PolygonShape box;
    // SetAsBox takes half sizes around the shape's own origin and the transform moves it, so x and
    // y are the box's centre. At scale 0.1, x = 100 and halfWidth = 20 cover 8 to 12 metres.
    box.SetAsBox(halfWidth * s, halfHeight * s);
    m_particles->DestroyParticlesInShape(box, b2Transform(b2Vec2(x * s, y * s), b2Rot(0.0f)));
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    const float s = m_pixelToMetreScale;
    b2CircleShape circle;
    circle.m_radius = radius * s;
    // The centre is stored in the shape itself, so the transform must stay the identity or the
    // offset would count twice. SetIdentity is needed because b2Transform's default constructor
    // sets nothing.
    circle.m_p.Set(x * s, y * s);
    b2Transform identity;
    identity.SetIdentity();
    m_particles->DestroyParticlesInShape(circle, identity);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t count)
{
    const float s = m_pixelToMetreScale;
    // Points after the eighth are ignored; the array must hold two floats for each point that is
    // used.
    const int32_t n = std::min(count, kGroupPolygonMax);
    b2Vec2 vertices[kGroupPolygonMax];
    for (int32_t i = 0; i < n; ++i)
        vertices[i].Set(points[2 * i] * s, points[2 * i + 1] * s);
    // Checked before Set, because the library asserts on too few or degenerate points. On a
    // refusal no particle is deleted.
    if (!Physics_CheckPolygonPoints(vertices, n)) return;
    b2PolygonShape polygon;
    polygon.Set(vertices, n);
    b2Transform identity;
    identity.SetIdentity();
    m_particles->DestroyParticlesInShape(polygon, identity);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    // Replaces the whole flag word; to add one flag, the caller must pass the old ones too.
    if (index >= 0 && index < m_particles->Count()) m_particles->Flags()[index] = flags;
}

void CPhysicsWorld::SetCategoryParticleFlags(int32_t category, uint32_t flags)
{
    const int32_t* user = m_particles->UserData();
    for (int32_t i = 0; i < m_particles->Count(); ++i)
        if (category == 0 || user[i] == category) m_particles->Flags()[i] = flags;
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category)
{
    const float s = m_pixelToMetreScale;
    // The definition is shared state: this call fills in everything but the shape, a
    // SetParticleGroup call supplies that, and EndParticleGroup uses both.
    PhysicsParticleGroupDef& def = m_particles->Definition();
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position.Set(x * s, y * s);
    // The angle changes sign on its way to radians while the angular velocity below keeps its own:
    // 90 becomes about -1.571 here and +1.571 there.
    def.angle = -angle * kParticlePi / 180.0f;
    def.linearVelocity.Set(vx * s, vy * s);
    def.angularVelocity = angularVelocity * kParticlePi / 180.0f;
    def.colour = ParticleColour(colour, alpha);
    def.strength = strength;
    def.destroyAutomatically = true;
    def.userData = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    auto* circle = new b2CircleShape();
    // The radius is made positive, and the circle sits at the origin because the group's place is
    // already in the definition's position.
    circle->m_radius = std::fabs(radius * m_pixelToMetreScale);
    circle->m_p.Set(0.0f, 0.0f);
    m_particles->Definition().SetShape(circle);
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    // A zero half size would give a box without area, so it becomes one pixel before scaling: a
    // box two pixels across.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    auto* box = new b2PolygonShape();
    box->SetAsBox(halfWidth * m_pixelToMetreScale, halfHeight * m_pixelToMetreScale);
    m_particles->Definition().SetShape(box);
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    auto* polygon = new b2PolygonShape();
    // Starts with no vertices; AddParticleGroupPoint appends them one by one, and calling this
    // again begins a fresh outline.
    polygon->m_count = 0;
    m_particles->Definition().SetShape(polygon);
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    b2Shape* shape = m_particles->Definition().shape;
    if (shape == nullptr || shape->GetType() != b2Shape::e_polygon) return;
    auto* polygon = static_cast<b2PolygonShape*>(shape);
    // Further points are dropped silently, which keeps the write below inside the shape's fixed
    // vertex array.
    if (polygon->m_count >= kGroupPolygonMax) return;
    // Writes the vertex directly, bypassing Set, so the normals and centroid are not valid until
    // EndParticleGroup rebuilds the shape.
    polygon->m_vertices[polygon->m_count++].Set(x * m_pixelToMetreScale, y * m_pixelToMetreScale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    b2Shape* shape = m_particles->Definition().shape;
    // A box is a polygon shape too, so it takes this path with its four corners; a circle goes
    // straight to EndGroup.
    if (shape != nullptr && shape->GetType() == b2Shape::e_polygon) {
        // Rebuilt from its own vertices (normals and centroid), checked first.
        auto* polygon = static_cast<b2PolygonShape*>(shape);
        b2Vec2 vertices[kGroupPolygonMax];
        const int32_t n = polygon->m_count;
        std::copy(polygon->m_vertices, polygon->m_vertices + n, vertices);
        // On a refusal no group is made and the definition keeps its shape.
        if (!Physics_CheckPolygonPoints(vertices, n)) return -1;
        // Set builds the convex hull, so points inside the outline do not survive and the vertex
        // order may change.
        polygon->Set(vertices, n);
    }
    return m_particles->EndGroup();
}

void CPhysicsWorld::JoinParticleGroups(int32_t slotA, int32_t slotB)
{
    m_particles->JoinGroups(slotA, slotB);
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot)
{
    m_particles->DestroyGroup(slot);
}

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t slot) const
{
    const PhysicsParticleGroup* g = m_particles->Group(slot);
    // The range is half open: first 10 and last 14 mean 4 particles. An unknown slot also reads as
    // 0.
    return g != nullptr ? g->last - g->first : 0;
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t slot) const
{
    const PhysicsParticleGroup* g = m_particles->Group(slot);
    return g != nullptr ? g->groupFlags : 0u;
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t slot, uint32_t flags)
{
    if (PhysicsParticleGroup* g = m_particles->Group(slot)) g->groupFlags = flags;
}

float CPhysicsWorld::GetParticleGroupX(int32_t slot) const
{
    const PhysicsParticleGroup* g = m_particles->Group(slot);
    // This is the origin of the group's transform, converted back to pixels;
    // GetParticleGroupCentreX reads the centre from the group's statistics instead.
    return g != nullptr ? g->transform.p.x / m_pixelToMetreScale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupY(int32_t slot) const
{
    const PhysicsParticleGroup* g = m_particles->Group(slot);
    return g != nullptr ? g->transform.p.y / m_pixelToMetreScale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupAngle(int32_t slot) const
{
    const PhysicsParticleGroup* g = m_particles->Group(slot);
    return g != nullptr ? g->transform.q.GetAngle() * 180.0f / kParticlePi : 0.0f;
}

// Defines one getter per statistic. EXPR is expanded inside the body, which is why the arguments
// below can name the local st. Each call asks GroupStats again, after the null check that makes
// dereferencing g valid.
#define PHYSICS_GROUP_STAT(NAME, EXPR)                                                                              \
    float CPhysicsWorld::NAME(int32_t slot) const                                                                   \
    {                                                                                                               \
        const PhysicsParticleGroup* g = m_particles->Group(slot);                                                   \
        if (g == nullptr) return 0.0f;                                                                              \
        const PhysicsParticleGroupStats st = m_particles->GroupStats(*g);                                           \
        return EXPR;                                                                                                \
    }
// Lengths and speeds are divided by the scale and the angular velocity becomes degrees, but mass
// and inertia are returned in the library's units.
PHYSICS_GROUP_STAT(GetParticleGroupCentreX, st.centre.x / m_pixelToMetreScale)
PHYSICS_GROUP_STAT(GetParticleGroupCentreY, st.centre.y / m_pixelToMetreScale)
PHYSICS_GROUP_STAT(GetParticleGroupVelX, st.linearVelocity.x / m_pixelToMetreScale)
PHYSICS_GROUP_STAT(GetParticleGroupVelY, st.linearVelocity.y / m_pixelToMetreScale)
PHYSICS_GROUP_STAT(GetParticleGroupAngularVelocity, st.angularVelocity * 180.0f / kParticlePi)
PHYSICS_GROUP_STAT(GetParticleGroupMass, st.mass)
PHYSICS_GROUP_STAT(GetParticleGroupInertia, st.inertia)
#undef PHYSICS_GROUP_STAT

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end) const
{
    const int32_t count = m_particles->Count();
    // A range that does not fit is refused whole, not clipped: with 10 particles, 8 to 12 writes
    // nothing. With no particles, even 0 to 0 stops here.
    if (buffer == nullptr || first < 0 || first >= count || end < first || end > count) return;
    const int32_t start = buffer->Position();
    const float s = m_pixelToMetreScale;
    const b2Vec2* positions = m_particles->Positions();
    const b2Vec2* velocities = m_particles->Velocities();
    const PhysicsParticleColour* colours = m_particles->Colours();
    const int32_t* user = m_particles->UserData();
    for (int32_t i = first; i < end; ++i) {
        // Fields follow in this fixed order and an unselected one leaves no gap, so a reader needs
        // the same dataFlags. All five together are 28 bytes of values per particle.
        if (dataFlags & 1) WriteTyped(buffer, BUFFER_U32, m_particles->Flags()[i]);
        if (dataFlags & 2) {
            WriteTyped(buffer, BUFFER_F32, positions[i].x / s);
            WriteTyped(buffer, BUFFER_F32, positions[i].y / s);
        }
        if (dataFlags & 4) {
            WriteTyped(buffer, BUFFER_F32, velocities[i].x / s);
            WriteTyped(buffer, BUFFER_F32, velocities[i].y / s);
        }
        if (dataFlags & 8) {
            const PhysicsParticleColour& c = colours[i];
            // Packs alpha, red, green, blue from the top byte down: opaque red is 0xFFFF0000. The
            // casts to unsigned keep an alpha of 128 or more from shifting into an int's sign bit.
            WriteTyped(buffer, BUFFER_U32,
                       static_cast<double>((static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.r) << 16) |
                                           (static_cast<uint32_t>(c.g) << 8) | c.b));
        }
        if (dataFlags & 16) WriteTyped(buffer, BUFFER_S32, user[i]);
    }
    // Because the position goes back, a second write straight after this one overwrites the same
    // bytes unless the caller moves on first.
    buffer->Seek(BUFFER_SEEK_START, start);
}

void CPhysicsWorld::WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags) const
{
    WriteParticleData(buffer, dataFlags, 0, m_particles->Count());
}

void CPhysicsWorld::WriteGroupParticleData(int32_t slot, IBuffer* buffer, uint32_t dataFlags) const
{
    if (const PhysicsParticleGroup* g = m_particles->Group(slot)) WriteParticleData(buffer, dataFlags, g->first, g->last);
}

void CPhysicsWorld::WriteOneParticleData(int32_t index, IBuffer* buffer, uint32_t dataFlags) const
{
    // A one-particle range; a negative index or one past the last particle is turned away by the
    // range check in WriteParticleData.
    WriteParticleData(buffer, dataFlags, index, index + 1);
}
