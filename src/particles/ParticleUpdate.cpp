// Particles come alive: created at a point or in an emitter's region, then advanced every step by the life pass
// (ageing, death and step spawns), the motion pass (speed, direction, gravity, wiggles) and the appearance pass
// (size, colour and alpha over life), after which the emitters stream. The random draws follow a fixed order.
#include "particles/Particles.h"

#include <cmath>
#include <cstdint>

#include "core/Console.h"
#include "core/Random.h"
#include "core/RunTimeError.h"
#include "particles/ParticleWave.h"
#include "render/ColourUtils.h"

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;

float RandomUnit()
{
    return static_cast<float>(Random_Real(1.0));
}

// Truncated toward zero, limited to the range of int32 (a life or colour value past it would not convert).
int32_t TruncateToInt(float v)
{
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// a + random x (b - a) when b > a, else a without a draw.
float Uniform(float a, float b)
{
    return b > a ? a + RandomUnit() * (b - a) : a;
}

// The record for the next particle of the system, growing the pointer array to `capacity` when it is full.
CParticle* NextRecord(CParticleSystem* s, int32_t growTo)
{
    if (s->particleCount >= s->particleCapacity) {
        const int32_t capacity = growTo > s->particleCount ? growTo : s->particleCount + 1;
        auto** grown = new CParticle*[static_cast<size_t>(capacity)];
        for (int32_t i = 0; i < s->particleCapacity; ++i)
            grown[i] = s->particles[i];
        for (int32_t i = s->particleCapacity; i < capacity; ++i)
            grown[i] = nullptr;
        delete[] s->particles;
        s->particles = grown;
        s->particleCapacity = capacity;
    }
    CParticle*& slot = s->particles[s->particleCount];
    if (slot == nullptr) slot = new CParticle{};
    ++s->particleCount;
    return slot;
}

void InitParticle(CParticle* p, int32_t typeId, const CParticleType& t, float x, float y)
{
    p->alive = true;
    p->type = typeId;
    p->x = p->xprevious = x;
    p->y = p->yprevious = y;
    p->speed = Uniform(t.speedMin, t.speedMax);
    p->direction = Uniform(t.directionMin, t.directionMax);
    p->orientation = Uniform(t.orientationMin, t.orientationMax);
    p->age = 0;
    p->life = TruncateToInt(Uniform(static_cast<float>(t.lifeMin), static_cast<float>(t.lifeMax)));
    switch (t.colourMode) {
    case 3: {
        auto byte = [&t](int i) {
            return static_cast<uint32_t>(TruncateToInt(Particle_RandomInRange(
                       static_cast<float>(t.colour[i]), static_cast<float>(t.colour[i + 1]), 0))) &
                   0xFFu;
        };
        uint32_t red = byte(0);
        uint32_t green = byte(2);
        uint32_t blue = byte(4);
        p->colour = red + green * 256u + blue * 65536u;
        break;
    }
    case 4: {
        auto value = [&t](int i) {
            return static_cast<float>(TruncateToInt(
                Particle_RandomInRange(static_cast<float>(t.colour[i]), static_cast<float>(t.colour[i + 1]), 0)));
        };
        float h = value(0);
        float sat = value(2);
        float v = value(4);
        p->colour = ColourHSV_Set(h, sat, v).ToColour();
        break;
    }
    case 5:
        p->colour = Colour_Merge(static_cast<uint32_t>(t.colour[0]), static_cast<uint32_t>(t.colour[1]), RandomUnit());
        break;
    default:
        p->colour = static_cast<uint32_t>(t.colour[0]);
        break;
    }
    p->alpha = t.alpha1;
    p->size = Uniform(t.sizeMin, t.sizeMax);
    p->frameOffset = t.randomFrame ? static_cast<int32_t>(Random_Int(10000)) : 0;
    p->wiggleSeed = static_cast<int32_t>(Random_Int(100000));
}

// Creates `count` particles of a type at a point of an existing system (the checks and messages of
// part_particles_create); returns the index of the first new particle.
int32_t CreateAt(CParticleSystem* s, float x, float y, int32_t typeId, int32_t count)
{
    const int32_t first = s->particleCount;
    const CParticleType* t = ParticleType_Get(typeId);
    if (t == nullptr) {
        DiagnosticConsole.Output("part_particles_create :: particle type does not exist!\n");
        return first;
    }
    for (int32_t i = 0; i < count; ++i)
        InitParticle(NextRecord(s, s->particleCount + 100), typeId, *t, x, y);
    return first;
}

// Spawn counts: n > 0 gives n; n < 0 gives one with a chance of 1 / -n.
int32_t SpawnCount(int32_t n)
{
    if (n >= 0) return n;
    return static_cast<int32_t>(Random_Real(1.0) * -static_cast<double>(n)) == 0 ? 1 : 0;
}

// The type of a particle, remembering the last one looked up: particles of one type usually follow each other,
// and no type is created or destroyed while a pass runs.
class LastType
{
public:
    const CParticleType* Get(int32_t id)
    {
        if (id != m_id) {
            m_id = id;
            m_type = ParticleType_Get(id);
        }
        return m_type;
    }

private:
    int32_t m_id = -1;
    const CParticleType* m_type = ParticleType_Get(-1);
};

// Moves the living particles to the front in their order (the dead records go behind them for reuse).
void CompactLiving(CParticleSystem* s)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < s->particleCount; ++i) {
        CParticle* p = s->particles[i];
        if (!p->alive) continue;
        if (kept != i) {
            s->particles[i] = s->particles[kept];
            s->particles[kept] = p;
        }
        ++kept;
    }
    s->particleCount = kept;
}

// Removes the dead even when a script error leaves the pass early; a pass in which none died leaves the order
// as it is without a walk.
struct CompactOnExit
{
    CParticleSystem* system;
    bool anyDied = false;
    ~CompactOnExit()
    {
        if (anyDied) CompactLiving(system);
    }
};

void LifePass(CParticleSystem* s)
{
    CompactOnExit compact{s};
    // Particles made during the pass are processed in it too, a generation at a time: generation g + 1 are
    // the particles made while generation g was processed. A bounded number of generations keeps a chain of
    // short-lived spawns from looping without end; later generations wait for the next step.
    int32_t generation = 0;
    int32_t generationEnd = s->particleCount;
    LastType types;
    for (int32_t i = 0; i < s->particleCount; ++i) {
        if (i == generationEnd) {
            if (++generation >= PARTICLE_SPAWN_GENERATIONS) break;
            generationEnd = s->particleCount;
        }
        CParticle* p = s->particles[i];
        ++p->age;
        const CParticleType* t = types.Get(p->type);
        if (p->age >= p->life) {
            p->alive = false;
            compact.anyDied = true;
            if (t != nullptr && t->deathCount != 0) {
                const int32_t n = SpawnCount(t->deathCount);
                if (n > 0) CreateAt(s, p->x, p->y, t->deathType, n);
            }
            continue;
        }
        if (t == nullptr || t->stepCount == 0) continue;
        const int32_t n = SpawnCount(t->stepCount);
        if (n == 0) continue;
        if (t->stepType == p->type) {
            VM_ThrowError("Error: a particle cannot spawn another of the same type");
            return;
        }
        CreateAt(s, p->x, p->y, t->stepType, n);
    }
}

// Motion: speed, direction and orientation increments, gravity, then the step along the wiggled direction.
inline void Move(CParticle* p, const CParticleType* t, float gravityX, float gravityY)
{
    p->xprevious = p->x;
    p->yprevious = p->y;
    p->speed += t->speedIncrement;
    if (p->speed < 0.0f) p->speed = 0.0f;
    p->direction += t->directionIncrement;
    p->orientation += t->orientationIncrement;
    if (t->gravityAmount != 0.0f) {
        const float d = p->direction * kDegToRad;
        const float vx = std::cos(d) * p->speed + gravityX;
        const float vy = -std::sin(d) * p->speed - gravityY;
        if (vx != 0.0f) {
            const float a = std::atan2(vy, vx) / kDegToRad;
            p->direction = a <= 0.0f ? -a : 360.0f - a;
        } else if (vy > 0.0f) {
            p->direction = 270.0f;
        } else if (vy < 0.0f) {
            p->direction = 90.0f;
        }
        p->direction -= std::floor(p->direction / 360.0f) * 360.0f;
        p->speed = std::sqrt(vx * vx + vy * vy);
    }
    // A wiggle of 0 leaves the motion as it is: its wave is not needed.
    float direction = p->direction, speed = p->speed;
    if (t->directionWiggle != 0.0f)
        direction += Particle_Wave(int64_t{p->age} + 3 * int64_t{p->wiggleSeed}, 24) * t->directionWiggle;
    if (t->speedWiggle != 0.0f)
        speed += Particle_Wave(int64_t{p->age} + 4 * int64_t{p->wiggleSeed}, 20) * t->speedWiggle;
    p->x += std::cos(direction * kDegToRad) * speed;
    p->y -= std::sin(direction * kDegToRad) * speed;
}

// Appearance: size, then colour and alpha over life.
inline void Age(CParticle* p, const CParticleType* t)
{
    p->size += t->sizeIncrement;
    if (p->size < 0.0f) p->size = 0.0f;
    const float age = static_cast<float>(p->age), life = static_cast<float>(p->life);
    if (t->colourMode == 1) {
        p->colour = Colour_Merge(static_cast<uint32_t>(t->colour[0]), static_cast<uint32_t>(t->colour[1]),
                                 std::fmin(1.0f, age / life));
    } else if (t->colourMode == 2) {
        const float k = std::fmin(2.0f, 2.0f * age / life);
        p->colour = k < 1.0f
                        ? Colour_Merge(static_cast<uint32_t>(t->colour[0]), static_cast<uint32_t>(t->colour[1]), k)
                        : Colour_Merge(static_cast<uint32_t>(t->colour[1]), static_cast<uint32_t>(t->colour[2]), k - 1.0f);
    }
    const float e = p->life <= 0 ? 1.0f : 2.0f * age / life;
    p->alpha = e < 1.0f ? (1.0f - e) * t->alpha1 + e * t->alpha2 : (e - 1.0f) * t->alpha3 + (2.0f - e) * t->alpha2;
}

// The motion pass and the appearance pass in one walk over the particles: each particle's motion and appearance
// read and write only that particle, so doing both before going on to the next one gives what two walks would.
void MotionAndAppearancePass(CParticleSystem* s)
{
    LastType types;
    // The gravity vector of the type last seen.
    const CParticleType* gravityType = nullptr;
    float gravityX = 0.0f, gravityY = 0.0f;
    CParticle** particles = s->particles;
    const int32_t count = s->particleCount;
    for (int32_t i = 0; i < count; ++i) {
        CParticle* p = particles[i];
        const CParticleType* t = types.Get(p->type);
        if (t == nullptr) continue;
        if (t->gravityAmount != 0.0f && t != gravityType) {
            const float g = t->gravityDirection * kDegToRad;
            gravityX = std::cos(g) * t->gravityAmount;
            gravityY = std::sin(g) * t->gravityAmount;
            gravityType = t;
        }
        Move(p, t, gravityX, gravityY);
        Age(p, t);
    }
}

void UpdateSystem(int32_t id, CParticleSystem* s)
{
    LifePass(s);
    MotionAndAppearancePass(s);
    for (int32_t i = 0; i < s->emitterCount; ++i) {
        const CParticleEmitter* e = s->emitters[i];
        if (e != nullptr && e->inUse && e->streamCount != 0)
            ParticleEmitter_Burst(id, i, e->particleType, e->streamCount);
    }
}

} // namespace

float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    const float r = max - min;
    if (r <= 0.0f) return min;
    if (distribution == 1 || distribution == 2) {
        float x;
        do {
            x = (RandomUnit() - 0.5f) * 6.0f;
        } while (!(std::exp(-x * x * 0.5f) > RandomUnit()));
        if (distribution == 1) {
            x += 3.0f;
        } else if (x < 0.0f) {
            x += 6.0f;
        }
        return min + x * 0.16666667f * r;
    }
    return min + RandomUnit() * r;
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        DiagnosticConsole.Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    CreateAt(s, x, y, type, count);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t count)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        DiagnosticConsole.Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    const int32_t first = CreateAt(s, x, y, type, count);
    for (int32_t i = first; i < s->particleCount; ++i)
        s->particles[i]->colour = colour;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t count)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || emitter < 0 || emitter >= s->emitterCount || s->emitters[emitter] == nullptr ||
        !s->emitters[emitter]->inUse)
        return;
    const CParticleEmitter e = *s->emitters[emitter];
    if (count < 0) {
        if (Random_Int(count == INT32_MIN ? INT32_MAX : -count) != 0) return;
        count = 1;
    }
    if (count <= 0) return;
    // The array grows once, to exactly what the burst needs.
    const int32_t need = s->particleCount + count;
    for (int32_t made = 0; made < count;) {
        float u = Particle_RandomInRange(0.0f, 1.0f, e.distribution);
        float v = Particle_RandomInRange(0.0f, 1.0f, e.distribution);
        if (e.distribution == 2 && e.shape != 3) {
            if (RandomUnit() < 0.5f) {
                u = RandomUnit();
            } else {
                v = RandomUnit();
            }
        }
        if (e.shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
        if (e.shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        const float x = e.xmin + (e.xmax - e.xmin) * u;
        const float y = e.ymin + (e.ymax - e.ymin) * (e.shape == 3 ? u : v);
        const CParticleType* t = ParticleType_Get(type);
        if (t == nullptr) {
            DiagnosticConsole.Output("part_particles_create :: particle type does not exist!\n");
        } else {
            InitParticle(NextRecord(s, need), type, *t, x, y);
        }
        ++made;
    }
}

void ParticleSystem_Update(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) UpdateSystem(system, s);
}

void ParticleSystem_UpdateAll()
{
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        CParticleSystem* s = ParticleSystem_Get(i);
        if (s != nullptr && s->automaticUpdate) UpdateSystem(i, s);
    }
}
