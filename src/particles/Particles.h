// The runner's own 2D particle engine: particle types (appearance and behaviour), particle systems (containers of
// live particles with a depth, a position and a layer element in the current room) and their emitters (regions
// that burst or stream particles). Types and systems are addressed by their index in growable tables; an emitter
// by its slot in its system. Every operation ignores an id that is negative, beyond its table or empty.
//
// All randomness goes through the runner's WELL512 generator in a fixed order, so a seeded game reproduces its
// particles.
#pragma once

#include <cstdint>
#include <vector>

struct GRTexture;
struct EmbeddedImage;

constexpr int32_t PARTICLE_SHAPE_COUNT = 14;
// The shape textures: one per shape, then a plain white 64 x 64 texture.
constexpr int32_t PARTICLE_TEXTURE_COUNT = 15;
constexpr int32_t PARTICLE_WHITE_TEXTURE = 14;

struct CParticleType
{
    int32_t sprite;
    bool animate;
    bool stretch;
    bool randomFrame;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
    float xscale, yscale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathCount;
    int32_t stepType, stepCount;
    float speedMin, speedMax, speedIncrement, speedWiggle;
    float directionMin, directionMax, directionIncrement, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    bool relative;
    // 0 one colour, 1 two colours over life, 2 three colours over life, 3 random RGB, 4 random HSV, 5 random mix.
    int32_t colourMode;
    // Modes 0, 1, 2, 5: colours 1..3; mode 3: red, green, blue (min, max); mode 4: hue, saturation, value.
    int32_t colour[6];
    float alpha1, alpha2, alpha3;
    int32_t additive;
};

struct CParticle
{
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y; // relative to the system's position
    float xprevious, yprevious;
    float speed;
    float direction;
    float orientation;
    uint32_t colour;
    float alpha;
    float size;
    int32_t frameOffset;
    int32_t wiggleSeed;
};

struct CParticleEmitter
{
    bool inUse;
    int32_t streamCount; // per step; negative: a chance of 1/-n of one
    float xmin, xmax, ymin, ymax;
    int32_t distribution; // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t shape;        // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t particleType;
};

struct CParticleSystem
{
    // Live particles in creation order. Slots from particleCount to particleCapacity may hold records of dead
    // particles, kept for reuse (null where none was made yet).
    int32_t particleCapacity;
    CParticle** particles;
    int32_t particleCount;
    int32_t emitterCapacity;
    CParticleEmitter** emitters;
    int32_t emitterCount;
    bool oldToNew;
    float depth;
    float x, y;
    bool automaticUpdate;
    bool automaticDraw;
    int32_t layerElement; // its particle-system element in the current room, -1 when none
    bool destroyAtRoomEnd;
};

// ---- types ------------------------------------------------------------------------------------------------------

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t id);
bool ParticleType_Exists(int32_t id);
// The defaults, except that the additive flag and colour values 4 to 6 keep their values.
void ParticleType_Reset(int32_t id);
// Frees every type and the table; the effects' types are gone with them.
void ParticleType_DestroyAll();
int32_t ParticleType_CountExisting();
// The record of an existing type, or null.
CParticleType* ParticleType_Get(int32_t id);

void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetShape(int32_t id, int32_t shape);
void ParticleType_SetSize(int32_t id, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t id, float x, float y);
void ParticleType_SetLife(int32_t id, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t id, int32_t count, int32_t type);
void ParticleType_SetDeath(int32_t id, int32_t count, int32_t type);
void ParticleType_SetSpeed(int32_t id, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t id, float min, float max, float increment, float wiggle);
void ParticleType_SetGravity(int32_t id, float amount, float direction);
void ParticleType_SetOrientation(int32_t id, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetColour1(int32_t id, int32_t colour);
void ParticleType_SetColour2(int32_t id, int32_t colour1, int32_t colour2);
void ParticleType_SetColour3(int32_t id, int32_t colour1, int32_t colour2, int32_t colour3);
void ParticleType_SetColourMix(int32_t id, int32_t colour1, int32_t colour2);
void ParticleType_SetColourRGB(int32_t id, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax);
void ParticleType_SetColourHSV(int32_t id, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax);
void ParticleType_SetAlpha1(int32_t id, float a);
void ParticleType_SetAlpha2(int32_t id, float a, float b);
void ParticleType_SetAlpha3(int32_t id, float a, float b, float c);
void ParticleType_SetBlend(int32_t id, bool additive);

// ---- systems ----------------------------------------------------------------------------------------------------

// Layer id -1: an automatically created layer at depth 0 of the current room. -1 when the layer is unknown or
// the element cannot be added.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t id);
// Empties and resets a system; from script (part_system_clear) its element also moves to a layer of depth 0.
void ParticleSystem_Reset(int32_t id, bool fromScript);
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew);
void ParticleSystem_SetAutomaticUpdate(int32_t id, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t id, bool on);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
// Stores the depth and queues the system for re-layering (once per step however often it is set).
void ParticleSystem_SetDepth(int32_t id, float depth);
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_ClearParticles(int32_t id);
int32_t ParticleSystem_ParticleCount(int32_t id);
int32_t ParticleSystem_CountExisting();
CParticleSystem* ParticleSystem_Get(int32_t id);
// Length of the system table (empty slots included).
int32_t ParticleSystem_TableLength();
// Moves a system's element to an automatically created layer at its depth.
void ParticleSystem_Relayer(int32_t id);
// Systems whose depth changed and that wait for ParticleSystem_Relayer (each id once), in the order queued; the
// game step re-layers them when it applies its deferred list changes, and a new pass clears the queue.
const std::vector<int32_t>& ParticleSystem_RelayerQueue();
void ParticleSystem_RelayerQueued();
void ParticleSystem_ClearRelayerQueue();

// ---- emitters ---------------------------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t id);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t id);
void ParticleEmitter_Clear(int32_t system, int32_t id);
void ParticleEmitter_SetRegion(int32_t system, int32_t id, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_SetStream(int32_t system, int32_t id, int32_t type, int32_t count);
// Emitters in use over all systems.
int32_t ParticleEmitter_LiveCount();

// ---- particles: creation and update -----------------------------------------------------------------------------

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t count);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t count);
float Particle_RandomInRange(float min, float max, int32_t distribution);
// One step of one system, whatever its automatic-update flag.
void ParticleSystem_Update(int32_t system);
// One step of every system with automatic update, in table order.
void ParticleSystem_UpdateAll();
// How many generations of particles made during one life pass are themselves processed in that pass; the
// particles of the next generation wait for the following step.
constexpr int32_t PARTICLE_SPAWN_GENERATIONS = 8;

// ---- drawing ----------------------------------------------------------------------------------------------------

void ParticleSystem_Draw(int32_t system);
void ParticleSystem_DrawIfAutomatic(int32_t system);
void Particle_DrawSystemsAtDepth(float depth);
float Particle_GetMaxDepth();
float Particle_GetMaxDepthBelow(float depth);

// ---- module -----------------------------------------------------------------------------------------------------

// Start-up: the 15 shape textures, made when the first particle is drawn with one (or one is asked for).
void Particle_CreateShapeTextures();
GRTexture* Particle_ShapeTexture(int32_t index);
// After the embedded images are read: each shape's image of the same name (exact), or none.
void Particle_BindShapeImages();
const EmbeddedImage* Particle_ShapeImage(int32_t shape);
// Before the embedded images are freed, and at shut-down.
void Particle_ForgetShapeImages();
void Particle_FreeShapeTextures();
// Installs the step, room and drawing hooks and destroys every type and system (module start).
void Particle_Init();
void Particle_ResetAll();
// Frees every system, type and shape texture.
void Particle_Shutdown();
// Around a room change (newer tool version): systems leave their layers, and come back at room start.
void Particle_RoomEnd();
void Particle_RoomStart();
