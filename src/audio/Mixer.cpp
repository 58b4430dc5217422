// The mixer layer's context, listener, sources and buffers. Every operation but the error read, the current
// context and the device strings locks the context lock for its whole run, so the mixing thread sees changes only
// between blocks.
#include "audio/AudioText.h"
#include "audio/Mixer.h"

#include <atomic>
#include <cstring>
#include <new>

#include "audio/OutputDevices.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

// alSourcePlay copies this into the source it starts. It is atomic so that it can be read without
// the thread that advances it holding the context lock.
std::atomic<int64_t> AL_PlayTimeStamp{0};

namespace {

// Kept outside the context so that errors can be recorded and read when no context is current, as
// alcOpenDevice needs.
std::atomic<int32_t> g_lastError{AL_NO_ERROR};
std::atomic<ALCcontext*> g_current{nullptr};

// Holds the current context's lock for a scope; `context` is null when there is none.
struct ContextLock
{
    ALCcontext* context;
    // The pointer is read once and kept, so the destructor unlocks the context that was locked
    // even if another becomes current meanwhile. The lock must allow re-entry by the same thread:
    // alListenerfv calls alListener3f and alListenerf while holding it.
    ContextLock() : context(g_current)
    {
        if (context != nullptr) context->lock.Lock();
    }
    ~ContextLock()
    {
        if (context != nullptr) context->lock.Unlock();
    }
};


// Shared by all buffers that have no name of their own. It is static storage, so FreeLabel
// recognises it by address and does not free it.
const char kDefaultLabel[] = "test";

void FreeLabel(ALbuffer* b)
{
    if (b->label != nullptr && b->label != kDefaultLabel) MM_FREE(b->label);
    b->label = nullptr;
}

// NaN fails both comparisons, so it counts as out of range.
bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// The context's source and buffer lists: doubly linked, in creation order.
template <typename T> void Append(T*& head, T*& tail, T* item)
{
    // Overwrites the item's next link, so an item taken from another list must be detached from it
    // first.
    item->next = nullptr;
    item->prev = tail;
    if (tail != nullptr) tail->next = item;
    else head = item;
    tail = item;
}

template <typename T> void Unlink(T*& head, T*& tail, T* item)
{
    if (item->prev != nullptr) item->prev->next = item->next;
    else head = item->next;
    if (item->next != nullptr) item->next->prev = item->prev;
    else tail = item->prev;
    // Clearing both links lets the caller put the item on another list, as alDeleteSources does
    // with the free list.
    item->prev = nullptr;
    item->next = nullptr;
}

// The source a query reads: errors for a missing output or an unknown id.
template <typename T> ALsource* QuerySource(ALCcontext* context, int32_t id, T* out)
{
    // On an error the caller's output is left unwritten. With no current context, the lookup fails
    // and the error is AL_INVALID_NAME.
    if (out == nullptr) {
        AL_SetError(AL_INVALID_VALUE);
        return nullptr;
    }
    ALsource* s = AL_FindSource(context, id);
    if (s == nullptr) AL_SetError(AL_INVALID_NAME);
    return s;
}

} // namespace

// Gives the bytes of one sample in one channel, or 0 for an unknown format. Multiplied by
// AL_ChannelsFromFormat it gives the frame size: AL_FORMAT_STEREO16 has 2 bytes times 2 channels,
// so 4.
int32_t AL_BytesFromFormat(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8: case AL_FORMAT_71CHN8: case AL_FORMAT_QUAD8_LOKI:
        return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16: case AL_FORMAT_QUAD16_LOKI:
        return 2;
    case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE: case AL_FORMAT_STEREO_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Returns 0 for an unknown format, so a caller that divides by a size built from it has to rule
// such formats out first, as alBufferData does.
int32_t AL_ChannelsFromFormat(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE:
        return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE:
        return 2;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI:
        return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32:
        return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32:
        return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32:
        return 8;
    default:
        return 0;
    }
}

// A newer error replaces one that has not been read yet. The current context, if there is one,
// gets a copy, which alGetError does not clear.
void AL_SetError(int32_t error)
{
    g_lastError.store(error);
    ALCcontext* c = g_current.load();
    if (c != nullptr) c->lastError = error;
}

// Reading and clearing are one atomic step, so an error set by another thread in between cannot be
// lost.
int32_t alGetError() { return g_lastError.exchange(AL_NO_ERROR); }

// Walks the active list, so a deleted source waiting on the free list is not found. The caller
// must hold the context lock while it uses the result.
ALsource* AL_FindSource(ALCcontext* context, int32_t id)
{
    if (context == nullptr) return nullptr;
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

ALbuffer* AL_FindBuffer(ALCcontext* context, int32_t id)
{
    // Id 0 stands for no buffer, so it is refused before the search.
    if (context == nullptr || id == 0) return nullptr;
    for (ALbuffer* b = context->bufferHead; b != nullptr; b = b->next)
        if (b->id == id) return b;
    return nullptr;
}

// ---- context and device ----

ALCdevice_struct* alcOpenDevice(const char*)
{
    ALCdevice_struct* device = ALCdevice_CreateOutput();
    // Drops an error left by earlier calls. The steps below report failure only through the error
    // state, and a stale one would make a working device look broken.
    alGetError();
    bool failed = false;
    // Each step runs only if the one before it succeeded, and each check also clears the error for
    // the next: open, set up speakers, start playback, start the mixer.
    device->OpenPlayback(nullptr);
    failed = alGetError() != AL_NO_ERROR;
    if (!failed) {
        ALu_SetupSpeakers(device);
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->StartPlayback();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->StartMixer();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) return device;
    delete device;
    OutputConsole.Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    // The dummy device goes through the same four steps, without checks between them. An error
    // raised here stays pending for the caller's next alGetError.
    device = new ALCdevice_null();
    device->OpenPlayback(nullptr);
    ALu_SetupSpeakers(device);
    device->StartPlayback();
    device->StartMixer();
    return device;
}

bool alcCloseDevice(ALCdevice_struct* device)
{
    if (device == nullptr) return false;
    // The mixer, started last on opening, is stopped first, before the playback it feeds.
    device->StopMixer();
    device->StopPlayback();
    delete device;
    return true;
}

// Returns null when memory runs out. The device is borrowed, not owned: alcDestroyContext leaves
// it open. The new context takes effect once alcMakeContextCurrent is called.
ALCcontext* alcCreateContext(ALCdevice_struct* device)
{
    auto* context = new (std::nothrow) ALCcontext();
    if (context != nullptr) context->device = device;
    return context;
}

// Frees the sources, the buffers and the context itself. No other call and no mixing thread may
// still be using it, because its lock goes with it.
void alcDestroyContext(ALCcontext* context)
{
    if (context == nullptr) return;
    ALCcontext* expected = context;
    // Clears the current context only if it is this one; another context that is current stays so.
    g_current.compare_exchange_strong(expected, nullptr);
    for (ALsource* s = context->sourceHead; s != nullptr;) {
        // The next link has to be read before the record holding it is deleted.
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    // Deleted sources wait here for reuse and are not on the active list, so they need a loop of
    // their own.
    for (ALsource* s = context->freeSources; s != nullptr;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    for (ALbuffer* b = context->bufferHead; b != nullptr;) {
        ALbuffer* next = b->next;
        // Bit 0 of flags means the buffer owns its samples. Without it, the memory belongs to
        // whoever passed it to alBufferData.
        if ((b->flags & 1u) != 0) MM_FREE(b->data);
        FreeLabel(b);
        delete b;
        b = next;
    }
    delete context;
}

bool alcMakeContextCurrent(ALCcontext* context)
{
    // Null is accepted and leaves no context current; ContextLock then locks nothing and the
    // operations find no context to work on.
    g_current.store(context);
    return true;
}

ALCcontext* alcGetCurrentContext() { return g_current.load(); }

void alcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out)
{
    if (parameter == ALC_CAPTURE_SAMPLES) {
        // Without a device the answer is 0 samples, so a caller can poll without checking first.
        // For an unsupported parameter the output is not written.
        if (out != nullptr && size > 0) *out = device != nullptr ? device->AvailableSamples() : 0;
        return;
    }
    DebugConsole->Output("ZBOpenAl alcGetIntegerv currently does not support parameter %d\n", parameter);
}

const char* alcGetString(ALCdevice_struct* device, int32_t parameter)
{
    if (parameter == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // A null device asks for the list of capture devices rather than the name of one.
        if (device == nullptr) return ALCdevice_capture_EnumerateDevices();
        DebugConsole->Output("ZBOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    if (parameter == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZBOpenAL Device" : nullptr;
    DebugConsole->Output("ZBOpenAl alcGetIntegerv currently does not support parameter %d\n", parameter);
    return nullptr;
}

ALCdevice_struct* alcCaptureOpenDevice(const char* name, uint32_t, int32_t, int32_t)
{
    // Only the name is passed on; the other three arguments have no effect here.
    return ALCdevice_capture_Open(name);
}

void alcCaptureStart(ALCdevice_struct* device)
{
    if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice_struct* device)
{
    if (device != nullptr) device->StopCapture();
}

void alcCaptureSamples(ALCdevice_struct* device, void* out, int32_t count)
{
    if (device != nullptr) device->CaptureSamples(out, count);
}

// Stops capture before closing it. Unlike alcCloseDevice, this does not delete the device object.
bool alcCaptureCloseDevice(ALCdevice_struct* device)
{
    if (device == nullptr) return false;
    device->StopCapture();
    device->CloseCapture();
    return true;
}

// ---- listener ----

void alListener3f(int32_t parameter, float x, float y, float z)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    // A null target marks a parameter that has no three-float value, which becomes AL_INVALID_ENUM
    // below.
    float* target = parameter == AL_POSITION ? c->listenerPosition : parameter == AL_VELOCITY ? c->listenerVelocity
                                                                                              : nullptr;
    if (target == nullptr) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerf(int32_t parameter, float value)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    if (parameter != AL_GAIN) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    // The negated test also refuses NaN, which a plain value < 0 would let through into the mix.
    if (!(value >= 0.0f)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    c->listenerGain = value;
}

// The array must hold three floats for position or velocity, one for gain and six for orientation,
// as its length cannot be checked here.
void alListenerfv(int32_t parameter, const float* values)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    switch (parameter) {
    case AL_POSITION:
    case AL_VELOCITY:
        alListener3f(parameter, values[0], values[1], values[2]);
        return;
    case AL_GAIN:
        alListenerf(AL_GAIN, values[0]);
        return;
    case AL_ORIENTATION:
        for (int i = 0; i < 3; ++i) {
            // Values 0 to 2 are the look-at vector and 3 to 5 the up vector: {0, 0, 1, 0, 1, 0}
            // gives at (0, 0, 1) and up (0, 1, 0).
            c->at[i] = values[i];
            c->up[i] = values[3 + i];
        }
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
    }
}

void alDistanceModel(int32_t model)
{
    ContextLock lock;
    if (lock.context == nullptr) return;
    // The range test relies on the six model constants being consecutive, from AL_INVERSE_DISTANCE
    // to AL_EXPONENT_DISTANCE_CLAMPED.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED))
        lock.context->distanceModel = model;
    else
        AL_SetError(AL_INVALID_VALUE);
}

// ---- sources ----

void alGenSources(int32_t n, int32_t* ids)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // Deleted sources are reused before new ones are made, the last deleted first, and keep
        // their ids. After deleting 5 and then 3, the next two ids handed out are 3 and 5.
        ALsource* s = c->freeSources;
        if (s != nullptr) {
            // Must come before Append, which sets next to null and would cut off the rest of the
            // free list.
            c->freeSources = s->next;
        } else {
            s = new ALsource();
            s->id = c->nextSourceId++;
        }
        Append(c->sourceHead, c->sourceTail, s);
        ids[i] = s->id;
    }
}

void alDeleteSources(int32_t n, const int32_t* ids)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s = AL_FindSource(c, ids[i]);
        // Unknown ids are skipped without an error, so deleting the same id twice does not put it
        // on the free list twice.
        if (s == nullptr) continue;
        Unlink(c->sourceHead, c->sourceTail, s);
        // The record is kept rather than deleted, with next now serving as the free-list link.
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

// Starts, resumes or restarts a source. One that was paused goes on from where it was; in any
// other state, playing included, it starts again at frame 0. An offset set before playing a
// stopped source is therefore lost and has to be set after this call.
void alSourcePlay(int32_t id)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    int32_t previous = s->state;
    s->state = AL_PLAYING;
    // Replaces the source's own mask with the context's play mask, so alSourceSetMask has to
    // follow this call to have an effect.
    s->listenerMask = lock.context->playMask;
    s->playTimeStamp = AL_PlayTimeStamp.load(std::memory_order_relaxed);
    s->justStarted = true;
    s->framesToMix = 0;
    if (previous != AL_PAUSED) {
        s->readPosition = 0;
        s->readFraction = 0;
    }
}

void alSourcePause(int32_t id)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s != nullptr) s->state = AL_PAUSED;
}

void alSourceStop(int32_t id)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    // Marks the whole queue as processed so that alSourceUnqueueBuffers can take all of it back.
    // With three buffers queued and one processed, the count goes from 1 to 3.
    s->buffersProcessed = s->buffersQueued;
    s->state = AL_STOPPED;
}

// Sets the mask that later alSourcePlay calls copy. Sources already started keep theirs.
void alSetPlayMask(uint32_t mask)
{
    ALCcontext* c = g_current.load();
    if (c != nullptr) c->playMask = mask;
}

void alSourceSetMask(int32_t id, uint32_t mask)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s != nullptr) s->listenerMask = mask;
}

// Appends buffers in the given order, skipping id 0 and unknown ids. The queue links live in the
// buffer record itself, so a buffer can be in one queue at a time, and only once.
void alSourceQueueBuffers(int32_t id, int32_t n, const int32_t* buffers)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        if (buffers[i] == 0) continue;
        ALbuffer* b = AL_FindBuffer(lock.context, buffers[i]);
        if (b == nullptr) continue;
        b->queueNext = nullptr;
        b->queuePrev = s->queueTail;
        if (s->queueTail != nullptr) s->queueTail->queueNext = b;
        else s->queueHead = b;
        s->queueTail = b;
        s->buffersQueued += 1;
    }
    // A source with nothing bound starts at the head of its queue; one that already has a buffer
    // keeps it.
    if (s->currentBuffer == nullptr) s->currentBuffer = s->queueHead;
}

void alSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* out)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    // Checked before anything is removed, so the call is refused as a whole: asking for three when
    // two are processed sets the error and leaves the queue unchanged.
    if (s->buffersProcessed < n) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = s->queueHead;
        // If the queue ends early, the remaining entries of out are left unwritten.
        if (b == nullptr) break;
        s->queueHead = b->queueNext;
        if (s->queueHead != nullptr) s->queueHead->queuePrev = nullptr;
        else s->queueTail = nullptr;
        out[i] = b->id;
        b->queueNext = nullptr;
        b->queuePrev = nullptr;
        // The source must not keep pointing at a buffer the caller now has back and may delete.
        // The next alSourceQueueBuffers call picks a new current buffer.
        if (s->currentBuffer == b) s->currentBuffer = nullptr;
        s->buffersQueued -= 1;
        s->buffersProcessed -= 1;
    }
}

void alSource3f(int32_t id, int32_t parameter, float x, float y, float z)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    float* target = parameter == AL_POSITION    ? s->position
                    : parameter == AL_DIRECTION ? s->direction
                    : parameter == AL_VELOCITY  ? s->velocity
                                                : nullptr;
    if (target == nullptr) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alSourcef(int32_t id, int32_t parameter, float value)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    // Passes the test result through, so a case can record the error and skip the store in one
    // condition. NaN fails all of these comparisons and is refused too.
    auto check = [](bool ok) {
        if (!ok) AL_SetError(AL_INVALID_VALUE);
        return ok;
    };
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
        if (check(InRange(value, 0.0f, 360.0f))) s->coneInnerAngle = value;
        return;
    case AL_CONE_OUTER_ANGLE:
        if (check(InRange(value, 0.0f, 360.0f))) s->coneOuterAngle = value;
        return;
    case AL_PITCH:
        // Pitch 0 is accepted but stored as 0.001, so the stored pitch stays above zero.
        if (check(value >= 0.0f)) s->pitch = value < 0.001f ? 0.001f : value;
        return;
    case AL_GAIN:
        if (check(value >= 0.0f)) s->gain = value;
        return;
    case AL_MIN_GAIN:
        if (check(InRange(value, 0.0f, 1.0f))) s->minGain = value;
        return;
    case AL_MAX_GAIN:
        if (check(InRange(value, 0.0f, 1.0f))) s->maxGain = value;
        return;
    case AL_CONE_OUTER_GAIN:
        if (check(InRange(value, 0.0f, 1.0f))) s->coneOuterGain = value;
        return;
    case AL_REFERENCE_DISTANCE:
        if (check(value >= 0.0f)) s->referenceDistance = value;
        return;
    case AL_ROLLOFF_FACTOR:
        if (check(value >= 0.0f)) s->rolloffFactor = value;
        return;
    case AL_MAX_DISTANCE:
        if (check(value >= 0.0f)) s->maxDistance = value;
        return;
    case AL_SEC_OFFSET:
        // Converts seconds to frames with the current buffer's rate: 0.5 at 44100 Hz gives frame
        // 22050. With no buffer there is no rate, so the call does nothing.
        if (check(value >= 0.0f) && s->currentBuffer != nullptr)
            s->readPosition = static_cast<uint32_t>(static_cast<float>(s->currentBuffer->frequency) * value);
        return;
    case AL_SAMPLE_OFFSET:
        if (check(value >= 0.0f)) s->readPosition = static_cast<uint32_t>(value);
        return;
    case AL_BYTE_OFFSET:
        check(value >= 0.0f);
        return;
    case AL_DOPPLER_FACTOR:
        if (check(InRange(value, 0.0f, 1.0f))) s->dopplerFactor = value;
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
    }
}

void alSourcei(int32_t id, int32_t parameter, int32_t value)
{
    ContextLock lock;
    ALsource* s = AL_FindSource(lock.context, id);
    if (s == nullptr) return;
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // Flags must be exactly 0 or 1; other nonzero values are an error rather than true.
        if (value != 0 && value != 1) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        (parameter == AL_LOOPING ? s->looping : s->relative) = value == 1;
        return;
    case AL_BUFFER: {
        // The buffer may be changed only before the first play or after a stop, so that the
        // samples are not swapped while the source is playing or paused.
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        ALbuffer* b = AL_FindBuffer(lock.context, value);
        // Id 0 finds no buffer and so detaches the current one. An unknown id has the same effect.
        s->currentBuffer = b;
        if (b == nullptr) {
            s->buffersProcessed = 0;
            s->readPosition = 0;
        } else {
            // Reading begins at the buffer's loop start, which alBufferData sets to 0.
            s->readPosition = b->loopStart;
        }
        s->readFraction = 0;
        return;
    }
    case AL_DISTANCE_MODEL:
        s->distanceModel = value;
        return;
    case AL_NO_SPATIALISATION:
        s->noSpatialisation = value != 0;
        return;
    default:
        AL_SetError(AL_INVALID_ENUM);
    }
}

// Gives 0 unless the source is playing or paused with a buffer. The frequency test prevents a
// division by zero. Frame 22050 at 44100 Hz gives 0.5.
float ALsource_GetSecOffset(const ALsource* s)
{
    if ((s->state != AL_PLAYING && s->state != AL_PAUSED) || s->currentBuffer == nullptr ||
        s->currentBuffer->frequency <= 0)
        return 0.0f;
    return static_cast<float>(s->readPosition) / static_cast<float>(s->currentBuffer->frequency);
}

void alGetSourcef(int32_t id, int32_t parameter, float* out)
{
    ContextLock lock;
    ALsource* s = QuerySource(lock.context, id, out);
    if (s == nullptr) return;
    bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (parameter) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; return;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; return;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; return;
    case AL_MAX_DISTANCE: *out = s->maxDistance; return;
    case AL_DOPPLER_FACTOR: *out = s->dopplerFactor; return;
    case AL_PITCH: *out = s->pitch; return;
    case AL_MIN_GAIN: *out = s->minGain; return;
    case AL_MAX_GAIN: *out = s->maxGain; return;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; return;
    // Reads appliedGain, not the gain field that alSourcef sets, so the value may differ from the
    // one last set.
    case AL_GAIN: *out = s->appliedGain; return;
    case AL_SEC_OFFSET: *out = ALsource_GetSecOffset(s); return;
    case AL_SAMPLE_OFFSET: *out = live ? static_cast<float>(s->readPosition) : 0.0f; return;
    case AL_BYTE_OFFSET: *out = 0.0f; return;
    default: AL_SetError(AL_INVALID_ENUM);
    }
}

// The same queries as whole numbers, plus state and queue counts. Fractions are cut off, not
// rounded: an offset of 1.9 seconds reads as 1 and a rolloff of 0.5 as 0.
void alGetSourcei(int32_t id, int32_t parameter, int32_t* out)
{
    ContextLock lock;
    ALsource* s = QuerySource(lock.context, id, out);
    if (s == nullptr) return;
    bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (parameter) {
    case AL_CONE_INNER_ANGLE: *out = static_cast<int32_t>(s->coneInnerAngle); return;
    case AL_CONE_OUTER_ANGLE: *out = static_cast<int32_t>(s->coneOuterAngle); return;
    case AL_REFERENCE_DISTANCE: *out = static_cast<int32_t>(s->referenceDistance); return;
    case AL_ROLLOFF_FACTOR: *out = static_cast<int32_t>(s->rolloffFactor); return;
    case AL_MAX_DISTANCE: *out = static_cast<int32_t>(s->maxDistance); return;
    case AL_DOPPLER_FACTOR: *out = static_cast<int32_t>(s->dopplerFactor); return;
    case AL_SEC_OFFSET: *out = static_cast<int32_t>(ALsource_GetSecOffset(s)); return;
    case AL_SAMPLE_OFFSET: *out = live ? static_cast<int32_t>(s->readPosition) : 0; return;
    case AL_BYTE_OFFSET: *out = 0; return;
    case AL_SOURCE_RELATIVE: *out = s->relative ? 1 : 0; return;
    case AL_LOOPING: *out = s->looping ? 1 : 0; return;
    case AL_BUFFER: *out = s->currentBuffer != nullptr ? 1 : 0; return;
    case AL_SOURCE_STATE: *out = s->state; return;
    case AL_BUFFERS_QUEUED: *out = s->buffersQueued; return;
    case AL_BUFFERS_PROCESSED: *out = s->buffersProcessed; return;
    case AL_SOURCE_TYPE: *out = s->sourceType; return;
    case AL_DISTANCE_MODEL: *out = s->distanceModel; return;
    default: AL_SetError(AL_INVALID_ENUM);
    }
}

// ---- buffers ----

void alGenBuffers(int32_t n, int32_t* ids)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        auto* b = new ALbuffer();
        // Buffer ids come from a counter and are not reused, unlike source ids, so the id of a
        // deleted buffer does not come to name a new one.
        b->id = c->nextBufferId++;
        // The cast is acceptable because FreeLabel knows this pointer by address and does not free
        // it.
        b->label = const_cast<char*>(kDefaultLabel);
        Append(c->bufferHead, c->bufferTail, b);
        ids[i] = b->id;
    }
}

void alDeleteBuffers(int32_t n, const int32_t* ids)
{
    ContextLock lock;
    ALCcontext* c = lock.context;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = AL_FindBuffer(c, ids[i]);
        // A buffer whose useCount is not 0 is left as it is, with no error, so a caller can use
        // alIsBuffer to see whether it has gone.
        if (b == nullptr || b->useCount != 0) continue;
        // A source that still holds the buffer, as its current buffer or in its queue, lets go of it first (and
        // stops when it was playing it), so that the mixing thread never reads a deleted record or its samples.
        for (ALsource* s = c->sourceHead; s != nullptr; s = s->next) {
            bool held = s->currentBuffer == b;
            for (ALbuffer* q = s->queueHead; q != nullptr && !held; q = q->queueNext)
                held = q == b;
            if (!held) continue;
            if (s->state == AL_PLAYING || s->state == AL_PAUSED) s->state = AL_STOPPED;
            if (s->currentBuffer == b) s->currentBuffer = nullptr;
            // A buffer bound only through AL_BUFFER has no previous link and is not the queue
            // head, so the queue and its counts stay as they are.
            if (b->queuePrev != nullptr || s->queueHead == b) {
                if (b->queuePrev != nullptr) b->queuePrev->queueNext = b->queueNext;
                else s->queueHead = b->queueNext;
                if (b->queueNext != nullptr) b->queueNext->queuePrev = b->queuePrev;
                else s->queueTail = b->queuePrev;
                s->buffersQueued -= 1;
                // Processed may not exceed queued, or alSourceUnqueueBuffers would accept a
                // request for more buffers than the queue holds. With three queued and three
                // processed, removing one leaves both at 2.
                if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
            }
        }
        Unlink(c->bufferHead, c->bufferTail, b);
        if ((b->flags & 1u) != 0) MM_FREE(b->data);
        FreeLabel(b);
        delete b;
    }
}

bool alIsBuffer(int32_t id)
{
    ContextLock lock;
    return AL_FindBuffer(lock.context, id) != nullptr;
}

// Points the buffer at the caller's samples without copying them, so they have to outlive the
// buffer or be handed over with alBufferTakeOwnership. A refused call leaves the buffer as it was.
void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency)
{
    ContextLock lock;
    ALbuffer* b = AL_FindBuffer(lock.context, id);
    if (b == nullptr) return;
    if (size <= 0 || b->useCount != 0) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    // Narrower than what AL_BytesFromFormat knows: only mono and stereo pass. It also ensures that
    // the frame size below is not zero.
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_MONO_DOUBLE:
    case AL_FORMAT_STEREO_DOUBLE:
        break;
    default:
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    int32_t frameSize = AL_BytesFromFormat(format) * AL_ChannelsFromFormat(format);
    // Only whole frames are accepted. For 16-bit stereo a frame is 4 bytes, so 4096 bytes give
    // 1024 frames and 4098 are refused.
    if (size % frameSize != 0) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    // New data replaces owned data of an earlier call.
    if ((b->flags & 1u) != 0 && b->data != data) {
        MM_FREE(b->data);
        // The new samples belong to the caller until alBufferTakeOwnership is called again. If the
        // same pointer is passed in once more, it is neither freed nor disowned.
        b->flags &= ~1u;
    }
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->originalFormat = format;
    b->frequency = frequency;
    b->originalSize = size;
    b->frameSize = frameSize;
    b->frames = static_cast<uint32_t>(size / frameSize);
    b->loopStart = 0;
}

// From here on the samples are released with MM_FREE, so they must come from the matching
// allocator. Call it after alBufferData, which clears the flag when it replaces the data.
void alBufferTakeOwnership(int32_t id)
{
    ContextLock lock;
    ALbuffer* b = AL_FindBuffer(lock.context, id);
    if (b != nullptr) b->flags |= 1u;
}

void alBufferSetName(int32_t id, const char* text)
{
    ContextLock lock;
    ALbuffer* b = AL_FindBuffer(lock.context, id);
    if (b == nullptr) return;
    FreeLabel(b);
    // The buffer keeps its own copy, which FreeLabel later releases, so the caller's text may go
    // away after the call. Null is stored as an empty name.
    b->label = Audio_CopyText(text != nullptr ? text : "");
}

void alGetBufferi(int32_t id, int32_t parameter, int32_t* out)
{
    ContextLock lock;
    if (out == nullptr) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ALbuffer* b = AL_FindBuffer(lock.context, id);
    if (b == nullptr) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    switch (parameter) {
    case AL_FREQUENCY: *out = b->frequency; return;
    // Bits of one sample in one channel, not of a frame: 16-bit stereo gives 2 times 8, so 16.
    case AL_BITS: *out = AL_BytesFromFormat(b->format) * 8; return;
    case AL_CHANNELS: *out = AL_ChannelsFromFormat(b->format); return;
    case AL_SIZE: *out = b->size; return;
    default: AL_SetError(AL_INVALID_ENUM);
    }
}
