// The physics particles of a world: fluid and soft-body particles that move with gravity, push each other apart,
// damp their approach and collide with the world's fixtures (the physics library of this platform has none of its
// own, so this is our layer beside it). Spring particles are held at their rest distance by pairs, elastic ones keep
// the shape of the triangles (triads) they were made in, tensile ones draw together at a free surface and
// colour-mixing ones blend their colours where they touch. Particles are addressed by index; particle groups fill a
// shape with particles, are kept contiguous in the particle arrays and sit in a table of slots that scripts address.
// Everything here is in metres; the world operations that scripts reach (PhysicsParticleOps) convert pixels.
#pragma once

#include <box2d/b2_math.h>

#include <cstdint>
#include <memory>
#include <vector>

class b2Fixture;
class b2Shape;
class b2World;

// Particle flags (bit values as scripts pass them).
constexpr uint32_t PHYSICS_PARTICLE_ZOMBIE = 1u << 1;  // destroyed at the next step
constexpr uint32_t PHYSICS_PARTICLE_WALL = 1u << 2;    // never moves
constexpr uint32_t PHYSICS_PARTICLE_SPRING = 1u << 3;  // held at its distance to its neighbours at creation
constexpr uint32_t PHYSICS_PARTICLE_ELASTIC = 1u << 4; // keeps the shape of its triads
constexpr uint32_t PHYSICS_PARTICLE_VISCOUS = 1u << 5;
constexpr uint32_t PHYSICS_PARTICLE_TENSILE = 1u << 7;       // surface tension
constexpr uint32_t PHYSICS_PARTICLE_COLOUR_MIXING = 1u << 8; // blends colours with touching colour-mixing particles
// Group flags.
constexpr uint32_t PHYSICS_PARTICLE_GROUP_RIGID = 1u << 1; // moves as one body

struct PhysicsParticleColour
{
    uint8_t r, g, b, a;
};

// What a new group is made from; the group built-ins fill it step by step and it is kept between groups.
struct PhysicsParticleGroupDef
{
    PhysicsParticleGroupDef() = default;
    PhysicsParticleGroupDef(const PhysicsParticleGroupDef&) = delete;
    PhysicsParticleGroupDef& operator=(const PhysicsParticleGroupDef&) = delete;
    ~PhysicsParticleGroupDef();
    void SetShape(b2Shape* shape); // takes it over

    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    PhysicsParticleColour colour{0, 0, 0, 0};
    float strength = 1.0f;
    b2Shape* shape = nullptr; // owned
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

struct PhysicsParticleGroup
{
    int32_t first = 0, last = 0; // particle index range [first, last)
    uint32_t groupFlags = 0;
    b2Transform transform;
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

// A spring between two particles: it pulls or pushes them back to the distance they had when it was made.
struct PhysicsParticlePair
{
    int32_t a, b;
    uint32_t flags; // the two particles' flags when it was made
    float strength; // the weaker of the two groups' strengths
    float distance; // rest distance (metres)
};

// Three neighbouring particles that keep the triangle they were made in: the offsets of the corners from its
// centroid at rest.
struct PhysicsParticleTriad
{
    int32_t a, b, c;
    uint32_t flags;
    float strength;
    b2Vec2 pa, pb, pc;
};

struct PhysicsParticleGroupStats
{
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

class CPhysicsParticles
{
public:
    explicit CPhysicsParticles(b2World* world) : m_world(world) {}
    CPhysicsParticles(const CPhysicsParticles&) = delete;
    CPhysicsParticles& operator=(const CPhysicsParticles&) = delete;

    // ---- particles
    // The new particle's index; -1 when the maximum count is reached.
    int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                           int32_t userData, int32_t group = -1);
    void DestroyParticle(int32_t index);
    // Every particle inside the shape placed at the transform; the number destroyed.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }
    uint32_t* Flags() { return m_flags.data(); }
    const b2Vec2* Positions() const { return m_positions.data(); }
    const b2Vec2* Velocities() const { return m_velocities.data(); }
    const PhysicsParticleColour* Colours() const { return m_colours.data(); }
    const int32_t* UserData() const { return m_userData.data(); }

    // ---- the system's parameters
    float Radius() const { return m_diameter * 0.5f; }
    void SetRadius(float radius) { m_diameter = 2.0f * radius; }
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;
    int32_t m_maxCount = 0; // 0: no limit
    // Strengths that no built-in sets: the share of a spring's or triad's error undone per step, the two terms of
    // surface tension, and the share of a touching pair's colour difference that each step closes (springs, triads
    // and colour mixing are scaled by the groups' strengths).
    float m_springStrength = 0.25f;
    float m_elasticStrength = 0.25f;
    float m_tensionPressureStrength = 0.2f;
    float m_tensionNormalStrength = 0.2f;
    float m_colourMixingStrength = 0.5f;

    // ---- springs and triads (made with a group, a join, or among the particles created between two steps)
    const std::vector<PhysicsParticlePair>& Pairs() const { return m_pairs; }
    const std::vector<PhysicsParticleTriad>& Triads() const { return m_triads; }

    // ---- groups (slots of the group table)
    PhysicsParticleGroupDef& Definition() { return m_definition; }
    // Makes a group from the definition; its slot (-1 when the definition's shape cannot be used).
    int32_t EndGroup();
    PhysicsParticleGroup* Group(int32_t slot) const;
    int32_t GroupCapacity() const { return static_cast<int32_t>(m_slots.size()); }
    void JoinGroups(int32_t slotA, int32_t slotB);
    // Destroys the group's particles and empties the slot.
    void DestroyGroup(int32_t slot);
    // Destroys the particles of every group in the table and empties the slots (the world's end).
    void DestroyAllGroups();
    PhysicsParticleGroupStats GroupStats(const PhysicsParticleGroup& group) const;
    float ParticleMass() const;

    // One library step's worth of particle motion.
    void Step(float dt);

private:
    // A contact of the step between particles a and b: weight 1 - distance / diameter and the unit normal from a
    // to b. Kept only while some particle is tensile or mixes colours.
    struct Contact
    {
        int32_t a, b;
        float weight;
        b2Vec2 normal;
    };

    void Compact();
    template <bool kRecordContacts> void SolvePairs(float dt);
    // Springs and triads among the given particles; with a split, only those that join particles below it to
    // particles at or above it (a join of two groups).
    void MakeBonds(const std::vector<int32_t>& particles, int32_t split);
    bool Connectable(int32_t index) const;
    float GroupStrength(int32_t index) const;
    // Bonds follow particles that moved: newIndex[old] is the new index, -1 for a particle that went.
    void RemapBonds(const std::vector<int32_t>& newIndex);
    void SolveElastic(float dt);
    void SolveSprings(float dt);
    void SolveTension(float dt);
    void MixColours();
    int32_t TakeSlot(PhysicsParticleGroup* group);
    void CollideWithFixtures(int32_t index, b2Vec2* next, float dt);
    void MoveRigidGroups(float dt);

    b2World* m_world;
    float m_diameter = 1.0f;
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_positions;
    std::vector<b2Vec2> m_velocities;
    std::vector<PhysicsParticleColour> m_colours;
    std::vector<int32_t> m_userData;
    std::vector<PhysicsParticleGroup*> m_particleGroup; // per particle, null for none
    std::vector<std::unique_ptr<PhysicsParticleGroup>> m_groups;
    std::vector<PhysicsParticleGroup*> m_slots; // the group table (capacity grows 0, 1, 3, 6, 10, ...)
    PhysicsParticleGroupDef m_definition;
    std::vector<PhysicsParticlePair> m_pairs;
    std::vector<PhysicsParticleTriad> m_triads;
    // Particles made one by one since the last step with a spring or elastic flag: bonded among themselves at
    // the next step.
    std::vector<int32_t> m_fresh;
    uint32_t m_presentFlags = 0; // every flag some particle has (found at each step)
    // Step scratch: the cell order of the particles, the contacts and the particles' weights and surface normals.
    std::vector<std::pair<uint64_t, int32_t>> m_cells;
    std::vector<Contact> m_contacts;
    std::vector<float> m_weights;
    std::vector<b2Vec2> m_surfaceNormals;
    std::vector<int32_t> m_newIndex; // where each particle goes when some are destroyed
    std::vector<b2Fixture*> m_found; // the fixtures near the particle being moved
};
