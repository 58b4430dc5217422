// The listener, the emitters and the falloff model.
#include <cmath>

#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "core/Console.h"
#include "library/DsMap.h"

namespace {

// The state that the functions here share: the listener, the emitter list, the falloff model and
// the default listener mask. It is returned by reference, so a write through it changes the shared
// state itself.
AudioState& S() { return Audio_State(); }

// An id in range can still give null, because Audio_CreateEmitter grows the list by eight and
// fills the new slots one at a time. Freed emitters are returned too, so a caller that cares tests
// active itself.
CAudioEmitter* EmitterAt(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(S().emitters.size())) return nullptr;
    return S().emitters[id];
}

// alGetError clears the error as it reads it, so calling this straight after an AL call ties the
// report to that call. An error left pending from earlier work would show up in the next report
// instead.
void LogError(const char* format)
{
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output(format, error);
}

// Indexed by the model number, 0 to 6. Model 4, for example, becomes AL_LINEAR_DISTANCE_CLAMPED,
// and 0 turns distance falloff off.
constexpr int32_t kModels[7] = {0,
                                AL_INVERSE_DISTANCE,
                                AL_INVERSE_DISTANCE_CLAMPED,
                                AL_LINEAR_DISTANCE,
                                AL_LINEAR_DISTANCE_CLAMPED,
                                AL_EXPONENT_DISTANCE,
                                AL_EXPONENT_DISTANCE_CLAMPED};

} // namespace

// ---- listener ----

void CAudioListener::SetPosition(float x, float y, float z)
{
    position[0] = x;
    position[1] = y;
    position[2] = z;
    changed = true;
}

void CAudioListener::SetVelocity(float x, float y, float z)
{
    velocity[0] = x;
    velocity[1] = y;
    velocity[2] = z;
    changed = true;
}

// Packs the look-at vector into the first three floats and the up vector into the last three, the
// order in which alListenerfv reads them.
void CAudioListener::SetOrientation(float ax, float ay, float az, float ux, float uy, float uz)
{
    const float o[6] = {ax, ay, az, ux, uy, uz};
    for (int i = 0; i < 6; ++i)
        orientation[i] = o[i];
    changed = true;
}

// Gain goes to AL at once, while position, velocity and orientation wait for Apply. That is why
// Apply sends no gain.
void CAudioListener::SetGain(float g)
{
    gain = g;
    changed = true;
    alListenerf(AL_GAIN, g);
}

void CAudioListener::Apply()
{
    // Returning here leaves changed set, so values stored before a context exists still count as
    // pending.
    if (alcGetCurrentContext() == nullptr) return;
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    LogError("Error setting listener position %d\n");
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    LogError("Error setting listener velocity %d\n");
    alListenerfv(AL_ORIENTATION, orientation);
    LogError("Error setting listener orientation %d\n");
    changed = false;
}

void Audio_SetListenerPosition(int32_t index, float x, float y, float z)
{
    // There is one listener, so an index other than 0 is ignored, here and in the functions below.
    if (index == 0 && S().listener != nullptr) S().listener->SetPosition(x, y, z);
}

void Audio_SetListenerVelocity(int32_t index, float x, float y, float z)
{
    if (index == 0 && S().listener != nullptr) S().listener->SetVelocity(x, y, z);
}

void Audio_SetListenerOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz)
{
    if (index == 0 && S().listener != nullptr) S().listener->SetOrientation(ax, ay, az, ux, uy, uz);
}

void Audio_SetMasterGain(int32_t index, float gain)
{
    if (Audio_Off() || index != 0 || S().listener == nullptr) return;
    // The NaN test is needed because NaN < 0 is false. Both NaN and negative gains become 0, as
    // alListenerf would reject them and keep the old gain.
    S().listener->SetGain(gain < 0.0f || std::isnan(gain) ? 0.0f : gain);
}

float Audio_GetMasterGain(int32_t index)
{
    return index == 0 && S().listener != nullptr ? S().listener->gain : 0.0f;
}

// Returns a new map, or -1 when there is no such listener. Each entry is a key, a number and a
// text, with null text marking a numeric value; the 12 has to match the number of these triples.
int32_t Audio_GetListenerData(int32_t index)
{
    CAudioListener* l = S().listener;
    if (index != 0 || l == nullptr) return -1;
    return DsMap_CreateWithPairs(12, "x", static_cast<double>(l->position[0]), nullptr, "y",
                                 static_cast<double>(l->position[1]), nullptr, "z", static_cast<double>(l->position[2]),
                                 nullptr, "vx", static_cast<double>(l->velocity[0]), nullptr, "vy",
                                 static_cast<double>(l->velocity[1]), nullptr, "vz", static_cast<double>(l->velocity[2]),
                                 nullptr, "lookat_x", static_cast<double>(l->orientation[0]), nullptr, "lookat_y",
                                 static_cast<double>(l->orientation[1]), nullptr, "lookat_z",
                                 static_cast<double>(l->orientation[2]), nullptr, "up_x",
                                 static_cast<double>(l->orientation[3]), nullptr, "up_y",
                                 static_cast<double>(l->orientation[4]), nullptr, "up_z",
                                 static_cast<double>(l->orientation[5]), nullptr);
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (index != 0) return -1;
    return DsMap_CreateWithPairs(3, "name", 0.0, "default", "mask", 1.0, nullptr, "index", 0.0, nullptr);
}

uint32_t Audio_GetListenerMask() { return S().listenerMask; }
// Reaches emitters created later, through CAudioEmitter::Reset. Existing emitters keep their own
// mask.
void Audio_SetListenerMask(uint32_t mask) { S().listenerMask = mask; }

// ---- emitters ----

void CAudioEmitter::Reset()
{
    for (int i = 0; i < 3; ++i)
        position[i] = velocity[i] = 0.0f;
    falloffReference = 100.0f;
    falloffMaximum = 100000.0f;
    falloffFactor = 1.0f;
    gain = 1.0f;
    pitch = 1.0f;
    listenerMask = S().listenerMask;
    // Audio_FreeEmitter leaves the voice pointers in place, so a reused emitter has to drop them
    // here.
    voices.clear();
}

// Links both ways and hands the emitter's mask to the voice. The first slot that is empty or holds
// an inactive voice is reused, which keeps the list from growing with each sound played.
void CAudioEmitter::AddVoice(CAudioVoice* v)
{
    v->emitter = this;
    v->listenerMask = listenerMask;
    for (CAudioVoice*& slot : voices)
        if (slot == nullptr || !slot->active) {
            slot = v;
            return;
        }
    voices.push_back(v);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* v)
{
    for (CAudioVoice*& slot : voices)
        if (slot == v) {
            // Nulling the slot instead of erasing it keeps iterators valid for a loop over the
            // voices that is under way. Loops therefore have to skip null.
            slot = nullptr;
            v->emitter = nullptr;
            return;
        }
}

// Takes the lowest inactive slot, allocating its emitter when the slot is null, and grows the list
// only when all are active. With an empty list, the first call makes eight slots, fills slot 0 and
// returns 0.
int32_t Audio_CreateEmitter()
{
    if (Audio_Off()) return -1;
    int32_t taken = -1;
    for (size_t i = 0; i < S().emitters.size() && taken < 0; ++i) {
        if (S().emitters[i] == nullptr) S().emitters[i] = new CAudioEmitter();
        if (!S().emitters[i]->active) taken = static_cast<int32_t>(i);
    }
    if (taken < 0) {
        taken = static_cast<int32_t>(S().emitters.size());
        S().emitters.resize(S().emitters.size() + 8, nullptr);
        S().emitters[taken] = new CAudioEmitter();
    }
    CAudioEmitter* e = S().emitters[taken];
    e->Reset();
    e->active = true;
    return taken;
}

void Audio_FreeEmitter(int32_t id)
{
    if (Audio_Off()) return;
    CAudioEmitter* e = EmitterAt(id);
    if (e == nullptr) return;
    for (CAudioVoice* v : e->voices)
        if (v != nullptr && v->active && v->stopping == 0 && v->sourceIndex >= 0)
            Audio_StopSound(static_cast<int32_t>(v->id));
    // The object stays in its slot for Audio_CreateEmitter to reuse, so the id may later name a
    // different emitter.
    e->active = false;
}

bool Audio_EmitterExists(int32_t id)
{
    if (S().noAudio) return false;
    CAudioEmitter* e = EmitterAt(id);
    return e != nullptr && e->active;
}

void Audio_EmitterPosition(int32_t id, float x, float y, float z)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    if (e == nullptr) return;
    e->position[0] = x;
    e->position[1] = y;
    e->position[2] = z;
}

void Audio_EmitterVelocity(int32_t id, float x, float y, float z)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    if (e == nullptr) return;
    e->velocity[0] = x;
    e->velocity[1] = y;
    e->velocity[2] = z;
}

void Audio_EmitterGain(int32_t id, float gain)
{
    // Written as a negated comparison so that NaN is refused along with negative values. Only the
    // stored gain changes here; the sources of playing voices are not touched.
    if (Audio_Off() || !(gain >= 0.0f)) return;
    CAudioEmitter* e = EmitterAt(id);
    if (e != nullptr) e->gain = gain;
}

void Audio_EmitterPitch(int32_t id, float pitch)
{
    if (Audio_Off() || !(pitch >= 0.0f)) return;
    CAudioEmitter* e = EmitterAt(id);
    if (e == nullptr) return;
    e->pitch = pitch;
    for (CAudioVoice* v : e->voices) {
        if (v == nullptr || !v->active || v->stopping != 0 || v->sourceIndex < 0) continue;
        CSound* sound = Audio_GetSound(static_cast<int32_t>(v->soundId));
        // The source gets the product of both pitches: a sound at 1.5 on an emitter at 2 plays at
        // 3. A product of 0 is raised to 0.001 by alSourcef.
        if (sound != nullptr) alSourcef(Audio_SourceOf(v), AL_PITCH, sound->pitch * e->pitch);
    }
}

void Audio_EmitterFalloff(int32_t id, float reference, float maximum, float factor)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    if (e == nullptr) return;
    e->falloffReference = reference;
    e->falloffMaximum = maximum;
    e->falloffFactor = factor;
    for (CAudioVoice* v : e->voices) {
        if (v == nullptr || !v->active || Audio_GetSound(static_cast<int32_t>(v->soundId)) == nullptr) continue;
        const int32_t source = Audio_SourceOf(v);
        // alGetSourcei writes nothing when it finds no source, so the starting 0 then counts as
        // neither playing nor paused.
        int32_t state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        // Voices with oggPlayback are updated whatever their source state; others only while
        // playing or paused.
        if (!v->oggPlayback && state != AL_PLAYING && state != AL_PAUSED) continue;
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        // One check covers the three calls above, so if several fail, the last error is the one
        // logged.
        LogError("Error updating audio emitter %d\n");
    }
}

float Audio_EmitterGetGain(int32_t id)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    return e != nullptr ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t id)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    // An unknown emitter gives 1, which changes nothing when multiplied into a pitch.
    return e != nullptr ? e->pitch : 1.0f;
}

void Audio_EmitterGetPosition(int32_t id, float out[3])
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    for (int i = 0; i < 3; ++i)
        out[i] = e != nullptr ? e->position[i] : 0.0f;
}

void Audio_EmitterGetVelocity(int32_t id, float out[3])
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    for (int i = 0; i < 3; ++i)
        out[i] = e != nullptr ? e->velocity[i] : 0.0f;
}

uint32_t Audio_EmitterGetListenerMask(int32_t id)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    return e != nullptr ? e->listenerMask : 1u;
}

void Audio_EmitterSetListenerMask(int32_t id, uint32_t mask)
{
    CAudioEmitter* e = Audio_Off() ? nullptr : EmitterAt(id);
    // Voices already attached keep the mask they were given in AddVoice.
    if (e != nullptr) e->listenerMask = mask;
}

// Counts allocated emitters, freed ones included, but not the null slots left by growth. After the
// first creation the list has eight slots and the count is 1.
int32_t Audio_GetEmitterCount()
{
    int32_t n = 0;
    for (CAudioEmitter* e : S().emitters)
        n += e != nullptr ? 1 : 0;
    return n;
}

// ---- falloff ----

void Audio_SetFalloffModel(int32_t model)
{
    if (S().noAudio) return;
    // The number is stored before it is checked, so Audio_FalloffToAL makes its own range check
    // and gives -1 for an unknown model.
    S().falloffModel = model;
    if (model >= 0 && model <= 6) alDistanceModel(kModels[model]);
    else DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
}

int32_t Audio_FalloffToAL()
{
    int32_t model = S().falloffModel;
    if (model >= 0 && model <= 6) return kModels[model];
    DebugConsole->Output("Audio falloff is an unknown model\n");
    return -1;
}
