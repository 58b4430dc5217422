// The twelve ready-made effects (explosion, ring, smoke, rain ...) in three sizes: ordinary particles of two private
// systems, one behind and one in front of the game's graphics, and 35 private types configured afresh by every
// effect call. The numbers are tuned for 30 steps per second; a time scale shortens lives and slows motion at
// higher rates.
#pragma once

#include <cstdint>

enum EffectKind : int32_t
{
    EFFECT_EXPLOSION = 0,
    EFFECT_RING = 1,
    EFFECT_ELLIPSE = 2,
    EFFECT_FIREWORK = 3,
    EFFECT_SMOKE = 4,
    EFFECT_SMOKE_UP = 5,
    EFFECT_STAR = 6,
    EFFECT_SPARK = 7,
    EFFECT_FLARE = 8,
    EFFECT_CLOUD = 9,
    EFFECT_RAIN = 10,
    EFFECT_SNOW = 11,
};

constexpr int32_t EFFECT_TYPE_COUNT = 35;

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Frees the particles of both effect systems (systems and types stay).
void Effect_ClearAll();
float Effect_TimeScale();
// Creates the two systems and the 35 types when missing.
void Effect_EnsureSystems();
// Forgets the effect types (every type was destroyed).
void Effect_ForgetTypes();
// Forgets an effect system that is being destroyed, so that a system made later in its slot is never taken for
// it; -1 forgets both.
void Effect_ForgetSystem(int32_t system);
// The effect systems (-1 before the first effect) and type i of the 35 in creation order (-1 before).
int32_t Effect_SystemBelow();
int32_t Effect_SystemAbove();
int32_t Effect_Type(int32_t index);

void Effect_Explosion(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Ring(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Ellipse(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Firework(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Smoke(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_SmokeUp(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Star(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Spark(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Flare(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Cloud(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Rain(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Snow(int32_t system, float x, float y, int32_t size, int32_t colour);
