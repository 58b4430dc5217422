#include "physics/PhysicsParticles.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_shape.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <numeric>

namespace {

// Particles of a group sit this far apart, in particle diameters.
constexpr float kParticleStride = 0.75f;
// How strongly overlapping particles push each other apart (share of the overlap undone per step).
constexpr float kParticlePressure = 0.05f;
constexpr float kParticleViscosity = 0.25f;
// Triads join particles at most this far apart, in particle diameters.
constexpr float kMaxTriadDistance = 2.0f;
// A particle with more partners of higher index within the triads' reach than this sits in a heap (particles
// made at one point, say) that has no shape or spacing to keep: it makes no bonds, which would otherwise number the
// square of the heap's size and, for triads, take its cube to find.
constexpr size_t kMaxBondPartners = 64;
// Surface tension changes a contact's speed by at most this share of a diameter per step.
constexpr float kMaxTensionShare = 0.25f;
// The flags whose solving needs the contacts of the step.
constexpr uint32_t kContactFlags = PHYSICS_PARTICLE_TENSILE | PHYSICS_PARTICLE_COLOUR_MIXING;

// Cells far out (or of a position or size that is not a number) share the outermost cell, so that a cell and its
// neighbours stay in the 32-bit range; pairs are judged by their distance all the same.
int32_t ParticleCellCoordinate(float v)
{
    constexpr float kCellLimit = 1073741824.0f; // 2^30
    const float c = std::floor(v);
    if (!(c > -kCellLimit)) return c != c ? 0 : -(1 << 30);
    if (!(c < kCellLimit)) return 1 << 30;
    return static_cast<int32_t>(c);
}

uint64_t CellKey(int32_t x, int32_t y)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
}

uint64_t ParticleCell(const b2Vec2& p, float cellSize)
{
    return CellKey(ParticleCellCoordinate(p.x / cellSize), ParticleCellCoordinate(p.y / cellSize));
}

using CellList = std::vector<std::pair<uint64_t, int32_t>>;

// Where the particles of one cell start in a cell list sorted by cell: they follow on while the entries carry
// the cell.
struct CellRun
{
    const std::pair<uint64_t, int32_t>* first;
    uint64_t cell;
};

// The runs of the cell `key` and of the eight cells around it in the cell list [cells, cellsEnd): a particle's
// neighbours within one cell size. A caller walks each run as
//     for (const auto* it = run.first; it != cellsEnd && it->first == run.cell; ++it)
void NeighbourRuns(const std::pair<uint64_t, int32_t>* cells, const std::pair<uint64_t, int32_t>* cellsEnd,
                   uint64_t key, CellRun (&runs)[9])
{
    const auto cx = static_cast<int32_t>(key & 0xFFFFFFFFu), cy = static_cast<int32_t>(key >> 32);
    CellRun* run = runs;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx, ++run) {
            run->cell = CellKey(cx + dx, cy + dy);
            run->first = std::lower_bound(cells, cellsEnd, std::make_pair(run->cell, INT32_MIN));
        }
    }
}

// A strength as the share of an error undone per step: at most the given share (beyond it the step would
// overshoot), none for a value below 0 or not a number.
float StepShare(float strength, float most)
{
    return strength > 0.0f ? std::min(strength, most) : 0.0f;
}

// A side's rank among the cuts of a square: its two particle indices mixed, so that the cuts of a grid of squares
// point both ways (one way for all of them would make a body stiffer against one shear than the other).
uint64_t EdgeRank(int32_t a, int32_t b)
{
    const uint64_t key =
        (static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32) | static_cast<uint32_t>(std::max(a, b));
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return h * 0xBF58476D1CE4E5B9ull;
}

// Four points on one circle can be cut into two triangles along either diagonal. The triangle (i, j, k) with m
// on its circumcircle is kept when its side facing m ranks below the other diagonal, so that both triangles of one
// cut are kept and neither of the other.
bool KeepOnCommonCircle(const b2Vec2* p, int32_t i, int32_t j, int32_t k, int32_t m)
{
    const int32_t corners[3] = {i, j, k};
    for (int32_t v = 0; v < 3; ++v) {
        const int32_t u = corners[(v + 1) % 3], w = corners[(v + 2) % 3];
        const b2Vec2 edge = p[w] - p[u];
        const float sideV = b2Cross(edge, p[corners[v]] - p[u]);
        const float sideM = b2Cross(edge, p[m] - p[u]);
        if ((sideV > 0.0f && sideM < 0.0f) || (sideV < 0.0f && sideM > 0.0f))
            return EdgeRank(u, w) < EdgeRank(corners[v], m);
    }
    return false; // m sits on a corner or a side: no clean cut
}

} // namespace

PhysicsParticleGroupDef::~PhysicsParticleGroupDef()
{
    delete shape;
}

void PhysicsParticleGroupDef::SetShape(b2Shape* newShape)
{
    delete shape;
    shape = newShape;
}

int32_t CPhysicsParticles::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity,
                                          PhysicsParticleColour colour, int32_t userData, int32_t group)
{
    if (m_maxCount > 0 && Count() >= m_maxCount) return -1;
    m_flags.push_back(flags);
    m_positions.push_back(position);
    m_velocities.push_back(velocity);
    m_colours.push_back(colour);
    m_userData.push_back(userData);
    m_particleGroup.push_back(group >= 0 ? m_groups[static_cast<size_t>(group)].get() : nullptr);
    if (group < 0 && (flags & (PHYSICS_PARTICLE_SPRING | PHYSICS_PARTICLE_ELASTIC)) != 0)
        m_fresh.push_back(Count() - 1);
    return Count() - 1;
}

void CPhysicsParticles::DestroyParticle(int32_t index)
{
    if (index >= 0 && index < Count()) m_flags[static_cast<size_t>(index)] |= PHYSICS_PARTICLE_ZOMBIE;
}

int32_t CPhysicsParticles::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf)
{
    int32_t destroyed = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if (!shape.TestPoint(xf, m_positions[static_cast<size_t>(i)])) continue;
        m_flags[static_cast<size_t>(i)] |= PHYSICS_PARTICLE_ZOMBIE;
        ++destroyed;
    }
    return destroyed;
}

float CPhysicsParticles::ParticleMass() const
{
    const float stride = kParticleStride * m_diameter;
    return m_density * stride * stride;
}

int32_t CPhysicsParticles::TakeSlot(PhysicsParticleGroup* group)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] != nullptr) continue;
        m_slots[i] = group;
        return static_cast<int32_t>(i);
    }
    const size_t old = m_slots.size();
    m_slots.resize((old + 1) * 3 / 2, nullptr);
    m_slots[old] = group;
    return static_cast<int32_t>(old);
}

PhysicsParticleGroup* CPhysicsParticles::Group(int32_t slot) const
{
    if (slot < 0 || slot >= GroupCapacity()) return nullptr;
    return m_slots[static_cast<size_t>(slot)];
}

int32_t CPhysicsParticles::EndGroup()
{
    const PhysicsParticleGroupDef& def = m_definition;
    auto group = std::make_unique<PhysicsParticleGroup>();
    group->groupFlags = def.groupFlags;
    group->transform.Set(def.position, def.angle);
    group->strength = def.strength;
    group->destroyAutomatically = def.destroyAutomatically;
    group->userData = def.userData;
    m_groups.push_back(std::move(group));
    const auto groupIndex = static_cast<int32_t>(m_groups.size() - 1);
    PhysicsParticleGroup* made = m_groups.back().get();
    made->first = Count();
    if (def.shape != nullptr) {
        // A grid of particles over the shape's box, kept where the shape holds them.
        b2Transform identity;
        identity.SetIdentity();
        b2AABB box;
        def.shape->ComputeAABB(&box, identity, 0);
        const float stride = kParticleStride * m_diameter;
        // The grid is filled only when every step along it moves on (a stride that is positive and not too small
        // for the box's coordinates) and its points fit the particle indices; otherwise it would never end.
        const float reach = std::max(std::max(std::fabs(box.lowerBound.x), std::fabs(box.upperBound.x)),
                                     std::max(std::fabs(box.lowerBound.y), std::fabs(box.upperBound.y))) +
                            stride;
        const double columns = std::ceil((static_cast<double>(box.upperBound.x) - box.lowerBound.x) / stride) + 1.0;
        const double rows = std::ceil((static_cast<double>(box.upperBound.y) - box.lowerBound.y) / stride) + 1.0;
        const bool fills = std::isfinite(stride) && stride > 0.0f && std::isfinite(reach) &&
                           stride > 4.0f * reach * FLT_EPSILON &&
                           columns * rows <= static_cast<double>(INT32_MAX) - static_cast<double>(Count());
        for (float y = std::floor(box.lowerBound.y / stride) * stride; fills && y < box.upperBound.y; y += stride) {
            for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
                const b2Vec2 local(x, y);
                if (!def.shape->TestPoint(identity, local)) continue;
                const b2Vec2 p = b2Mul(made->transform, local);
                const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
                if (CreateParticle(def.flags, p, v, def.colour, def.userData, groupIndex) < 0) break;
            }
        }
    }
    made->last = Count();
    if (made->last > made->first) {
        std::vector<int32_t> members(static_cast<size_t>(made->last - made->first));
        std::iota(members.begin(), members.end(), made->first);
        MakeBonds(members, -1);
    }
    return TakeSlot(made);
}

void CPhysicsParticles::JoinGroups(int32_t slotA, int32_t slotB)
{
    PhysicsParticleGroup* a = Group(slotA);
    PhysicsParticleGroup* b = Group(slotB);
    if (a == nullptr || b == nullptr || a == b) return;
    const int32_t countA = a->last - a->first;
    // New order: everything else, then a's particles, then b's; b's particles then belong to a.
    std::vector<int32_t> order;
    order.reserve(m_flags.size());
    for (int32_t i = 0; i < Count(); ++i)
        if (m_particleGroup[static_cast<size_t>(i)] != a && m_particleGroup[static_cast<size_t>(i)] != b)
            order.push_back(i);
    for (int32_t i = a->first; i < a->last; ++i)
        order.push_back(i);
    for (int32_t i = b->first; i < b->last; ++i)
        order.push_back(i);
    auto permute = [&order](auto& values) {
        auto copy = values;
        for (size_t k = 0; k < order.size(); ++k)
            values[k] = copy[static_cast<size_t>(order[k])];
    };
    permute(m_flags);
    permute(m_positions);
    permute(m_velocities);
    permute(m_colours);
    permute(m_userData);
    permute(m_particleGroup);
    for (PhysicsParticleGroup*& g : m_particleGroup)
        if (g == b) g = a;
    if (!m_pairs.empty() || !m_triads.empty() || !m_fresh.empty()) {
        std::vector<int32_t> newIndex(order.size());
        for (size_t k = 0; k < order.size(); ++k)
            newIndex[static_cast<size_t>(order[k])] = static_cast<int32_t>(k);
        RemapBonds(newIndex);
    }
    // Ranges of every group from the new order (each stays contiguous).
    for (auto& g : m_groups)
        g->first = g->last = 0;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (PhysicsParticleGroup* g = m_particleGroup[static_cast<size_t>(i)]) {
            if (g->last == 0) g->last = i + 1;
            g->first = i;
        }
    }
    // Where the two groups touch they are bonded as each was inside.
    if (a->last > a->first) {
        std::vector<int32_t> members(static_cast<size_t>(a->last - a->first));
        std::iota(members.begin(), members.end(), a->first);
        MakeBonds(members, a->first + countA);
    }
    m_slots[static_cast<size_t>(slotB)] = nullptr;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->get() != b) continue;
        m_groups.erase(it);
        break;
    }
}

void CPhysicsParticles::DestroyGroup(int32_t slot)
{
    PhysicsParticleGroup* group = Group(slot);
    if (group == nullptr) return;
    for (int32_t i = group->first; i < group->last; ++i)
        m_flags[static_cast<size_t>(i)] |= PHYSICS_PARTICLE_ZOMBIE;
    m_slots[static_cast<size_t>(slot)] = nullptr;
}

void CPhysicsParticles::DestroyAllGroups()
{
    for (int32_t slot = 0; slot < GroupCapacity(); ++slot)
        DestroyGroup(slot);
}

PhysicsParticleGroupStats CPhysicsParticles::GroupStats(const PhysicsParticleGroup& group) const
{
    PhysicsParticleGroupStats s;
    const float m = ParticleMass();
    const int32_t n = group.last - group.first;
    if (n <= 0) return s;
    for (int32_t i = group.first; i < group.last; ++i) {
        s.centre += m * m_positions[static_cast<size_t>(i)];
        s.linearVelocity += m * m_velocities[static_cast<size_t>(i)];
    }
    s.mass = m * static_cast<float>(n);
    s.centre *= 1.0f / s.mass;
    s.linearVelocity *= 1.0f / s.mass;
    float angular = 0.0f;
    for (int32_t i = group.first; i < group.last; ++i) {
        const b2Vec2 p = m_positions[static_cast<size_t>(i)] - s.centre;
        const b2Vec2 v = m_velocities[static_cast<size_t>(i)] - s.linearVelocity;
        s.inertia += m * b2Dot(p, p);
        angular += m * b2Cross(p, v);
    }
    s.angularVelocity = s.inertia > 0.0f ? angular / s.inertia : 0.0f;
    return s;
}

void CPhysicsParticles::Compact()
{
    if (!m_pairs.empty() || !m_triads.empty() || !m_fresh.empty()) {
        // Bonds follow their particles down, and go with any of them that goes.
        const auto gone = [](uint32_t f) { return (f & PHYSICS_PARTICLE_ZOMBIE) != 0; };
        if (std::any_of(m_flags.begin(), m_flags.end(), gone)) {
            m_newIndex.resize(m_flags.size());
            int32_t next = 0;
            for (size_t i = 0; i < m_flags.size(); ++i)
                m_newIndex[i] = gone(m_flags[i]) ? -1 : next++;
            RemapBonds(m_newIndex);
        }
    }
    size_t kept = 0;
    uint32_t present = 0;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (m_flags[i] & PHYSICS_PARTICLE_ZOMBIE) continue;
        present |= m_flags[i];
        m_flags[kept] = m_flags[i];
        m_positions[kept] = m_positions[i];
        m_velocities[kept] = m_velocities[i];
        m_colours[kept] = m_colours[i];
        m_userData[kept] = m_userData[i];
        m_particleGroup[kept] = m_particleGroup[i];
        ++kept;
    }
    m_presentFlags = present;
    if (kept == m_flags.size()) return;
    m_flags.resize(kept);
    m_positions.resize(kept);
    m_velocities.resize(kept);
    m_colours.resize(kept);
    m_userData.resize(kept);
    m_particleGroup.resize(kept);
    // New ranges; an emptied group made to go by itself goes, and so does its slot.
    for (auto& g : m_groups)
        g->first = g->last = -1;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (PhysicsParticleGroup* g = m_particleGroup[static_cast<size_t>(i)]) {
            if (g->last < 0) g->last = i + 1;
            g->first = i;
        }
    }
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        PhysicsParticleGroup* g = it->get();
        if (g->last >= 0) {
            ++it;
            continue;
        }
        g->first = g->last = Count();
        if (!g->destroyAutomatically) {
            ++it;
            continue;
        }
        for (PhysicsParticleGroup*& slot : m_slots)
            if (slot == g) slot = nullptr;
        it = m_groups.erase(it);
    }
}

void CPhysicsParticles::CollideWithFixtures(int32_t index, b2Vec2* next, float dt)
{
    const float radius = Radius();
    const b2Vec2 from = m_positions[static_cast<size_t>(index)];
    b2Vec2& v = m_velocities[static_cast<size_t>(index)];
    b2AABB box;
    box.lowerBound = b2Min(from, *next) - b2Vec2(radius, radius);
    box.upperBound = b2Max(from, *next) + b2Vec2(radius, radius);
    struct Query : b2QueryCallback
    {
        std::vector<b2Fixture*>& found;
        explicit Query(std::vector<b2Fixture*>& list) : found(list) {}
        bool ReportFixture(b2Fixture* fixture) override
        {
            if (!fixture->IsSensor()) found.push_back(fixture);
            return true;
        }
    } query(m_found);
    m_found.clear(); // kept between particles and steps: no allocation per particle
    m_world->QueryAABB(&query, box);
    // A fast particle could pass a thin fixture within one step: the path is cast against each first.
    for (b2Fixture* fixture : query.found) {
        const b2Shape* shape = fixture->GetShape();
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            b2RayCastInput ray;
            ray.p1 = from;
            ray.p2 = *next;
            ray.maxFraction = 1.0f;
            b2RayCastOutput hit;
            if ((*next - from).LengthSquared() <= b2_epsilon * b2_epsilon) continue;
            if (!fixture->RayCast(&hit, ray, child)) continue;
            const b2Vec2 at = from + hit.fraction * (*next - from);
            *next = at + radius * hit.normal;
            const float vn = b2Dot(v, hit.normal);
            if (vn < 0.0f) v -= vn * hit.normal;
        }
    }
    for (b2Fixture* fixture : query.found) {
        b2Body* body = fixture->GetBody();
        const b2Shape* shape = fixture->GetShape();
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            b2DistanceInput input;
            input.proxyA.Set(shape, child);
            input.proxyB.Set(next, 1, 0.0f);
            input.transformA = body->GetTransform();
            input.transformB.SetIdentity();
            input.useRadii = true;
            b2SimplexCache cache;
            cache.count = 0;
            b2DistanceOutput out;
            b2Distance(&out, &cache, &input);
            if (out.distance >= radius) continue;
            b2Vec2 normal = out.pointB - out.pointA;
            if (out.distance <= b2_epsilon || normal.Normalize() <= b2_epsilon) {
                // Inside the shape: back to where the step began, at rest against it.
                *next = from;
                v.SetZero();
                return;
            }
            *next += (radius - out.distance) * normal;
            const float vn = b2Dot(v, normal);
            if (vn >= 0.0f) continue;
            v -= vn * normal;
            // The fixture's friction takes a share of the sliding speed.
            const b2Vec2 tangent = v - b2Dot(v, normal) * normal;
            v -= std::min(1.0f, fixture->GetFriction()) * tangent;
            if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(ParticleMass() * vn * normal, *next, true);
        }
    }
    (void)dt;
}

void CPhysicsParticles::MoveRigidGroups(float dt)
{
    for (auto& g : m_groups) {
        if ((g->groupFlags & PHYSICS_PARTICLE_GROUP_RIGID) == 0 || g->last <= g->first) continue;
        const PhysicsParticleGroupStats s = GroupStats(*g);
        for (int32_t i = g->first; i < g->last; ++i)
            m_velocities[static_cast<size_t>(i)] =
                s.linearVelocity + b2Cross(s.angularVelocity, m_positions[static_cast<size_t>(i)] - s.centre);
        g->transform.Set(g->transform.p + dt * s.linearVelocity, g->transform.q.GetAngle() + dt * s.angularVelocity);
    }
}

bool CPhysicsParticles::Connectable(int32_t index) const
{
    const auto i = static_cast<size_t>(index);
    if (m_flags[i] & (PHYSICS_PARTICLE_WALL | PHYSICS_PARTICLE_SPRING | PHYSICS_PARTICLE_ELASTIC)) return true;
    const PhysicsParticleGroup* g = m_particleGroup[i];
    return g != nullptr && (g->groupFlags & PHYSICS_PARTICLE_GROUP_RIGID) != 0;
}

float CPhysicsParticles::GroupStrength(int32_t index) const
{
    const PhysicsParticleGroup* g = m_particleGroup[static_cast<size_t>(index)];
    return g != nullptr ? g->strength : 1.0f;
}

void CPhysicsParticles::MakeBonds(const std::vector<int32_t>& particles, int32_t split)
{
    uint32_t present = 0;
    for (int32_t i : particles)
        present |= m_flags[static_cast<size_t>(i)];
    const bool springs = (present & PHYSICS_PARTICLE_SPRING) != 0;
    const bool triads = (present & PHYSICS_PARTICLE_ELASTIC) != 0;
    const float d = m_diameter;
    const float reach = kMaxTriadDistance * d;
    if ((!springs && !triads) || !(reach > 0.0f) || !std::isfinite(reach)) return;
    const b2Vec2* p = m_positions.data();
    const uint32_t* flags = m_flags.data();
    auto distSquared = [p](int32_t a, int32_t b) { return (p[b] - p[a]).LengthSquared(); };
    auto bridges = [split](int32_t a, int32_t b) { return split < 0 || ((a < split) != (b < split)); };

    // The particles by cells of the triads' reach: a particle's partners lie in its own cell and the eight around.
    CellList cells;
    cells.reserve(particles.size());
    for (int32_t i : particles)
        cells.emplace_back(ParticleCell(p[i], reach), i);
    std::sort(cells.begin(), cells.end());
    const std::pair<uint64_t, int32_t>* const cellsBegin = cells.data();
    const std::pair<uint64_t, int32_t>* const cellsEnd = cellsBegin + cells.size();

    // A triangle belongs to the triangulation of the particles when no other particle lies inside its
    // circumcircle (one on it is settled by KeepOnCommonCircle). Slivers (nearly collinear corners) and
    // triangles wider than the reach are left out: they would hold nothing in shape.
    auto triangulates = [&](int32_t i, int32_t j, int32_t k) {
        const b2Vec2 e1 = p[j] - p[i], e2 = p[k] - p[i];
        const float cross = b2Cross(e1, e2);
        const float l1 = e1.LengthSquared(), l2 = e2.LengthSquared();
        if (!(std::fabs(cross) > 1e-3f * (l1 + l2))) return false;
        const b2Vec2 u((e2.y * l1 - e1.y * l2) / (2.0f * cross), (e1.x * l2 - e2.x * l1) / (2.0f * cross));
        const float r2 = u.LengthSquared();
        if (!(r2 <= reach * reach)) return false;
        const b2Vec2 centre = p[i] + u;
        const float tolerance = 1e-3f * r2;
        CellRun runs[9];
        NeighbourRuns(cellsBegin, cellsEnd, ParticleCell(centre, reach), runs);
        for (const CellRun& run : runs) {
            for (const auto* it = run.first; it != cellsEnd && it->first == run.cell; ++it) {
                const int32_t m = it->second;
                if (m == i || m == j || m == k) continue;
                const float e = (p[m] - centre).LengthSquared() - r2;
                if (e < -tolerance) return false;
                if (e <= tolerance && !KeepOnCommonCircle(p, i, j, k, m)) return false;
            }
        }
        return true;
    };

    std::vector<int32_t> near; // partners of the particle with higher indices, within the reach
    CellRun runs[9];
    for (const auto& [key, i] : cells) {
        if (!Connectable(i)) continue;
        near.clear();
        NeighbourRuns(cellsBegin, cellsEnd, key, runs);
        for (const CellRun& run : runs) {
            for (const auto* it = run.first; it != cellsEnd && it->first == run.cell; ++it) {
                const int32_t j = it->second;
                if (j <= i || !Connectable(j) || !(distSquared(i, j) < reach * reach)) continue;
                near.push_back(j);
            }
        }
        if (near.size() > kMaxBondPartners) continue;
        std::sort(near.begin(), near.end());
        const float strengthI = GroupStrength(i);
        for (size_t a = 0; a < near.size(); ++a) {
            const int32_t j = near[a];
            const float strengthIJ = std::min(strengthI, GroupStrength(j));
            if (springs && ((flags[i] | flags[j]) & PHYSICS_PARTICLE_SPRING) && distSquared(i, j) < d * d &&
                bridges(i, j))
                m_pairs.push_back({i, j, flags[i] | flags[j], strengthIJ, std::sqrt(distSquared(i, j))});
            if (!triads) continue;
            for (size_t b = a + 1; b < near.size(); ++b) {
                const int32_t k = near[b];
                const uint32_t all = flags[i] | flags[j] | flags[k];
                if (!(all & PHYSICS_PARTICLE_ELASTIC) || !(distSquared(j, k) < reach * reach)) continue;
                if (split >= 0 && !bridges(i, j) && !bridges(i, k)) continue; // all three on one side
                if (!triangulates(i, j, k)) continue;
                const b2Vec2 centroid = (1.0f / 3.0f) * (p[i] + p[j] + p[k]);
                m_triads.push_back({i, j, k, all, std::min(strengthIJ, GroupStrength(k)), p[i] - centroid,
                                    p[j] - centroid, p[k] - centroid});
            }
        }
    }
}

void CPhysicsParticles::RemapBonds(const std::vector<int32_t>& newIndex)
{
    auto to = [&newIndex](int32_t& index) {
        index = newIndex[static_cast<size_t>(index)];
        return index >= 0;
    };
    std::erase_if(m_pairs, [&](PhysicsParticlePair& pair) { return !(to(pair.a) && to(pair.b)); });
    std::erase_if(m_triads, [&](PhysicsParticleTriad& t) { return !(to(t.a) && to(t.b) && to(t.c)); });
    std::erase_if(m_fresh, [&](int32_t& index) { return !to(index); });
}

template <bool kRecordContacts> void CPhysicsParticles::SolvePairs(float dt)
{
    const int32_t n = Count();
    const float d = m_diameter;
    if constexpr (kRecordContacts) {
        m_contacts.clear();
        m_weights.assign(static_cast<size_t>(n), 0.0f);
    }
    // The arrays through plain pointers: the writes to the velocities then cannot be taken to move them.
    const std::pair<uint64_t, int32_t>* const cells = m_cells.data();
    const std::pair<uint64_t, int32_t>* const cellsEnd = cells + m_cells.size();
    const b2Vec2* const positions = m_positions.data();
    b2Vec2* const velocities = m_velocities.data();
    const uint32_t* const flags = m_flags.data();
    CellRun runs[9];
    for (const auto* entry = cells; entry != cellsEnd; ++entry) {
        const uint64_t key = entry->first;
        const int32_t i = entry->second;
        NeighbourRuns(cells, cellsEnd, key, runs);
        for (const CellRun& run : runs) {
            for (const auto* it = run.first; it != cellsEnd && it->first == run.cell; ++it) {
                const int32_t j = it->second;
                if (j <= i) continue;
                const auto si = static_cast<size_t>(i), sj = static_cast<size_t>(j);
                b2Vec2 delta = positions[sj] - positions[si];
                const float distSquared = delta.LengthSquared();
                if (distSquared >= d * d) continue;
                const float dist = std::sqrt(distSquared);
                const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * delta : b2Vec2(1.0f, 0.0f);
                const float w = 1.0f - dist / d;
                if constexpr (kRecordContacts) {
                    m_weights[si] += w;
                    m_weights[sj] += w;
                    const uint32_t fi = flags[si], fj = flags[sj];
                    if (((fi | fj) & PHYSICS_PARTICLE_TENSILE) || (fi & fj & PHYSICS_PARTICLE_COLOUR_MIXING))
                        m_contacts.push_back({i, j, w, normal});
                }
                // Particles packed at their group spacing are at rest: only a closer pair pushes.
                const float crowding = std::max(0.0f, w - (1.0f - kParticleStride));
                const bool wallI = (flags[si] & PHYSICS_PARTICLE_WALL) != 0;
                const bool wallJ = (flags[sj] & PHYSICS_PARTICLE_WALL) != 0;
                if (wallI && wallJ) continue;
                const float shareI = wallI ? 0.0f : wallJ ? 1.0f : 0.5f;
                const float shareJ = 1.0f - shareI;
                // Pressure: the overlap is undone over a few steps.
                const float push = kParticlePressure * crowding * d / dt;
                b2Vec2 impulse = push * normal;
                // Damping of the approach along the line between them.
                const float vn = b2Dot(velocities[sj] - velocities[si], normal);
                if (vn < 0.0f) impulse += -std::min(1.0f, m_damping * w) * vn * normal;
                if ((flags[si] | flags[sj]) & PHYSICS_PARTICLE_VISCOUS) {
                    const b2Vec2 dv = kParticleViscosity * w * (velocities[sj] - velocities[si]);
                    velocities[si] += shareI * dv;
                    velocities[sj] -= shareJ * dv;
                }
                velocities[si] -= shareI * impulse;
                velocities[sj] += shareJ * impulse;
            }
        }
    }
}

// Each triad's corners are drawn towards its rest shape turned to the best fit of where they are heading.
void CPhysicsParticles::SolveElastic(float dt)
{
    for (const PhysicsParticleTriad& t : m_triads) {
        if (!(t.flags & PHYSICS_PARTICLE_ELASTIC)) continue;
        const float k = StepShare(m_elasticStrength * t.strength, 1.0f) / dt;
        b2Vec2& va = m_velocities[static_cast<size_t>(t.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(t.b)];
        b2Vec2& vc = m_velocities[static_cast<size_t>(t.c)];
        const b2Vec2 pa = m_positions[static_cast<size_t>(t.a)] + dt * va;
        const b2Vec2 pb = m_positions[static_cast<size_t>(t.b)] + dt * vb;
        const b2Vec2 pc = m_positions[static_cast<size_t>(t.c)] + dt * vc;
        const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
        const b2Vec2 qa = pa - centre, qb = pb - centre, qc = pc - centre;
        b2Rot r;
        r.s = b2Cross(t.pa, qa) + b2Cross(t.pb, qb) + b2Cross(t.pc, qc);
        r.c = b2Dot(t.pa, qa) + b2Dot(t.pb, qb) + b2Dot(t.pc, qc);
        const float length = std::sqrt(r.s * r.s + r.c * r.c);
        if (length > 0.0f && std::isfinite(length)) {
            r.s /= length;
            r.c /= length;
        } else {
            r.SetIdentity();
        }
        va += k * (b2Mul(r, t.pa) - qa);
        vb += k * (b2Mul(r, t.pb) - qb);
        vc += k * (b2Mul(r, t.pc) - qc);
    }
}

// Each spring's ends are drawn towards its rest distance from where they are heading.
void CPhysicsParticles::SolveSprings(float dt)
{
    for (const PhysicsParticlePair& pair : m_pairs) {
        if (!(pair.flags & PHYSICS_PARTICLE_SPRING)) continue;
        b2Vec2& va = m_velocities[static_cast<size_t>(pair.a)];
        b2Vec2& vb = m_velocities[static_cast<size_t>(pair.b)];
        const b2Vec2 between =
            (m_positions[static_cast<size_t>(pair.b)] + dt * vb) - (m_positions[static_cast<size_t>(pair.a)] + dt * va);
        const float length = between.Length();
        if (!(length > b2_epsilon)) continue;
        // Together the two ends undo at most the whole error in one step.
        const float k = StepShare(m_springStrength * pair.strength, 0.5f) / dt;
        const b2Vec2 f = (k * (pair.distance - length) / length) * between;
        va -= f;
        vb += f;
    }
}

// Surface tension: a particle's weight is the sum of its contacts' weights (about 1 inside a resting body, less
// at its surface) and its surface normal the weighted sum of the directions away from its neighbours (none inside,
// outwards at the surface). A tensile contact draws its two particles together where their weights fall short of
// the inside's and pushes them apart where both are crowded; the part of their normals' difference along the
// contact evens the surface out (normals that part push the pair apart, normals that meet draw it together).
void CPhysicsParticles::SolveTension(float dt)
{
    m_surfaceNormals.assign(m_flags.size(), b2Vec2(0.0f, 0.0f));
    for (const Contact& c : m_contacts) {
        if (!((m_flags[static_cast<size_t>(c.a)] | m_flags[static_cast<size_t>(c.b)]) & PHYSICS_PARTICLE_TENSILE))
            continue;
        const b2Vec2 weighted = c.weight * c.normal;
        m_surfaceNormals[static_cast<size_t>(c.a)] -= weighted;
        m_surfaceNormals[static_cast<size_t>(c.b)] += weighted;
    }
    const float speed = m_diameter / dt;
    const float limit = kMaxTensionShare * speed;
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        if (!((m_flags[a] | m_flags[b]) & PHYSICS_PARTICLE_TENSILE)) continue;
        const float h = m_weights[a] + m_weights[b];
        const float parting = b2Dot(m_surfaceNormals[b] - m_surfaceNormals[a], c.normal);
        float fn = (m_tensionPressureStrength * (h - 2.0f) + m_tensionNormalStrength * parting) * speed;
        fn = std::max(-limit, std::min(limit, fn)) * c.weight;
        // The contact's motion along the normal, either way, is damped: cohesion would otherwise ring.
        const float vn = b2Dot(m_velocities[b] - m_velocities[a], c.normal);
        fn -= 0.5f * StepShare(2.0f * m_damping * c.weight, 1.0f) * vn;
        const b2Vec2 f = fn * c.normal;
        m_velocities[a] -= f;
        m_velocities[b] += f;
    }
}

// Two touching colour-mixing particles each move a share of the way to the other's colour: the system's mixing
// strength times the weaker of their groups' strengths (1 outside a group), a share of 1 meeting in the middle.
void CPhysicsParticles::MixColours()
{
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        if (!(m_flags[a] & m_flags[b] & PHYSICS_PARTICLE_COLOUR_MIXING)) continue;
        const float share = StepShare(m_colourMixingStrength * std::min(GroupStrength(c.a), GroupStrength(c.b)), 1.0f);
        const auto k = static_cast<int32_t>(share * 128.0f);
        if (k == 0) continue;
        auto mix = [k](uint8_t& x, uint8_t& y) {
            const int32_t change = (k * (static_cast<int32_t>(y) - static_cast<int32_t>(x))) / 256;
            x = static_cast<uint8_t>(x + change);
            y = static_cast<uint8_t>(y - change);
        };
        PhysicsParticleColour& ca = m_colours[a];
        PhysicsParticleColour& cb = m_colours[b];
        mix(ca.r, cb.r);
        mix(ca.g, cb.g);
        mix(ca.b, cb.b);
        mix(ca.a, cb.a);
    }
}

void CPhysicsParticles::Step(float dt)
{
    Compact();
    if (!m_fresh.empty()) {
        std::vector<int32_t> fresh;
        fresh.swap(m_fresh);
        MakeBonds(fresh, -1);
    }
    const int32_t n = Count();
    if (n == 0 || !(dt > 0.0f)) return;
    const b2Vec2 gravity = m_gravityScale * m_world->GetGravity();
    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[static_cast<size_t>(i)] & PHYSICS_PARTICLE_WALL) == 0)
            m_velocities[static_cast<size_t>(i)] += dt * gravity;

    // Pairs closer than a diameter, found through a grid of diameter-sized cells.
    const float d = m_diameter;
    m_cells.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        m_cells[static_cast<size_t>(i)] = {ParticleCell(m_positions[static_cast<size_t>(i)], d), i};
    std::sort(m_cells.begin(), m_cells.end());
    // The contacts are kept only when something needs them after the pass.
    if (m_presentFlags & kContactFlags) {
        SolvePairs<true>(dt);
    } else {
        SolvePairs<false>(dt);
    }
    if (!m_triads.empty()) SolveElastic(dt);
    if (!m_pairs.empty()) SolveSprings(dt);
    if (m_presentFlags & PHYSICS_PARTICLE_TENSILE) SolveTension(dt);
    if (m_presentFlags & PHYSICS_PARTICLE_COLOUR_MIXING) MixColours();
    MoveRigidGroups(dt);

    for (int32_t i = 0; i < n; ++i) {
        const auto si = static_cast<size_t>(i);
        if (m_flags[si] & PHYSICS_PARTICLE_WALL) {
            m_velocities[si].SetZero();
            continue;
        }
        b2Vec2 next = m_positions[si] + dt * m_velocities[si];
        CollideWithFixtures(i, &next, dt);
        m_positions[si] = next;
    }
}
