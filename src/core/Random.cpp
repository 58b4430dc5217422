/*
 * Produces 32-bit pseudo-random words from a 16-word state and scales them into integers and
 * reals. Seeding fills the state, and a draw rewrites two of its words and steps the index back by
 * one. The Random_ functions share g_Well512, so integer and real draws advance one common
 * sequence.
 */
#include "core/Random.h"

namespace {

constexpr Well512State SeededState(uint32_t seed)
{
    Well512State s{};
    s.seed = seed;
    uint32_t x = seed;
    for (uint32_t& word : s.state) {
        // The shift leaves 16 bits, so seeded words stay below 65536: seed 0 gives 38, then 162.
        x = (x * 214013u + 2531011u) >> 16;
        word = x;
    }
    s.index = 0;
    return s;
}

} // namespace

// Constant-initialised, so it is ready before any other static initialiser runs.
constinit Well512State g_Well512 = SeededState(0);

void Well512_Seed(Well512State& state, uint32_t seed) { state = SeededState(seed); }

uint32_t Well512_Next(Well512State& st)
{
    uint32_t* s = st.state;
    uint32_t i = st.index & 15u;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    st.index = i;
    return s[i];
}

void Random_Seed(uint32_t seed) { Well512_Seed(g_Well512, seed); }

uint32_t Random_Next() { return Well512_Next(g_Well512); }

uint32_t Random_Int(int32_t n)
{
    // |n| in unsigned arithmetic, so that the most negative bound works too.
    uint32_t bound = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // Drawn before the zero test, so a zero bound still advances the sequence.
    uint32_t draw = Random_Next();
    return bound == 0 ? 0u : draw % bound;
}

double Random_Real(double x)
{
    double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? unit : unit * x;
}
