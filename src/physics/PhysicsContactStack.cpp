/*
 * Gathers contact reports into one record per fixture pair and hands the records back last in,
 * first out. Add looks the pair up through a hash index: a known pair gains a manifold, a new pair
 * gets a record at the end of the array. The index is only a shortcut derived from the records, so
 * Pop and ForgetFixture just mark it stale and the next lookup rebuilds it. World manifolds are
 * computed while the report is being handled, so a record can be read later without its b2Contact.
 */
#include "physics/PhysicsContactStack.h"

#include <box2d/b2_collision.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <cstring>
#include <utility>

#include "core/Console.h"
#include "core/MemoryManager.h"

namespace {

constexpr int32_t kContactGrowth = 10;

uint32_t HashContactPair(const b2Fixture* a, const b2Fixture* b)
{
    // Either order gives the same key.
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
    // Callers mask off all but the low bits, so the better mixed high bits are folded down into
    // them.
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

// Takes a snapshot from the bodies' transforms as they stand now. The shape radii go in because
// Box2D places the contact points by the rounded surfaces, not the core shapes.
void ComputeWorldManifold(b2Contact* contact, PhysicsContactManifold* result)
{
    b2WorldManifold world;
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    const b2Manifold* manifold = contact->GetManifold();
    world.Initialize(manifold, a->GetBody()->GetTransform(), a->GetShape()->m_radius, b->GetBody()->GetTransform(),
                     b->GetShape()->m_radius);
    result->pointCount = manifold->pointCount;
    PhysicsWorldManifold* out = &result->world;
    out->normalX = world.normal.x;
    out->normalY = world.normal.y;
    out->point0X = world.points[0].x;
    out->point0Y = world.points[0].y;
    out->point1X = world.points[1].x;
    out->point1Y = world.points[1].y;
}

} // namespace

CPhysicsContactStack::CPhysicsContactStack()
{
    m_capacity = kContactGrowth;
    m_records = static_cast<PhysicsContactRecord*>(
        MM_ALLOC(sizeof(PhysicsContactRecord) * static_cast<size_t>(m_capacity), false));
}

CPhysicsContactStack::~CPhysicsContactStack()
{
    MM_FREE(m_records);
    MM_FREE(m_index);
}

int32_t CPhysicsContactStack::FindPair(const b2Fixture* a, const b2Fixture* b)
{
    if (!m_indexValid) {
        // Pops or forgotten fixtures happened since the index was built: build it again from the records.
        ++m_stamp;
        // Stamp 0 is kept for unused slots. When the counter wraps round to it, leftover stamps
        // could match coming ones, so the table is wiped and counting restarts at 1.
        if (m_stamp == 0) {
            std::memset(m_index, 0, sizeof(IndexSlot) * (m_indexMask + 1));
            m_stamp = 1;
        }
        for (int32_t i = 0; i < m_count; ++i)
            IndexPair(i);
        m_indexValid = true;
    }
    // A slot with an older stamp is free and ends the search. The mask wraps the walk: in a table
    // of 64, slot 63 is followed by slot 0.
    for (uint32_t slot = HashContactPair(a, b) & m_indexMask;; slot = (slot + 1) & m_indexMask) {
        const IndexSlot& s = m_index[slot];
        if (s.stamp != m_stamp) return -1;
        if ((s.a == a && s.b == b) || (s.a == b && s.b == a)) return s.record;
    }
}

void CPhysicsContactStack::IndexPair(int32_t record)
{
    const PhysicsContactRecord& r = m_records[record];
    for (uint32_t slot = HashContactPair(r.fixtureA, r.fixtureB) & m_indexMask;; slot = (slot + 1) & m_indexMask) {
        IndexSlot& s = m_index[slot];
        if (s.stamp == m_stamp) continue;
        s.stamp = m_stamp;
        s.record = record;
        s.a = r.fixtureA;
        s.b = r.fixtureB;
        return;
    }
}

void CPhysicsContactStack::GrowIndex()
{
    // At most half full: room for every record the array can hold.
    uint32_t size = 64;
    // Capacity 30 needs 60 slots and fits in 64; capacity 40 needs 80 and takes 128. The size must
    // be a power of two for the mask to work, and the free half ensures that probing ends.
    while (size < static_cast<uint32_t>(m_capacity) * 2)
        size <<= 1;
    if (m_index != nullptr && size == m_indexMask + 1) return;
    MM_FREE(m_index);
    m_index = static_cast<IndexSlot*>(MM_ALLOC(sizeof(IndexSlot) * size, true));
    m_indexMask = size - 1;
    m_stamp = 1;
    m_indexValid = false;
}

void CPhysicsContactStack::Add(b2Contact* contact)
{
    if (m_index == nullptr) GrowIndex();
    if (m_count == 0 && m_indexValid) {
        // A new step from empty: every slot of the old stamp is free at once.
        if (++m_stamp == 0) {
            std::memset(m_index, 0, sizeof(IndexSlot) * (m_indexMask + 1));
            m_stamp = 1;
        }
    }
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    int32_t found = FindPair(a, b);
    if (found >= 0) {
        PhysicsContactRecord& r = m_records[found];
        // The ninth report of a pair is dropped with a warning; the eight manifolds already
        // recorded stay.
        if (r.manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
            DiagnosticConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        ComputeWorldManifold(contact, &r.manifolds[r.manifoldCount]);
        ++r.manifoldCount;
        return;
    }
    if (m_count == m_capacity) {
        int32_t capacity = m_capacity + kContactGrowth;
        auto* records =
            static_cast<PhysicsContactRecord*>(MM_ALLOC(sizeof(PhysicsContactRecord) * static_cast<size_t>(capacity), false));
        std::memcpy(records, m_records, sizeof(PhysicsContactRecord) * static_cast<size_t>(m_count));
        MM_FREE(m_records);
        m_records = records;
        m_capacity = capacity;
        if (static_cast<uint32_t>(m_capacity) * 2 > m_indexMask + 1) {
            GrowIndex();
            // Called for its side effect only. The new record is not counted yet, so the rebuild
            // covers just the older ones and IndexPair below adds the new one once.
            FindPair(a, b); // rebuilds the index over the records
        }
    }
    PhysicsContactRecord& r = m_records[m_count];
    r.manifoldCount = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    ComputeWorldManifold(contact, &r.manifolds[0]);
    // IndexPair reads the fixtures from the record, so they must be filled in before this call.
    IndexPair(m_count);
    ++m_count;
}

PhysicsContactRecord* CPhysicsContactStack::Pop()
{
    if (m_count == 0) return nullptr;
    // Clearing a single slot could cut the probe chain of another pair, so the whole index is
    // given up instead.
    m_indexValid = false;
    return &m_records[--m_count];
}

void CPhysicsContactStack::ForgetFixture(const b2Fixture* fixture)
{
    bool changed = false;
    for (int32_t i = 0; i < m_count; ++i) {
        PhysicsContactRecord& r = m_records[i];
        if (r.fixtureA == fixture) r.fixtureA = nullptr, changed = true;
        if (r.fixtureB == fixture) r.fixtureB = nullptr, changed = true;
    }
    // The slots hold their own copies of the pointers. Without a rebuild, a new fixture allocated
    // at the same address could match the old record.
    if (changed) m_indexValid = false;
}
