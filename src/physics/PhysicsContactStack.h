// The contacts that the physics library reports during one world step, one record per pair of fixtures, kept
// until the step delivers them as Collision events (last recorded first).
#pragma once

#include <cstdint>

class b2Contact;
class b2Fixture;

constexpr int32_t PHYSICS_MAX_MANIFOLDS = 8;

struct PhysicsWorldManifold
{
    float normalX, normalY;
    float point0X, point0Y;
    float point1X, point1Y;
};

// One report of the pair: the point count of the library's manifold and the world manifold computed from it
// (all that the collision getters read; a record stays small, as a step can record thousands).
struct PhysicsContactManifold
{
    int32_t pointCount;
    PhysicsWorldManifold world;
};

struct PhysicsContactRecord
{
    int32_t manifoldCount;
    b2Fixture* fixtureA; // null once that fixture was destroyed before delivery
    b2Fixture* fixtureB;
    PhysicsContactManifold manifolds[PHYSICS_MAX_MANIFOLDS];
};

class CPhysicsContactStack
{
public:
    CPhysicsContactStack();
    ~CPhysicsContactStack();
    CPhysicsContactStack(const CPhysicsContactStack&) = delete;
    CPhysicsContactStack& operator=(const CPhysicsContactStack&) = delete;

    // Records one report of the contact: another manifold of the pair's record, or a new record.
    void Add(b2Contact* contact);
    // Removes and returns the last record (valid until the next Add); null when empty.
    PhysicsContactRecord* Pop();
    // The fixture leaves every record (set to null).
    void ForgetFixture(const b2Fixture* fixture);

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    const PhysicsContactRecord& At(int32_t index) const { return m_records[index]; }

private:
    int32_t FindPair(const b2Fixture* a, const b2Fixture* b);
    void IndexPair(int32_t record);
    void GrowIndex();

    PhysicsContactRecord* m_records = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    // Pair index of the records (open addressing, keyed by the fixture pair): finds a pair's record in constant
    // time while the library reports thousands of contacts per step. A slot is in use when its stamp is the
    // current one; the stamp moves on whenever the stack starts again from empty.
    struct IndexSlot
    {
        uint32_t stamp;
        int32_t record;
        const b2Fixture* a; // the record's pair as recorded (compared without reading the record)
        const b2Fixture* b;
    };
    IndexSlot* m_index = nullptr;
    uint32_t m_indexMask = 0;
    uint32_t m_stamp = 1;
    bool m_indexValid = false; // false after a Pop: the records changed under the index
};
