// The particle type table: creation into the first empty slot, the defaults, and the setters.
#include "particles/Particles.h"

#include <cstddef>
#include <vector>

#include "particles/ParticleEffects.h"

namespace {

// Keeps the particle types in a table of owned pointers indexed by id, where null marks a free
// slot. Creation and reset share one routine for the defaults, and the setters look the type up
// and do nothing when the id is unknown. They store values as given, without checking ranges or
// swapping a minimum that exceeds its maximum. Destroying one type leaves the other ids unchanged,
// while destroying all of them restarts the ids and makes the effect module drop those it holds.
std::vector<CParticleType*> g_particleTypes;

// Resets a type except for its blend setting and the last three colour values, which are saved
// before the whole object is overwritten and then put back. Fields not set here take the initial
// values of CParticleType.
void ApplyTypeDefaults(CParticleType& t)
{
    const int32_t additive = t.additive;
    const int32_t kept[3] = {t.colour[3], t.colour[4], t.colour[5]};
    t = CParticleType{};
    t.sprite = -1;
    t.animate = true;
    t.stretch = false;
    t.randomFrame = false;
    t.shape = 0;
    t.sizeMin = t.sizeMax = 1.0f;
    t.xscale = t.yscale = 1.0f;
    t.lifeMin = t.lifeMax = 100;
    t.gravityDirection = 270.0f;
    t.colourMode = 0;
    t.colour[0] = t.colour[1] = t.colour[2] = 0xFFFFFF;
    // After ParticleType_SetColourHSV with smax 200, vmin 10 and vmax 255, a reset gives mode 0,
    // three times white, and still 200, 10 and 255 in these entries.
    t.colour[3] = kept[0];
    t.colour[4] = kept[1];
    t.colour[5] = kept[2];
    t.alpha1 = t.alpha2 = t.alpha3 = 1.0f;
    t.additive = additive;
}

} // namespace

// The table holds pointers, so a returned type stays valid while the table grows, until that type
// is destroyed.
CParticleType* ParticleType_Get(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(g_particleTypes.size())) return nullptr;
    return g_particleTypes[static_cast<size_t>(id)];
}

// The lowest free id is used again: with types 0 and 2 present, the new type gets id 1, and
// anything still holding the old id 1 now refers to the new type.
int32_t ParticleType_Create()
{
    size_t slot = 0;
    while (slot < g_particleTypes.size() && g_particleTypes[slot] != nullptr)
        ++slot;
    if (slot == g_particleTypes.size()) g_particleTypes.push_back(nullptr);
    auto* type = new CParticleType{};
    g_particleTypes[slot] = type;
    ApplyTypeDefaults(*type);
    return static_cast<int32_t>(slot);
}

void ParticleType_Destroy(int32_t id)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        delete t;
        g_particleTypes[static_cast<size_t>(id)] = nullptr;
    }
}

bool ParticleType_Exists(int32_t id)
{
    return ParticleType_Get(id) != nullptr;
}

// The id and the object stay the same, so pointers to the type remain valid.
void ParticleType_Reset(int32_t id)
{
    if (CParticleType* t = ParticleType_Get(id)) ApplyTypeDefaults(*t);
}

void ParticleType_DestroyAll()
{
    for (CParticleType* t : g_particleTypes)
        delete t;
    g_particleTypes.clear();
    g_particleTypes.shrink_to_fit();
    // The effects remember their types by id. With the table empty, new types would receive those
    // same ids, so the effects have to forget them.
    Effect_ForgetTypes();
}

// Skips emptied slots, so the result can be lower than the highest id plus one.
int32_t ParticleType_CountExisting()
{
    int32_t n = 0;
    for (CParticleType* t : g_particleTypes)
        n += t != nullptr ? 1 : 0;
    return n;
}

void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->randomFrame = random;
    }
}

void ParticleType_SetShape(int32_t id, int32_t shape)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->shape = shape;
        // Choosing a shape drops the sprite, whereas ParticleType_SetSprite leaves the stored
        // shape alone.
        t->sprite = -1;
    }
}

void ParticleType_SetSize(int32_t id, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->sizeMin = min;
        t->sizeMax = max;
        t->sizeIncrement = increment;
        t->sizeWiggle = wiggle;
    }
}

void ParticleType_SetScale(int32_t id, float x, float y)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->xscale = x;
        t->yscale = y;
    }
}

void ParticleType_SetLife(int32_t id, int32_t min, int32_t max)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

void ParticleType_SetStep(int32_t id, int32_t count, int32_t type)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->stepCount = count;
        t->stepType = type;
    }
}

void ParticleType_SetDeath(int32_t id, int32_t count, int32_t type)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->deathCount = count;
        t->deathType = type;
    }
}

void ParticleType_SetSpeed(int32_t id, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->speedMin = min;
        t->speedMax = max;
        t->speedIncrement = increment;
        t->speedWiggle = wiggle;
    }
}

void ParticleType_SetDirection(int32_t id, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->directionMin = min;
        t->directionMax = max;
        t->directionIncrement = increment;
        t->directionWiggle = wiggle;
    }
}

void ParticleType_SetGravity(int32_t id, float amount, float direction)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

// The last argument is stored as a flag beside the four angle values, so each call has to pass it
// again or it changes along with them.
void ParticleType_SetOrientation(int32_t id, float min, float max, float increment, float wiggle, bool relative)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->orientationMin = min;
        t->orientationMax = max;
        t->orientationIncrement = increment;
        t->orientationWiggle = wiggle;
        t->relative = relative;
    }
}

// The colour setters share one array of six values, and colourMode records which setter filled it
// last. This one writes only the first entry and leaves older values in the rest.
void ParticleType_SetColour1(int32_t id, int32_t colour)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->colourMode = 0;
        t->colour[0] = colour;
    }
}

void ParticleType_SetColour2(int32_t id, int32_t colour1, int32_t colour2)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->colourMode = 1;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
    }
}

void ParticleType_SetColour3(int32_t id, int32_t colour1, int32_t colour2, int32_t colour3)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->colourMode = 2;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
        t->colour[2] = colour3;
    }
}

void ParticleType_SetColourMix(int32_t id, int32_t colour1, int32_t colour2)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        // Mode 5 fills the same two entries as mode 1, so the mode number alone tells the two
        // apart.
        t->colourMode = 5;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
    }
}

namespace {

// Modes 3 and 4 use all six entries as three pairs of minimum and maximum, which overwrites the
// colours set by the other modes.
void SetSixColourValues(int32_t id, int32_t mode, const int32_t (&values)[6])
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->colourMode = mode;
        for (int i = 0; i < 6; ++i)
            t->colour[i] = values[i];
    }
}

} // namespace

void ParticleType_SetColourRGB(int32_t id, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax)
{
    SetSixColourValues(id, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_SetColourHSV(int32_t id, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax)
{
    SetSixColourValues(id, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

// There is no alpha mode: the one-value and two-value forms are turned into three values here, so
// readers of a type always find three.
void ParticleType_SetAlpha1(int32_t id, float a)
{
    ParticleType_SetAlpha3(id, a, a, a);
}

void ParticleType_SetAlpha2(int32_t id, float a, float b)
{
    // The middle value is the mean of the two ends, so the three stored points lie on a straight
    // line: 1 and 0 give 1, 0.5, 0.
    ParticleType_SetAlpha3(id, a, (a + b) / 2.0f, b);
}

void ParticleType_SetAlpha3(int32_t id, float a, float b, float c)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        t->alpha1 = a;
        t->alpha2 = b;
        t->alpha3 = c;
    }
}

// Stored as 0 or 1. ApplyTypeDefaults keeps it, so after ParticleType_Reset an additive type is
// still additive until this is called with false.
void ParticleType_SetBlend(int32_t id, bool additive)
{
    if (CParticleType* t = ParticleType_Get(id)) t->additive = additive ? 1 : 0;
}
