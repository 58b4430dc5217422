// The runner's random generator: WELL512, seeded through a linear congruential
// generator. Used on the main thread.
#pragma once

#include <cstdint>

struct Well512State
{
    uint32_t seed;      // the last seed given to Random_Seed
    uint32_t index;     // rotating index, 0 to 15
    uint32_t state[16];
};

// The generator of the random built-ins; seeded with 0 before the program starts.
extern Well512State g_Well512;

// Stores the seed and refills the state words from it; the index restarts at 0.
void Random_Seed(uint32_t seed);
uint32_t Random_Next();
// A draw modulo |n|; 0 for n = 0.
uint32_t Random_Int(int32_t n);
// A draw scaled into [0, x).
double Random_Real(double x);

// The same operations on a caller's own state.
void Well512_Seed(Well512State& state, uint32_t seed);
uint32_t Well512_Next(Well512State& state);
