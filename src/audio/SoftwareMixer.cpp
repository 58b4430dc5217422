// The software mixer: resamples every playing source with 14-bit fixed-point stepping and linear interpolation,
// attenuates and pans it from the listener, distance model, cone and panning table, adds it into a float
// accumulation block with a linear gain ramp, and converts the sum to the device's sample format. Runs on the
// device's mixing thread; allocates only when a block is larger than any block before it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/OutputDevices.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"

// Written at the end of each mix and read at the start of the next, where it is compared with a
// source's playTimeStamp to place a new sound inside the block.
std::atomic<int64_t> ALu_LastMixTime{0};

namespace {

// Work blocks kept between mixes, with their sizes counted in floats: g_accumulation holds the sum
// in device channels, g_scratch one resampled source. ALu_MixData uses them under the context's
// lock, but ALu_ReserveWork takes no lock and must not run during a mix.
float* g_accumulation = nullptr;
size_t g_accumulationFloats = 0;
float* g_scratch = nullptr;
size_t g_scratchFloats = 0;

void Reserve(float*& block, size_t& have, size_t want)
{
    // Blocks only grow. The old contents are not carried over, which is fine because the mixer
    // refills a block before reading it.
    if (want <= have) return;
    if (block != nullptr) MM_FREE(block);
    block = static_cast<float*>(MM_ALLOC(want * sizeof(float), true));
    have = want;
}

// Unsigned 8-bit samples have their silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255 about
// 0.992.
inline float Sample8(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) / 128.0f; }
inline float Sample16(const uint8_t* p)
{
    int16_t v;
    // Copied bytewise, since the sample data need not be aligned for a 16-bit read.
    std::memcpy(&v, p, 2);
    return static_cast<float>(v) / 32768.0f;
}
inline float SampleFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The largest step: 4096 source frames per output frame, well past the highest pitch a sound may have (256) at
// any rate ratio the formats allow. A product of pitches beyond it (an emitter's pitch is unbounded) must not
// reach the conversion to 32 bits, which is undefined past its range and in practice gave a step of 0, a source
// that never moves.
constexpr float kMaxMixStep = 4096.0f * 16384.0f;

uint32_t MixStep(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* device)
{
    // Source frames per output frame with 14 fraction bits: a 24000 Hz buffer on a 48000 Hz device
    // at pitch 1 gives 0.5 * 16384 = 8192. mixPitch is the Doppler factor that ALu_MixData stores
    // before mixing.
    float step = ((s->mixPitch * s->pitch * static_cast<float>(b->frequency)) / static_cast<float>(device->frequency)) *
                 16384.0f;
    // Written as a negation so that NaN also ends up here; a plain step <= 0 would let it through
    // to the conversion.
    if (!(step > 0.0f)) return 0u;
    return static_cast<uint32_t>(std::min(step, kMaxMixStep));
}

// One mixing function per sample type and channel count: renders up to n frames of the source into out and
// returns the frames produced (fewer when a non-looping source runs out of data).
template <int C, float (*Fetch)(const uint8_t*), int S>
int32_t Resample(float* out, int32_t n, ALbuffer* b, ALsource* s, ALCdevice_struct* device)
{
    const uint32_t step = MixStep(s, b, device);
    // Works on copies: the source's stored position moves only in ALu_UpdatePositions, which
    // computes the same step.
    uint32_t p = s->readPosition;
    uint32_t f = s->readFraction;
    if (b->frames == 0) return 0;
    // A stored position past the end, for instance after a change of buffer, is pulled back to the
    // last frame so the first read stays inside the data.
    if (p >= b->frames) p = b->frames - 1;
    uint32_t q = p + 1 < b->frames ? p + 1 : p;
    const ALbuffer* qb = b;
    for (int32_t i = 0; i < n; ++i) {
        // Weight of the following frame: a fraction of 4096 gives 0.25, so the result is 0.75 of
        // frame p plus 0.25 of frame q.
        float w = static_cast<float>(f) / 16384.0f;
        const uint8_t* a = b->data + static_cast<size_t>(p) * C * S;
        const uint8_t* c = qb->data + static_cast<size_t>(q) * C * S;
        for (int ch = 0; ch < C; ++ch)
            out[i * C + ch] = (1.0f - w) * Fetch(a + ch * S) + w * Fetch(c + ch * S);
        // Cannot overflow: step is at most 2^26 and f is below 2^14. The upper bits are whole
        // frames to advance, the lower 14 the new fraction.
        uint32_t t = f + step;
        p += t >> 14;
        f = t & 0x3FFF;
        // A loop rather than a single test, because a large step can run through several short
        // buffers or loop passes at once.
        while (p >= b->frames) {
            if (s->looping) {
                // Keeps the overshoot: with 100 frames, loopStart 20 and p at 103, reading goes on
                // at 23. A loop start outside the buffer falls back to frame 0, so the loop always
                // ends.
                p = b->loopStart + (p - b->frames);
                if (b->loopStart >= b->frames) p = 0;
            } else {
                ALbuffer* successor = b->queueNext;
                // The sample type and channel count are fixed in this instance of the template, so
                // a queued buffer of another format cannot be read here and ends the output early.
                if (successor == nullptr || successor->frames == 0 || successor->format != b->format) return i;
                p = successor->loopStart + (p - b->frames);
                b = successor;
            }
        }
        qb = b;
        // Picks the interpolation partner for the next frame: the loop start when looping,
        // otherwise the last frame itself, so nothing past the end is read.
        q = p + 1;
        if (q >= b->frames) {
            if (s->looping) {
                q = b->loopStart + (q - b->frames);
                if (q >= b->frames) q = 0;
            } else {
                q = p;
            }
        }
    }
    return n;
}

using MixFunction = int32_t (*)(float*, int32_t, ALbuffer*, ALsource*, ALCdevice_struct*);

MixFunction MixFunctionFor(int32_t channels, int32_t bytes)
{
    // Channels and bytes packed into one key, unique for one or two channels of up to four bytes:
    // stereo 16-bit gives 2 * 5 + 2 = 12. Three-byte samples give 8 or 13 and have no function.
    switch (channels * 5 + bytes) {
    case 6: return &Resample<1, Sample8, 1>;
    case 7: return &Resample<1, Sample16, 2>;
    case 9: return &Resample<1, SampleFloat, 4>;
    case 11: return &Resample<2, Sample8, 1>;
    case 12: return &Resample<2, Sample16, 2>;
    case 14: return &Resample<2, SampleFloat, 4>;
    default: return nullptr;
    }
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

void ALu_ReserveWork(int32_t frames, int32_t channels)
{
    Reserve(g_accumulation, g_accumulationFloats, static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // Two channels per frame are enough, as there are mixing functions for mono and stereo sources
    // only.
    Reserve(g_scratch, g_scratchFloats, static_cast<size_t>(frames) * 2);
}

void ALu_Normalize(float* v)
{
    float length = std::sqrt(Dot(v, v));
    // A zero vector stays zero instead of becoming NaN. This happens for a source at the
    // listener's own position or one without a direction.
    if (length == 0.0f) return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

int32_t ALu_PanIndex(float a, float b)
{
    float sum = std::fabs(a) + std::fabs(b);
    if (!std::isfinite(sum)) return 0; // no direction: the row straight ahead (the conversion below needs a number)
    // Places the direction on a circle of 512 rows without trigonometry: the share of b in |a| +
    // |b| covers a quarter in 128 steps. With a forward and b right, (1, 0) gives 0, (0, 1) gives
    // 128, (-1, 0) gives 256 and (0, -1) gives 384.
    int32_t e = sum == 0.0f ? 0 : static_cast<int32_t>(std::fabs(b) * 128.0f / sum + 0.5f);
    int32_t v = a >= 0.0f ? e : 256 - e;
    if (b < 0.0f) v = 512 - v;
    // A direction just left of straight ahead can round to 512, which must become row 0.
    return v % 512;
}

float ALu_ChannelCoefficient(int32_t sourceChannels, int32_t deviceChannels, int32_t c, int32_t d)
{
    // A mono source goes to each device channel at full weight; its placement comes from the gains
    // alone.
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels != 2) return 0.0f;
    switch (deviceChannels) {
    case 1:
        return 0.5f;
    case 2:
        return c == d ? 1.0f : 0.0f;
    case 4:
        return (c == 0 && (d == 0 || d == 2)) || (c == 1 && (d == 1 || d == 3)) ? 1.0f : 0.0f;
    case 6:
        // Device channels 2 and 3 take half of each source channel, so together they carry the mix
        // of both. Of the rest, the even channels take source channel 0 and the odd ones channel
        // 1.
        if (d == 2 || d == 3) return 0.5f;
        return (c == 0 && (d == 0 || d == 4)) || (c == 1 && (d == 1 || d == 5)) ? 1.0f : 0.0f;
    case 8:
        if (d == 2 || d == 3) return 0.5f;
        return (c == 0 && (d == 0 || d == 4 || d == 6)) || (c == 1 && (d == 1 || d == 5 || d == 7)) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

void ALu_ApplyGains(int32_t C, const float* src, int32_t D, float* dst, float* start, const float* target, int32_t R,
                    int32_t o, int32_t F)
{
    // A ramp length of 0 makes the gain change per frame 0, so the whole block plays at the start
    // gain. ALu_MixData uses this for a source that has just started.
    const float k = R >= 1 ? 1.0f / static_cast<float>(R) : 0.0f;
    for (int32_t c = 0; c < C; ++c) {
        for (int32_t d = 0; d < D; ++d) {
            float w = ALu_ChannelCoefficient(C, D, c, d);
            float g = w * start[d];
            // Spreads the gain change evenly over R frames, since a sudden jump would be heard as
            // a click. From 0 to 1 over 512 frames with weight 1, each frame adds 1/512.
            float dg = (w * target[d] - g) * k;
            int32_t r = 0;
            if (std::fabs(dg) > 1.1920929e-7f) {
                // A source that ran out of data has fewer frames than the ramp, so the ramp stops
                // with them.
                r = std::min(R, F);
                for (int32_t t = 0; t < r; ++t) {
                    dst[(o + t) * D + d] += g * src[t * C + c];
                    g += dg;
                }
                if (r == R) g = target[d];
                start[d] = g;
            }
            // Handles the frames that need no ramp. A gain of 0.001 or less adds next to nothing
            // and is skipped to save the work.
            if (std::fabs(g) > 0.001f && r < F) {
                for (int32_t t = r; t < F; ++t)
                    dst[(o + t) * D + d] += g * src[t * C + c];
            }
        }
    }
}

void ALu_CalcSourceParams(ALsource* s, ALCcontext* context, ALCdevice_struct* device, float gain, ALuGains* out,
                          bool spatialise)
{
    const float DF = s->dopplerFactor * context->dopplerFactor;
    const float SS = context->speedOfSound;
    float P[3], Dir[3], Vs[3], Vl[3] = {0.0f, 0.0f, 0.0f};
    // Brings the source into the listener's frame, with x to the right, y up and z backwards. A
    // relative source is already given in that frame, and the listener's velocity then stays zero.
    if (!s->relative) {
        float N[3] = {context->at[0], context->at[1], context->at[2]};
        float V[3] = {context->up[0], context->up[1], context->up[2]};
        ALu_Normalize(N);
        ALu_Normalize(V);
        // The cross product of forward and up points right: at (0, 0, -1) with up (0, 1, 0) gives
        // (1, 0, 0). A source five units ahead ends up at (0, 0, -5).
        float U[3] = {N[1] * V[2] - N[2] * V[1], N[2] * V[0] - N[0] * V[2], N[0] * V[1] - N[1] * V[0]};
        ALu_Normalize(U);
        auto toListener = [&](const float* v, float* r) {
            r[0] = Dot(U, v);
            r[1] = Dot(V, v);
            r[2] = -Dot(N, v);
        };
        float rel[3] = {s->position[0] - context->listenerPosition[0], s->position[1] - context->listenerPosition[1],
                        s->position[2] - context->listenerPosition[2]};
        toListener(rel, P);
        toListener(s->direction, Dir);
        toListener(s->velocity, Vs);
        toListener(context->listenerVelocity, Vl);
    } else {
        for (int i = 0; i < 3; ++i) {
            P[i] = s->position[i];
            Dir[i] = s->direction[i];
            Vs[i] = s->velocity[i];
        }
    }
    // A source placed at a position that is not a finite number is nowhere: it is mixed silent (its gains would be
    // NaN, which the output conversion turns into full scale), straight ahead and at its own pitch.
    const bool nowhere = !std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2]);
    // The unit vector from the source towards the listener, used for both the cone angle and the
    // Doppler shift.
    float T[3] = {-P[0], -P[1], -P[2]};
    ALu_Normalize(T);
    ALu_Normalize(Dir);
    double dist = std::sqrt(static_cast<double>(P[0]) * P[0] + static_cast<double>(P[1]) * P[1] +
                            static_cast<double>(P[2]) * P[2]);
    const double ref = s->referenceDistance, maxd = s->maxDistance, r = s->rolloffFactor;
    double a = 1.0;
    int32_t model = s->distanceModel;
    bool clampedDone = false;
    if (model == AL_INVERSE_DISTANCE_CLAMPED || model == AL_LINEAR_DISTANCE_CLAMPED ||
        model == AL_EXPONENT_DISTANCE_CLAMPED) {
        // The clamped models limit the distance to the range from ref to maxd and then share the
        // unclamped formulas. If maxd lies below ref there is no valid range, and the attenuation
        // stays 1.
        dist = std::min(std::max(dist, ref), maxd);
        if (maxd < ref) clampedDone = true;
        model -= 1; // the unclamped variant
    }
    if (!clampedDone) {
        switch (model) {
        case AL_INVERSE_DISTANCE: {
            // With ref 100, rolloff 1 and distance 300, dd is 300 and the gain 1/3. The test on dd
            // keeps a small or negative divisor out.
            double dd = (dist - ref) * r + ref;
            if (ref > 0.0 && dd > 0.0) a = ref / dd;
            break;
        }
        case AL_LINEAR_DISTANCE:
            // With ref 100, maxd 500, rolloff 1 and distance 300 the gain is 1 - 200 / 400 = 0.5.
            // Equal limits would divide by zero, so the gain then stays 1.
            if (maxd != ref) a = 1.0 - (std::min(dist, maxd) - ref) * r / (maxd - ref);
            break;
        case AL_EXPONENT_DISTANCE:
            // With ref 100, rolloff 2 and distance 200 the gain is 2 to the power -2, or 0.25.
            if (dist > 0.0 && ref > 0.0) a = std::pow(dist / ref, -r);
            break;
        default:
            break;
        }
    }
    // Rounding can push the dot product of two unit vectors slightly past 1, for which acos
    // returns NaN.
    float cosine = std::max(-1.0f, std::min(1.0f, Dot(T, Dir)));
    float angle = std::acos(cosine) * 180.0f / 3.1415927f;
    float cone;
    // Full gain inside the inner angle, coneOuterGain beyond the outer one, and a straight line
    // between. With angles 60 and 120 and outer gain 0.5, an angle of 90 gives 0.75.
    if (angle > s->coneOuterAngle)
        cone = s->coneOuterGain;
    else if (angle < s->coneInnerAngle)
        cone = 1.0f;
    else
        cone = (angle - s->coneInnerAngle) / (s->coneOuterAngle - s->coneInnerAngle) * (s->coneOuterGain - 1.0f) + 1.0f;
    float g = cone * static_cast<float>(a) * gain;
    // The lower limit is applied last and wins if the two conflict. The listener's gain comes
    // after both, so it can still take the result outside them.
    g = std::min(g, s->maxGain);
    g = std::max(g, s->minGain);
    if (nowhere || std::isnan(g)) g = 0.0f;
    g *= context->listenerGain;
    for (float& v : out->gains)
        v = 0.0f;
    // Skips panning and Doppler only: g already contains the distance and cone attenuation, and
    // goes equally to each speaker.
    if (s->noSpatialisation) {
        out->dopplerPitch = 1.0f;
        for (int32_t i = 0; i < device->speakerCount && i < 9; ++i)
            out->gains[i] = g;
        return;
    }
    // Handled apart because the limit below divides by the Doppler factor.
    if (DF == 0.0f) {
        out->dopplerPitch = 1.0f;
    } else {
        float SSv = SS * context->dopplerVelocity;
        float limit = SSv / DF;
        // Holds speeds below the point where the divisor of the pitch formula would reach zero.
        auto clampV = [limit](float v) {
            if (v >= limit) return limit - 1.0f;
            if (v <= -limit) return 1.0f - limit;
            return v;
        };
        float vss = clampV(Dot(T, Vs));
        float vls = clampV(Dot(T, Vl));
        // T points at the listener, so an approaching source raises the pitch and a receding
        // listener lowers it. With SSv 343, DF 1 and a source approaching at 34.3, the pitch is
        // 343 / 308.7, about 1.11.
        out->dopplerPitch = (SSv - vls * DF) / (SSv - vss * DF);
        if (!std::isfinite(out->dopplerPitch)) out->dopplerPitch = 1.0f; // a velocity that is not a number
    }
    // Inside the reference distance the vector becomes shorter than 1, which weakens the panning,
    // so a source passing through the listener does not jump from side to side.
    double m = std::max(dist, ref);
    float x = P[0], z = P[2];
    if (m > 0.0) {
        x = static_cast<float>(P[0] / m);
        z = static_cast<float>(P[2] / m);
    }
    if (nowhere) x = z = 0.0f;
    // The listener looks along negative z, so -z is the forward part.
    int32_t row = ALu_PanIndex(-z, x);
    float h = std::sqrt(x * x + z * z);
    // The gain that shares a sound evenly by power: about 0.707 for each of two speakers.
    float e = 1.0f / std::sqrt(static_cast<float>(device->speakerCount));
    for (int32_t i = 0; i < device->speakerCount && i < 9; ++i) {
        int32_t speaker = device->speakerMap[i];
        // Blends the panned and the even gain by the horizontal length h. With h 0.5, a table
        // entry of 1 and two speakers, the factor is 0.5 + 0.707 * 0.5, about 0.85. Speaker 3 gets
        // the plain gain.
        out->gains[i] = speaker == 3 || !spatialise
                            ? g
                            : (h * device->panningTable[row][speaker] + e * (1.0f - h)) * g;
    }
}

void ALu_MixData(ALCdevice_struct* device, void* out, int32_t N, bool spatialise)
{
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || N <= 0) return;
    // Held for the whole block, so code that takes the same lock cannot change the source list
    // during the mix.
    MutexLock lock(context->lock);
    // A first pass finds the widest audible source, so the scratch block is large enough before
    // any source is rendered.
    int32_t maxChannels = 1;
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next)
        if (s->state == AL_PLAYING && s->currentBuffer != nullptr && (s->listenerMask & device->listenerMask) != 0)
            maxChannels = std::max(maxChannels, AL_ChannelsFromFormat(s->currentBuffer->format));
    const int32_t D = AL_ChannelsFromFormat(device->format);
    const int32_t B = AL_BytesFromFormat(device->format);
    Reserve(g_accumulation, g_accumulationFloats, static_cast<size_t>(N) * D);
    Reserve(g_scratch, g_scratchFloats, static_cast<size_t>(N) * maxChannels);
    std::memset(g_accumulation, 0, sizeof(float) * static_cast<size_t>(N) * D);
    const int64_t lastMix = ALu_LastMixTime.load(std::memory_order_relaxed);

    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->currentBuffer == nullptr || (s->listenerMask & device->listenerMask) == 0)
            continue;
        ALbuffer* b = s->currentBuffer;
        const int32_t C = AL_ChannelsFromFormat(b->format);
        const int32_t S = AL_BytesFromFormat(b->format);
        int32_t n = N;
        float* dst = g_accumulation;
        s->framesToMix = 0;
        // A source still at its beginning starts at the moment it was played, not at the block's
        // edge. At 48000 Hz, a play 5 ms after the last mix gives a delay of 240; in a block of
        // 512, the remaining 272 frames are mixed. framesToMix passes that number to
        // ALu_UpdatePositions, with 0 standing for the whole block.
        if (s->readPosition == 0 && lastMix > 0) {
            int64_t delay = (s->playTimeStamp - lastMix) * static_cast<int64_t>(b->frequency) / 1000000;
            if (delay >= 1 && delay < N) {
                dst += delay * D;
                n = N - static_cast<int32_t>(delay);
                s->framesToMix = static_cast<uint32_t>(n);
            }
        }
        const bool justStarted = s->justStarted;
        // A new source has no earlier gains to ramp from, so its current ones are taken as already
        // in effect and it starts at full level.
        if (justStarted) {
            s->appliedGain = s->gain;
            ALu_CalcSourceParams(s, context, device, s->gain, &s->gainsInEffect, spatialise);
            s->justStarted = false;
        }
        ALuGains target;
        ALu_CalcSourceParams(s, context, device, s->gain, &target, spatialise);
        MixFunction mix = C <= 2 && S <= 4 ? MixFunctionFor(C, S) : nullptr;
        if (mix == nullptr) {
            DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", C, S);
            continue;
        }
        // Must be set before mixing, because MixStep reads it both here and in
        // ALu_UpdatePositions.
        s->mixPitch = target.dopplerPitch;
        int32_t m = mix(g_scratch, n, b, s, device);
        float* start = spatialise ? s->gainsInEffect.gains : target.gains;
        ALu_ApplyGains(C, g_scratch, D, dst, start, target.gains, justStarted ? 0 : n, 0, std::min(m, n));
        // The next block ramps from these gains.
        s->gainsInEffect = target;
        s->appliedGain = s->gain;
    }

    const size_t samples = static_cast<size_t>(N) * D;
    if (B == 2) {
        auto* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < samples; ++i) {
            float x = g_accumulation[i] * 32768.0f;
            // Several sources together can exceed full scale: a sum of 1.5 becomes 49152 and is
            // held at 32767 instead of wrapping to a negative value.
            x = std::max(-32768.0f, std::min(32767.0f, x));
            o[i] = static_cast<int16_t>(x);
        }
    } else if (B == 4) {
        std::memcpy(out, g_accumulation, samples * sizeof(float));
    }
    ALu_LastMixTime.store(Timing_Time(), std::memory_order_relaxed);
}

void ALu_UpdatePositions(ALCdevice_struct* device, int32_t N)
{
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    MutexLock lock(context->lock);
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
        ALbuffer* b = s->currentBuffer;
        if (s->state != AL_PLAYING || b == nullptr) continue;
        uint64_t n = s->framesToMix > 0 ? s->framesToMix : static_cast<uint32_t>(N);
        // Computed in 64 bits, as frames times step can exceed 32. For 512 frames at step 15052
        // the total is 7706624: 470 whole frames and a fraction of 6144.
        uint64_t t = s->readFraction + n * MixStep(s, b, device);
        uint64_t p = s->readPosition + (t >> 14);
        s->readFraction = static_cast<uint32_t>(t & 0x3FFF);
        while (p >= b->frames) {
            // The loop start must lie inside the buffer, otherwise p would never fall below the
            // end.
            if (s->looping && b->frames > 0 && b->loopStart < b->frames) {
                p = b->loopStart + (p - b->frames);
                continue;
            }
            // Without a queue the source is finished: it stops and rewinds to 0. An empty buffer
            // ends here too, since subtracting its length would make no progress.
            if (s->queueHead == nullptr || b->frames == 0) {
                s->state = AL_STOPPED;
                p = 0;
                break;
            }
            // The overshoot carries over into the next queued buffer, and the finished one is
            // counted so that its owner can unqueue it.
            p -= b->frames;
            b = b->queueNext;
            s->currentBuffer = b;
            s->buffersProcessed += 1;
            // The chain has run dry. Leaving the loop here also keeps its condition from reading
            // through the null buffer.
            if (b == nullptr) {
                s->state = AL_STOPPED;
                p = 0;
                break;
            }
        }
        s->readPosition = static_cast<uint32_t>(p);
    }
}
