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

namespace {

// Particles of a group sit this far apart, in particle diameters.
constexpr float kParticleStride = 0.75f;
// How strongly overlapping particles push each other apart (share of the overlap undone per step).
constexpr float kParticlePressure = 0.05f;
constexpr float kParticleViscosity = 0.25f;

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

uint64_t ParticleCell(const b2Vec2& p, float cellSize)
{
    const int32_t x = ParticleCellCoordinate(p.x / cellSize);
    const int32_t y = ParticleCellCoordinate(p.y / cellSize);
    return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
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
    return TakeSlot(made);
}

void CPhysicsParticles::JoinGroups(int32_t slotA, int32_t slotB)
{
    PhysicsParticleGroup* a = Group(slotA);
    PhysicsParticleGroup* b = Group(slotB);
    if (a == nullptr || b == nullptr || a == b) return;
    // New order: everything else, then a's particles, then b's; b's particles then belong to a.
    std::vector<int32_t> order;
    order.reserve(m_flags.size());
    for (int32_t i = 0; i < Count(); ++i)
        if (m_particleGroup[static_cast<size_t>(i)] != a && m_particleGroup[static_cast<size_t>(i)] != b) order.push_back(i);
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
    // Ranges of every group from the new order (each stays contiguous).
    for (auto& g : m_groups)
        g->first = g->last = 0;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (PhysicsParticleGroup* g = m_particleGroup[static_cast<size_t>(i)]) {
            if (g->last == 0) g->last = i + 1;
            g->first = i;
        }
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
    size_t kept = 0;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (m_flags[i] & PHYSICS_PARTICLE_ZOMBIE) continue;
        m_flags[kept] = m_flags[i];
        m_positions[kept] = m_positions[i];
        m_velocities[kept] = m_velocities[i];
        m_colours[kept] = m_colours[i];
        m_userData[kept] = m_userData[i];
        m_particleGroup[kept] = m_particleGroup[i];
        ++kept;
    }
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
            if (body->GetType() == b2_dynamicBody)
                body->ApplyLinearImpulse(ParticleMass() * vn * normal, *next, true);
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

void CPhysicsParticles::Step(float dt)
{
    Compact();
    const int32_t n = Count();
    if (n == 0 || !(dt > 0.0f)) return;
    const b2Vec2 gravity = m_gravityScale * m_world->GetGravity();
    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[static_cast<size_t>(i)] & PHYSICS_PARTICLE_WALL) == 0) m_velocities[static_cast<size_t>(i)] += dt * gravity;

    // Pairs closer than a diameter, found through a grid of diameter-sized cells.
    const float d = m_diameter;
    m_cells.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        m_cells[static_cast<size_t>(i)] = {ParticleCell(m_positions[static_cast<size_t>(i)], d), i};
    std::sort(m_cells.begin(), m_cells.end());
    auto cellRange = [this](uint64_t key) {
        auto lo = std::lower_bound(m_cells.begin(), m_cells.end(), std::make_pair(key, INT32_MIN));
        auto hi = lo;
        while (hi != m_cells.end() && hi->first == key)
            ++hi;
        return std::make_pair(lo, hi);
    };
    for (const auto& [key, i] : m_cells) {
        const auto cx = static_cast<int32_t>(key & 0xFFFFFFFFu), cy = static_cast<int32_t>(key >> 32);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const uint64_t other = (static_cast<uint64_t>(static_cast<uint32_t>(cy + dy)) << 32) |
                                       static_cast<uint32_t>(cx + dx);
                auto [lo, hi] = cellRange(other);
                for (auto it = lo; it != hi; ++it) {
                    const int32_t j = it->second;
                    if (j <= i) continue;
                    const auto si = static_cast<size_t>(i), sj = static_cast<size_t>(j);
                    b2Vec2 delta = m_positions[sj] - m_positions[si];
                    const float distSquared = delta.LengthSquared();
                    if (distSquared >= d * d) continue;
                    const float dist = std::sqrt(distSquared);
                    const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * delta : b2Vec2(1.0f, 0.0f);
                    const float w = 1.0f - dist / d;
                    // Particles packed at their group spacing are at rest: only a closer pair pushes.
                    const float crowding = std::max(0.0f, w - (1.0f - kParticleStride));
                    const bool wallI = (m_flags[si] & PHYSICS_PARTICLE_WALL) != 0;
                    const bool wallJ = (m_flags[sj] & PHYSICS_PARTICLE_WALL) != 0;
                    if (wallI && wallJ) continue;
                    const float shareI = wallI ? 0.0f : wallJ ? 1.0f : 0.5f;
                    const float shareJ = 1.0f - shareI;
                    // Pressure: the overlap is undone over a few steps.
                    const float push = kParticlePressure * crowding * d / dt;
                    b2Vec2 impulse = push * normal;
                    // Damping of the approach along the line between them.
                    const float vn = b2Dot(m_velocities[sj] - m_velocities[si], normal);
                    if (vn < 0.0f) impulse += -std::min(1.0f, m_damping * w) * vn * normal;
                    if ((m_flags[si] | m_flags[sj]) & PHYSICS_PARTICLE_VISCOUS) {
                        const b2Vec2 dv = kParticleViscosity * w * (m_velocities[sj] - m_velocities[si]);
                        m_velocities[si] += shareI * dv;
                        m_velocities[sj] -= shareJ * dv;
                    }
                    m_velocities[si] -= shareI * impulse;
                    m_velocities[sj] += shareJ * impulse;
                }
            }
        }
    }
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
