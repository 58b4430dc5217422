/*
 * Builds twelve ready-made effects, such as explosions, smoke and rain, from ordinary particle
 * types emitted into two particle systems, one drawn before and one after the usual depths.
 * Effect_Create first makes any missing systems and types, picks a system and jumps through a
 * table to the routine for the kind. That routine sets up its type again for the requested size
 * and the current time scale, then emits. The indices of the systems and types are shared by the
 * whole file, and the routines read them unchecked, so Effect_EnsureSystems must have run before a
 * routine is called directly.
 */
#include "particles/ParticleEffects.h"

#include <cmath>
#include <cstdint>

#include "core/FrameTimer.h"
#include "core/Random.h"
#include "datafile/GeneralInfo.h"
#include "particles/Particles.h"
#include "room/Room.h"

namespace {

// -1 means that no system is known. A stored index can also go stale when the system is destroyed
// elsewhere, which is why Effect_EnsureSystems asks ParticleSystem_Exists instead of comparing
// with -1.
int32_t g_effectBelow = -1;
int32_t g_effectAbove = -1;
// Tells whether the entries of g_effectTypes may be used. The zeros the array starts with are not
// a mark for a missing type.
bool g_effectTypesExist = false;
int32_t g_effectTypes[EFFECT_TYPE_COUNT] = {};

// First type of each kind among the 35 (explosion has two per size: main, then centre).
constexpr int32_t kExplosionTypes = 0;
// From here to kCloudTypes each kind owns three consecutive types, for small, medium and large:
// the rings are 6, 7 and 8. Particles look up the shape and scale of their type when drawn, so
// sharing a type between kinds would change particles already on screen.
constexpr int32_t kRingTypes = 6;
constexpr int32_t kEllipseTypes = 9;
constexpr int32_t kFireworkTypes = 12;
constexpr int32_t kSmokeTypes = 15;
constexpr int32_t kSmokeUpTypes = 18;
constexpr int32_t kStarTypes = 21;
constexpr int32_t kSparkTypes = 24;
constexpr int32_t kFlareTypes = 27;
constexpr int32_t kCloudTypes = 30;
// Rain and snow have one type each and close the list, so EFFECT_TYPE_COUNT must be at least 35.
constexpr int32_t kRainType = 33;
constexpr int32_t kSnowType = 34;

// 0 small, 2 large, anything else medium.
int32_t SizeIndex(int32_t size)
{
    // Whatever a script passes, the result lies in 0 to 2, so callers can index their three-entry
    // tables without a check.
    return size == 0 ? 0 : (size == 2 ? 2 : 1);
}

// A life tuned for 30 steps per second, at the time scale: rounded to the nearest, halves to even.
int32_t Life(float steps, float e)
{
    // A room's height at a fine time scale may ask for more steps than a life holds: the longest life then.
    const float life = std::nearbyint(steps / e);
    // At time scale 0.4, 13 steps give 32.5 and become 32, while 15 give 37.5 and become 38. The
    // limit is 2 to the power 31, which a float holds exactly, unlike INT32_MAX. Converting a
    // value at or above it would be undefined.
    return life < 2147483648.0f ? static_cast<int32_t>(life) : INT32_MAX;
}

void SetLife(int32_t type, float min, float max, float e)
{
    ParticleType_SetLife(type, Life(min, e), Life(max, e));
}

void Emit(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t count)
{
    ParticleSystem_CreateParticlesColour(system, x, y, type, static_cast<uint32_t>(colour), count);
}

// The three kinds that differ only in their shape: star, spark, flare.
void Twinkle(int32_t firstType, int32_t shape, int32_t system, float x, float y, int32_t size, int32_t colour)
{
    // The scale is 1 at 30 steps per second and smaller at faster rates. Changes per step are
    // multiplied by it and lives divided by it, so an effect takes about the same time at either
    // rate.
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    const int32_t type = g_effectTypes[firstType + k];
    // Size, shrinking and life are matched so that the particle reaches size 0 as it dies: small
    // is 0.4 - 0.02 x 20, medium 0.75 - 0.03 x 25, large 1.2 - 0.04 x 30. Change one table and the
    // others must follow.
    static const float kSize[3] = {0.4f, 0.75f, 1.2f};
    static const float kGrow[3] = {-0.02f, -0.03f, -0.04f};
    static const float kLife[3] = {20.0f, 25.0f, 30.0f};
    ParticleType_SetShape(type, shape);
    ParticleType_SetSize(type, kSize[k], kSize[k], kGrow[k] * e, 0.0f);
    ParticleType_SetOrientation(type, 0.0f, 360.0f, 0.0f, 0.0f, false);
    SetLife(type, kLife[k], kLife[k], e);
    Emit(system, x, y, type, colour, 1);
}

// Smoke and smoke up: the particles created one by one, scattered over a square of half side h.
void Scatter(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t k)
{
    static const int32_t kHalf[3] = {5, 15, 30};
    static const int32_t kCount[3] = {6, 11, 16};
    const int32_t h = kHalf[k];
    for (int32_t i = 0; i < kCount[k]; ++i) {
        // The y offset is drawn before the x offset. Swapping the two lines would give each axis
        // the other's random number and change the pattern for a given seed.
        const float dy = static_cast<float>(Random_Int(2 * h));
        const float dx = static_cast<float>(Random_Int(2 * h));
        Emit(system, x - static_cast<float>(h) + dx, y - static_cast<float>(h) + dy, type, colour, 1);
    }
}

// Shared by both smoke kinds, each passing a type of its own, so the speed that Effect_SmokeUp
// adds does not reach plain smoke. Shape 10 is the explosion image, not the one named smoke.
void ConfigureSmoke(int32_t type, int32_t k, float e)
{
    static const float kMin[3] = {0.2f, 0.4f, 0.4f};
    static const float kMax[3] = {0.4f, 0.7f, 1.0f};
    static const float kLife[3] = {25.0f, 30.0f, 50.0f};
    ParticleType_SetShape(type, 10);
    ParticleType_SetSize(type, kMin[k], kMax[k], -0.01f * e, 0.0f);
    ParticleType_SetAlpha2(type, 0.4f, 0.0f);
    SetLife(type, kLife[k], kLife[k], e);
}

// Ring and ellipse: a growing, fading outline.
void Outline(int32_t firstType, const float (&grow)[3], float yscale, int32_t system, float x, float y, int32_t size,
             int32_t colour)
{
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    const int32_t type = g_effectTypes[firstType + k];
    static const float kLifeMin[3] = {10.0f, 13.0f, 18.0f};
    static const float kLifeMax[3] = {12.0f, 15.0f, 20.0f};
    ParticleType_SetShape(type, 6);
    // The outline starts at size 0 and exists only through its growth: a small ring at scale 1
    // gains 0.15 a step and reaches 1.5 after 10 steps.
    ParticleType_SetSize(type, 0.0f, 0.0f, grow[k] * e, 0.0f);
    ParticleType_SetAlpha2(type, 1.0f, 0.0f);
    // Skipped for the ring, whose types are not given a scale anywhere in this file.
    if (yscale != 1.0f) ParticleType_SetScale(type, 1.0f, yscale);
    SetLife(type, kLifeMin[k], kLifeMax[k], e);
    Emit(system, x, y, type, colour, 1);
}

} // namespace

int32_t Effect_SystemBelow()
{
    return g_effectBelow;
}

int32_t Effect_SystemAbove()
{
    return g_effectAbove;
}

// Gives -1 for an index out of range and also while the types do not exist, so stale entries are
// not handed out.
int32_t Effect_Type(int32_t index)
{
    if (!g_effectTypesExist || index < 0 || index >= EFFECT_TYPE_COUNT) return -1;
    return g_effectTypes[index];
}

// Clears the flag without destroying any type. The old indices stay in the array until
// Effect_EnsureSystems overwrites them.
void Effect_ForgetTypes()
{
    g_effectTypesExist = false;
}

// Passing -1 forgets both systems, any other index just the one that matches. Nothing is destroyed
// here.
void Effect_ForgetSystem(int32_t system)
{
    if (system == -1 || system == g_effectBelow) g_effectBelow = -1;
    if (system == -1 || system == g_effectAbove) g_effectAbove = -1;
}

float Effect_TimeScale()
{
    int32_t speed;
    if (GeneralInfo_Get().newerTool) {
        // A script may set any speed; one beyond the range of int32 counts as the greatest.
        const double fps = g_FrameTimer.GetFPS();
        // The fraction is cut off, so 59.94 counts as 59.
        speed = fps < 2147483648.0 ? static_cast<int32_t>(fps) : INT32_MAX;
    } else {
        if (Run_Room == nullptr) return 1.0f;
        speed = Run_Room->m_speed;
    }
    const int32_t frames = FrameRate_Value();
    // If either rate is 30 or less, the effects run with their tuned values. Beyond this line both
    // exceed 30, so the result is below 1 and the divisions cannot meet zero.
    if (speed <= 30 || frames <= 30) return 1.0f;
    const float s = static_cast<float>(speed), f = static_cast<float>(frames);
    // The speed sets the scale until it reaches 1.2 times the frame rate, from where the frame
    // rate does. With 60 frames, speed 50 gives 30 / 50 = 0.6, and speed 120 gives 30 / 60 = 0.5.
    return s / f < 1.2f ? 30.0f / s : 30.0f / f;
}

// Can be called before every effect, since it creates just what is missing. Systems and types are
// tested separately because either can be forgotten without the other.
void Effect_EnsureSystems()
{
    const bool newer = GeneralInfo_Get().newerTool;
    if (!ParticleSystem_Exists(g_effectBelow)) {
        g_effectBelow = ParticleSystem_Create(-1, true);
        // Depth-ordered drawing goes from the greatest depth down, so the large positive depth
        // puts this system behind and the negative one below puts the other in front.
        ParticleSystem_SetDepth(g_effectBelow, newer ? 50.0f : 100000.0f);
    }
    if (!ParticleSystem_Exists(g_effectAbove)) {
        g_effectAbove = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(g_effectAbove, newer ? -15000.0f : -100000.0f);
    }
    if (!g_effectTypesExist) {
        for (int32_t& type : g_effectTypes)
            type = ParticleType_Create();
        g_effectTypesExist = true;
    }
}

// Does not call Effect_EnsureSystems, so clearing creates no systems.
void Effect_ClearAll()
{
    ParticleSystem_ClearParticles(g_effectBelow);
    ParticleSystem_ClearParticles(g_effectAbove);
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    Effect_EnsureSystems();
    // Must follow Effect_EnsureSystems, which may just have replaced the index.
    const int32_t system = below ? g_effectBelow : g_effectAbove;
    using Routine = void (*)(int32_t, float, float, int32_t, int32_t);
    // The position in this table is the kind number scripts pass, from 0 for explosion to 11 for
    // snow, so reordering it would change existing games. Any other number emits nothing, although
    // the systems and types have been made by then.
    static const Routine kKinds[] = {Effect_Explosion, Effect_Ring,    Effect_Ellipse, Effect_Firework,
                                     Effect_Smoke,     Effect_SmokeUp, Effect_Star,    Effect_Spark,
                                     Effect_Flare,     Effect_Cloud,   Effect_Rain,    Effect_Snow};
    if (kind < 0 || kind >= static_cast<int32_t>(sizeof kKinds / sizeof kKinds[0])) return;
    kKinds[kind](system, x, y, size, colour);
}

void Effect_Explosion(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    // The pairs lie side by side: small uses types 0 and 1, medium 2 and 3, large 4 and 5.
    const int32_t main = g_effectTypes[kExplosionTypes + 2 * k], centre = g_effectTypes[kExplosionTypes + 2 * k + 1];
    static const float kSize[3] = {0.1f, 0.3f, 0.4f};
    static const float kMainGrow[3] = {0.05f, 0.1f, 0.2f};
    static const float kSpeed[3] = {2.0f, 4.0f, 7.0f};
    static const float kSlow[3] = {-0.1f, -0.18f, -0.2f};
    static const float kMainLifeMin[3] = {10.0f, 12.0f, 15.0f};
    static const float kMainLifeMax[3] = {15.0f, 17.0f, 20.0f};
    static const float kCentreGrow[3] = {0.1f, 0.2f, 0.4f};
    static const float kCentreLife[3] = {15.0f, 17.0f, 20.0f};

    ParticleType_SetShape(main, 10);
    ParticleType_SetOrientation(main, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetSize(main, kSize[k], kSize[k], kMainGrow[k] * e, 0.0f);
    // Min and max are equal, so the particles leave at one speed in random directions and slow
    // down: at scale 1 a large one starts at 7 and loses 0.2 a step.
    ParticleType_SetSpeed(main, kSpeed[k] * e, kSpeed[k] * e, kSlow[k] * e, 0.0f);
    ParticleType_SetDirection(main, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha2(main, 0.6f, 0.0f);
    SetLife(main, kMainLifeMin[k], kMainLifeMax[k], e);

    ParticleType_SetShape(centre, 10);
    ParticleType_SetOrientation(centre, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetSize(centre, kSize[k], kSize[k], kCentreGrow[k] * e, 0.0f);
    ParticleType_SetAlpha2(centre, 0.8f, 0.0f);
    SetLife(centre, kCentreLife[k], kCentreLife[k], e);

    Emit(system, x, y, main, colour, 20);
    // The single centre particle ignores the requested colour and is black. Its type is given no
    // speed here, unlike the 20 particles flying outwards.
    Emit(system, x, y, centre, 0, 1);
}

void Effect_Ring(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static const float kGrow[3] = {0.15f, 0.25f, 0.4f};
    Outline(kRingTypes, kGrow, 1.0f, system, x, y, size, colour);
}

void Effect_Ellipse(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    // Growth is faster than the ring's at each size, and the vertical scale of 0.5 then flattens
    // the outline to half its height.
    static const float kGrow[3] = {0.2f, 0.35f, 0.6f};
    Outline(kEllipseTypes, kGrow, 0.5f, system, x, y, size, colour);
}

void Effect_Firework(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    // One type serves every size: the second of the three.
    const int32_t type = g_effectTypes[kFireworkTypes + 1];
    // The size picks the top speed, life, gravity and number of particles, while the particle size
    // stays at 0.1 to 0.2. A larger firework is thus wider and denser, not coarser.
    static const float kSpeedMax[3] = {3.0f, 6.0f, 8.0f};
    static const float kLifeMin[3] = {15.0f, 20.0f, 30.0f};
    static const float kLifeMax[3] = {25.0f, 30.0f, 40.0f};
    static const float kGravity[3] = {0.1f, 0.15f, 0.17f};
    static const int32_t kCount[3] = {75, 150, 250};
    ParticleType_SetShape(type, 8);
    ParticleType_SetSize(type, 0.1f, 0.2f, 0.0f, 0.0f);
    ParticleType_SetSpeed(type, 0.5f * e, kSpeedMax[k] * e, 0.0f, 0.0f);
    ParticleType_SetDirection(type, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha2(type, 1.0f, 0.4f);
    SetLife(type, kLifeMin[k], kLifeMax[k], e);
    // Direction 270 is downwards, opposite to the 90 that Effect_SmokeUp uses, so the sparks sink
    // as they fade.
    ParticleType_SetGravity(type, kGravity[k] * e, 270.0f);
    Emit(system, x, y, type, colour, kCount[k]);
}

void Effect_Smoke(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    const int32_t type = g_effectTypes[kSmokeTypes + k];
    ConfigureSmoke(type, k, e);
    Scatter(system, x, y, type, colour, k);
}

void Effect_SmokeUp(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    const int32_t type = g_effectTypes[kSmokeUpTypes + k];
    static const float kSpeedMin[3] = {3.0f, 5.0f, 6.0f};
    static const float kSpeedMax[3] = {4.0f, 6.0f, 7.0f};
    ConfigureSmoke(type, k, e);
    ParticleType_SetSpeed(type, kSpeedMin[k] * e, kSpeedMax[k] * e, 0.0f, 0.0f);
    // Equal limits leave no spread: every puff rises straight up, and the width comes from Scatter
    // alone.
    ParticleType_SetDirection(type, 90.0f, 90.0f, 0.0f, 0.0f);
    Scatter(system, x, y, type, colour, k);
}

void Effect_Star(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    // Star, spark and flare pass 4, 9 and 8, their positions in the shape list, together with the
    // first of their own three types.
    Twinkle(kStarTypes, 4, system, x, y, size, colour);
}

void Effect_Spark(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    Twinkle(kSparkTypes, 9, system, x, y, size, colour);
}

void Effect_Flare(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    Twinkle(kFlareTypes, 8, system, x, y, size, colour);
}

void Effect_Cloud(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    const float e = Effect_TimeScale();
    const int32_t k = SizeIndex(size);
    const int32_t type = g_effectTypes[kCloudTypes + k];
    static const float kSize[3] = {2.0f, 4.0f, 8.0f};
    ParticleType_SetShape(type, 10);
    ParticleType_SetSize(type, kSize[k], kSize[k], 0.0f, 0.0f);
    ParticleType_SetScale(type, 1.0f, 0.5f);
    // Opacity goes from 0 to 0.3 and back to 0 over the life, so a cloud neither pops up nor
    // vanishes abruptly.
    ParticleType_SetAlpha3(type, 0.0f, 0.3f, 0.0f);
    SetLife(type, 100.0f, 100.0f, e);
    Emit(system, x, y, type, colour, 1);
}

namespace {

// Rain and snow: one type for every size, particles spread over the top of the current room.
struct WeatherSettings
{
    int32_t typeIndex;
    int32_t shape;
    float sizeMin, sizeMax, alpha;
    // Upper end of the starting angle; the lower end is fixed at 0.
    float orientationMax;
    bool relative;
    float speedMin, speedMax;
    float directionMin, directionMax, directionWiggle;
    float lifePerHeight; // life = room height x this / e
    int32_t counts[3];
    // Added after the random x has been scaled to the room width, so it shifts the whole band in
    // pixels.
    float xOffset;
};

void Weather(const WeatherSettings& w, int32_t system, int32_t size, int32_t colour)
{
    // The room's width and height are needed below, so without a current room nothing is emitted.
    if (Run_Room == nullptr) return;
    const float e = Effect_TimeScale();
    const int32_t type = g_effectTypes[w.typeIndex];
    const float width = static_cast<float>(Run_Room->m_width), height = static_cast<float>(Run_Room->m_height);
    ParticleType_SetShape(type, w.shape);
    ParticleType_SetSize(type, w.sizeMin, w.sizeMax, 0.0f, 0.0f);
    ParticleType_SetAlpha1(type, w.alpha);
    ParticleType_SetOrientation(type, 0.0f, w.orientationMax, 0.0f, 0.0f, w.relative);
    ParticleType_SetSpeed(type, w.speedMin * e, w.speedMax * e, 0.0f, 0.0f);
    ParticleType_SetDirection(type, w.directionMin, w.directionMax, 0.0f, w.directionWiggle);
    // The life follows the room height so that the particles can cross it. In a room 600 high,
    // rain at scale 1 lives 120 steps at speed 7 and travels 840. At scale 0.5 it lives 240 steps
    // at 3.5, the same distance.
    const int32_t life = Life(height * w.lifePerHeight, e);
    ParticleType_SetLife(type, life, life);
    for (int32_t i = 0; i < w.counts[SizeIndex(size)]; ++i) {
        // The band is 1.2 times as wide as the room: with width 1000, rain starts between 0 and
        // 1200. The extra part on the right feeds the right side, since rain at 260 degrees drifts
        // to the left.
        const float px = width * (1.2f * static_cast<float>(Random_Real(1.0))) + w.xOffset;
        // Gives a start between 30 and 10 above the top edge, so particles enter the view instead
        // of appearing in it.
        const float py = static_cast<float>(Random_Real(20.0)) - 30.0f;
        Emit(system, px, py, type, colour, 1);
    }
}

} // namespace

// The position is unnamed because weather covers the whole room. The parameters remain so that the
// function fits the table in Effect_Create.
void Effect_Rain(int32_t system, float, float, int32_t size, int32_t colour)
{
    // With relative set and a starting angle of 0, each line is drawn at its falling direction of
    // 260 degrees. Designated initialisers must keep the order of the struct's fields.
    static const WeatherSettings kRain{.typeIndex = kRainType,
                                       .shape = 3,
                                       .sizeMin = 0.2f,
                                       .sizeMax = 0.3f,
                                       .alpha = 0.4f,
                                       .orientationMax = 0.0f,
                                       .relative = true,
                                       .speedMin = 7.0f,
                                       .speedMax = 7.0f,
                                       .directionMin = 260.0f,
                                       .directionMax = 260.0f,
                                       .directionWiggle = 0.0f,
                                       .lifePerHeight = 0.2f,
                                       .counts = {2, 5, 9},
                                       .xOffset = 0.0f};
    Weather(kRain, system, size, colour);
}

void Effect_Snow(int32_t system, float, float, int32_t size, int32_t colour)
{
    // Flakes get a random fixed angle and a direction between 240 and 300 with a wiggle, so they
    // sway both ways. The offset of -60 starts the band left of the room, for flakes that drift to
    // the right.
    static const WeatherSettings kSnow{.typeIndex = kSnowType,
                                       .shape = 13,
                                       .sizeMin = 0.1f,
                                       .sizeMax = 0.25f,
                                       .alpha = 0.6f,
                                       .orientationMax = 360.0f,
                                       .relative = false,
                                       .speedMin = 2.5f,
                                       .speedMax = 3.0f,
                                       .directionMin = 240.0f,
                                       .directionMax = 300.0f,
                                       .directionWiggle = 20.0f,
                                       .lifePerHeight = 0.5f,
                                       .counts = {1, 3, 7},
                                       .xOffset = -60.0f};
    Weather(kSnow, system, size, colour);
}
