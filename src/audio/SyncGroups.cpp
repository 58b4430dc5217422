/*
 * Runs the sync groups from both sides: the main thread creates, feeds and controls a group, and
 * the group's own thread decodes and mixes its members. Calls on COggAudio mostly just set request
 * flags or pending sounds under the group's lock, and the next Pass picks them up, so a request
 * takes effect up to a pass later. A play opens the members and queues two mixed blocks, and later
 * passes refill each block the source has finished. A group needs Start before use, and Stop must
 * join the thread before the group is deleted. A member that fails to open marks the group
 * finished, and UpdateSyncGroups then destroys it.
 */
#include "audio/SyncGroups.h"

#include <cstdlib>
#include <cstring>

#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "core/Console.h"
#include "core/Timing.h"

namespace {

// Paces the passes to one about every 16 ms: a pass that took 5 ms is followed by an 11 ms sleep,
// and one that took 16 ms or more by none. The flags are read under the lock, but Pass runs
// outside it because it takes the lock itself.
int64_t SyncThread(Thread* thread)
{
    auto* group = static_cast<CAudioSyncGroup*>(thread->m_pUserData);
    for (;;) {
        {
            MutexLock hold(group->lock);
            if (group->quit || group->finished) break;
        }
        int64_t started = Timing_Time();
        group->Pass();
        int64_t spent = (Timing_Time() - started) / 1000;
        if (spent < 16) Thread_Sleep(static_cast<uint32_t>(16 - spent));
    }
    // Reached on quit or on a failed open. The source is stopped before unqueueing, since stopping
    // marks its queued buffers as processed and only processed buffers can be unqueued.
    MutexLock hold(group->lock);
    alSourceStop(group->source);
    int32_t queued = 0, ids[2];
    alGetSourcei(group->source, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) alSourceUnqueueBuffers(group->source, queued > 2 ? 2 : queued, ids);
    for (SOggChannel& m : group->members) {
        m.CloseDecoder();
        m.openState = 0;
        m.active = false;
    }
    group->started = false;
    return 0;
}

} // namespace

void CAudioSyncGroup_MixInto(int16_t* out, const int16_t* in, int32_t n, float g0, float g1)
{
    for (int32_t i = 0; i < n; ++i) {
        float g = (static_cast<float>(i) / static_cast<float>(n)) * (g1 - g0) + g0;
        int32_t v = static_cast<int32_t>(g * static_cast<float>(in[i]) + static_cast<float>(out[i]));
        out[i] = static_cast<int16_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
    }
}

// Everything the thread touches is set up before the thread starts. The members vector gets its
// full size here and AddSound only fills entries in it, so references to members stay valid while
// the thread uses them.
bool CAudioSyncGroup::Start(int32_t tableIndex, int32_t memberCapacity)
{
    index = tableIndex;
    capacity = memberCapacity;
    mix = static_cast<uint8_t*>(std::calloc(2, OGG_HALF_BYTES));
    alGenSources(1, &source);
    // The source stays silent until the first play raises its gain to 1.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, 0);
    alSourcei(source, AL_NO_SPATIALISATION, 1);
    alGenBuffers(2, buffers);
    members.assign(static_cast<size_t>(capacity), SOggChannel());
    memberTargetGains.assign(static_cast<size_t>(capacity), 1.0f);
    snapshot.assign(static_cast<size_t>(capacity), 0);
    for (SOggChannel& m : members) {
        m.area = static_cast<uint8_t*>(std::calloc(2, OGG_HALF_BYTES));
        alGenBuffers(2, m.buffers);
        m.buffersGenerated = true;
        m.voiceIndex = -1;
        m.source = -1;
    }
    // Set before the thread exists, because the thread clears the flag itself on exit and a later
    // write here could undo that.
    started = true;
    if (!Thread::Start(&thread, SyncThread, this, "Ogg Sync Thread", eThreadPriority_BelowNormal)) {
        DebugConsole->Output("Error %d creating ogg thread\n", static_cast<int>(thread.m_lastError));
        started = false;
        return false;
    }
    return true;
}

// Returns the member's index, or -1 when the group is full. The sound is left in pendingSound for
// the thread to take over in its next Pass, so the thread's own sound pointer is never changed
// from here.
int32_t CAudioSyncGroup::AddSound(CSound* sound, bool loop, float seek, uint32_t mask)
{
    int32_t member = memberCount;
    if (memberCount >= capacity) {
        DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    memberCount += 1;
    MutexLock hold(lock);
    SOggChannel& m = members[member];
    m.mask = mask;
    m.command = static_cast<uint8_t>(OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0) | (seek > 0.0f ? OGG_CMD_SEEK : 0));
    m.seekSeconds = seek;
    m.pendingSound = sound;
    m.active = true;
    memberTargetGains[member] = sound->gain;
    return member;
}

void CAudioSyncGroup::CloseMembers()
{
    for (SOggChannel& m : members) {
        m.CloseDecoder();
        m.openState = 0;
    }
}

// Ends the thread first and only then frees what it used: mixer objects, decoders and the mix
// memory.
void CAudioSyncGroup::Stop()
{
    {
        // The lock is released before the wait, since the thread needs it to see quit and again
        // for its own clean-up.
        MutexLock hold(lock);
        quit = true;
    }
    Thread::Wait(&thread);
    Ogg_PrintErrors(&errors, &lock, index);
    // A buffer still attached to a source cannot be deleted, so the source lets go of its buffers
    // first.
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    alDeleteBuffers(2, buffers);
    for (SOggChannel& m : members) {
        m.CloseDecoder();
        alDeleteBuffers(2, m.buffers);
        std::free(m.area);
        m.area = nullptr;
    }
    std::free(mix);
    mix = nullptr;
}

// A sound not yet taken over by the thread counts as the member's current one, so its gain is
// followed from the first tick after AddSound.
bool CAudioSyncGroup::Tick()
{
    MutexLock hold(lock);
    for (int32_t i = 0; i < memberCount; ++i) {
        CSound* s = members[i].pendingSound != nullptr ? members[i].pendingSound : members[i].sound;
        if (s != nullptr) memberTargetGains[i] = s->gain;
    }
    return finished;
}

// Mixes one block of the member into the current half, ramping from the gain its last block ended
// on to targetGain. FillBuffer's result is in bytes, hence got / 2 samples. Returns that byte
// count, and callers treat 0 as the end of the member.
int32_t CAudioSyncGroup::DecodeForSync(SOggChannel& m, float targetGain)
{
    const uint8_t* block = nullptr;
    int32_t got = m.FillBuffer(0, looping, &errors, &lock, &block);
    if (got > 0)
        CAudioSyncGroup_MixInto(reinterpret_cast<int16_t*>(mix + half * OGG_HALF_BYTES),
                                reinterpret_cast<const int16_t*>(block), got / 2, m.memberGain, targetGain);
    m.memberGain = targetGain;
    return got;
}

// Gains and active flags are copied under the lock so that the slow decoding runs without it and
// the main thread is not held up.
void CAudioSyncGroup::DecodeAll()
{
    std::vector<float> gains;
    std::vector<bool> live;
    {
        MutexLock hold(lock);
        gains.assign(memberTargetGains.begin(), memberTargetGains.begin() + taken);
        live.resize(static_cast<size_t>(taken));
        for (int32_t i = 0; i < taken; ++i)
            live[i] = members[i].active;
    }
    for (int32_t i = 0; i < taken; ++i) {
        SOggChannel& m = members[i];
        // A member that is silent and stays silent is not decoded. Its decoder then falls behind
        // the group, which the seek below makes good once it becomes audible.
        if (!live[i] || m.info == nullptr || (m.memberGain < 0.01f && gains[i] < 0.01f)) continue;
        // The group's position is wrapped to the member's length: at frame 250000 a member of
        // 100000 frames must stand at 50000. The seek is skipped when the decoder is already
        // there, as in steady play.
        int64_t p = m.memberLength > 0 ? position % m.memberLength : 0;
        if (ov_pcm_tell(&m.file) != p) ov_pcm_seek(&m.file, p);
        if (DecodeForSync(m, gains[i]) == 0) {
            m.CloseDecoder();
            m.memberGain = 0.0f;
            MutexLock hold(lock);
            m.active = false;
        }
    }
}

// One step of the thread: take the requests, then start, stop or refill. Requests are cleared as
// they are read, so each is acted on at most once.
void CAudioSyncGroup::Pass()
{
    bool stop, play, pause, resume;
    {
        MutexLock hold(lock);
        stop = stopRequest;
        play = playRequest;
        pause = pauseRequest;
        resume = resumeRequest;
        stopRequest = playRequest = pauseRequest = resumeRequest = false;
        for (size_t i = 0; i < members.size(); ++i) {
            snapshot[i] = members[i].command;
            members[i].command = 0;
            if (members[i].pendingSound != nullptr) {
                members[i].sound = members[i].pendingSound;
                members[i].pendingSound = nullptr;
            }
        }
    }
    // Frames in one half: with 16384 bytes that is 8192 in mono and 4096 in stereo. Only the
    // refill below uses it; a play sets the format later in this pass and works out its own frame
    // count.
    const int32_t blockFrames = [&] {
        int32_t channels = format == AL_FORMAT_MONO16 ? 1 : 2;
        return OGG_HALF_BYTES / (channels * 2);
    }();
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (play) {
        if (state == AL_PLAYING) {
            Ogg_ReportError(&errors, &lock, "OggSyncThread already playing, ignoring new play request\n");
        } else {
            // Members are added into the mix, so both halves must start as silence.
            std::memset(mix, 0, 2 * OGG_HALF_BYTES);
            position = 0;
            playedFrames.store(0);
            half = 0;
            // One past the last member that has a sound; the decoding loops run only up to here,
            // so members added during a play wait for the next one.
            taken = 0;
            for (int32_t i = 0; i < static_cast<int32_t>(members.size()); ++i)
                if (members[i].sound != nullptr) taken = i + 1;
            std::vector<float> gains;
            {
                MutexLock hold(lock);
                gains.assign(memberTargetGains.begin(), memberTargetGains.begin() + taken);
            }
            for (int32_t i = 0; i < taken; ++i) {
                SOggChannel& m = members[i];
                m.CloseDecoder();
                m.memberGain = gains[i];
                if (m.sound == nullptr || !m.OpenDecoder(&errors, &lock)) {
                    Ogg_ReportError(&errors, &lock, "failed to open stream file!");
                    MutexLock hold(lock);
                    finished = true;
                    return;
                }
                m.openState = 2;
                ogg_int64_t total = ov_pcm_total(&m.file, -1);
                // A stream without a known length gets the largest value, so the wrap in DecodeAll
                // leaves the position as it is.
                m.memberLength = total > 0 ? total : INT64_MAX;
                // The first block goes straight into half 0. memberGain already equals the target,
                // so there is no fade-in.
                if (gains[i] >= 0.01f && DecodeForSync(m, gains[i]) == 0) {
                    m.CloseDecoder();
                    MutexLock hold(lock);
                    m.active = false;
                }
            }
            // The first member decides channel count and rate for the whole mix; stereo at 44100
            // is used when it has no decoder open.
            SOggChannel& first = members[0];
            const int32_t channels = first.info != nullptr ? first.info->channels : 2;
            format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            rate = first.info != nullptr ? static_cast<int32_t>(first.info->rate) : 44100;
            const int32_t frames = OGG_HALF_BYTES / (channels * 2);
            alBufferData(buffers[0], format, mix, OGG_HALF_BYTES, rate);
            // The position must move on before DecodeAll, which seeks every audible member to it
            // when filling the second half.
            position += frames;
            half = 1;
            DecodeAll();
            alBufferData(buffers[1], format, mix + OGG_HALF_BYTES, OGG_HALF_BYTES, rate);
            position += frames;
            half = 0;
            alSourceQueueBuffers(source, 2, buffers);
            alSourcePlay(source);
            alSourcef(source, AL_GAIN, 1.0f);
            decoding = true;
            return;
        }
    }
    if (stop) {
        alSourceStop(source);
        int32_t queued = 0, ids[2];
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0) alSourceUnqueueBuffers(source, queued > 2 ? 2 : queued, ids);
        decoding = false;
        return;
    }
    if (!decoding || taken == 0) return;
    // A source found stopped while decoding is on has run through both buffers before they were
    // refilled. They are refilled as usual and the source is then started again.
    bool restart = state == AL_STOPPED;
    if (state == AL_PLAYING || restart) {
        int32_t done = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &done);
        for (int32_t k = 0; k < done; ++k) {
            int32_t id = 0;
            alSourceUnqueueBuffers(source, 1, &id);
            // Buffers finish in the order they were queued, so flipping half after each one keeps
            // the mix halves in step with them.
            uint8_t* out = mix + half * OGG_HALF_BYTES;
            std::memset(out, 0, OGG_HALF_BYTES);
            DecodeAll();
            alBufferData(id, format, out, OGG_HALF_BYTES, rate);
            half ^= 1;
            // position counts frames handed to the queue and playedFrames those that have left it;
            // the first runs ahead by the blocks still queued.
            position += blockFrames;
            playedFrames.fetch_add(blockFrames);
            alSourceQueueBuffers(source, 1, &id);
        }
        if (restart) {
            alSourcePlay(source);
            restarts.fetch_add(1);
        }
    }
    // Both tests use the state read at the start of the pass. A paused source skips the refill
    // above, so its queue waits unchanged for the resume.
    if (pause && state == AL_PLAYING) alSourcePause(source);
    if (resume && state == AL_PAUSED) alSourcePlay(source);
}

// ---- the manager's sync-group operations ----

CAudioSyncGroup* COggAudio::SyncGroup(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_syncGroups.size())) return nullptr;
    return m_syncGroups[index];
}

// Takes the first empty slot before growing the table, so the indices held by callers stay valid.
// The group gets room for at least one member.
int32_t COggAudio::CreateSyncGroup(bool looping)
{
    int32_t slot = -1;
    for (size_t i = 0; i < m_syncGroups.size(); ++i)
        if (m_syncGroups[i] == nullptr) {
            slot = static_cast<int32_t>(i);
            break;
        }
    if (slot < 0) {
        slot = static_cast<int32_t>(m_syncGroups.size());
        m_syncGroups.push_back(nullptr);
    }
    auto* group = new CAudioSyncGroup();
    group->looping = looping;
    m_syncGroups[slot] = group;
    if (slot + 1 > m_syncHighWater) m_syncHighWater = slot + 1;
    group->Start(slot, m_channelsPerWorker > 0 ? m_channelsPerWorker : 1);
    return slot;
}

void COggAudio::DestroySyncGroup(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return;
    group->Stop();
    delete group;
    // The slot is emptied, not erased, so the other groups keep their indices.
    m_syncGroups[index] = nullptr;
}

void COggAudio::StartSyncGroup(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr || group->memberCount == 0) return;
    MutexLock hold(group->lock);
    group->playRequest = true;
    group->playing = true;
}

void COggAudio::StopSyncGroup(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return;
    MutexLock hold(group->lock);
    group->stopRequest = true;
    group->playing = false;
}

void COggAudio::PauseSyncGroup(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return;
    MutexLock hold(group->lock);
    group->pauseRequest = true;
}

void COggAudio::ResumeSyncGroup(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return;
    MutexLock hold(group->lock);
    group->resumeRequest = true;
}

bool COggAudio::IsSyncGroupPlaying(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    return group != nullptr && group->playing;
}

// Seconds since the play began, or -1 when there is no such group. The source's offset counts from
// the start of its queue, so the frames of buffers already removed are added: 8192 played plus an
// offset of 1024 at 44100 Hz gives about 0.21 s.
double COggAudio::GetSyncGroupPosition(int32_t index)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return -1.0;
    int32_t offset = 0;
    alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
    CSound* first = group->memberCount > 0 ? (group->members[0].pendingSound != nullptr ? group->members[0].pendingSound
                                                                                        : group->members[0].sound)
                                           : nullptr;
    int32_t rate = 44100;
    if (first != nullptr) {
        if (first->sampleRate <= 0) COggAudio_ReadInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    return static_cast<double>(group->playedFrames.load() + offset) / rate;
}

int32_t COggAudio::SyncGroupAddSound(int32_t index, CSound* sound, bool loop, float seek, uint32_t mask)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return -1;
    return group->AddSound(sound, loop, seek, mask);
}

SOggChannel* COggAudio::SyncGroupMember(int32_t index, int32_t voiceIndex)
{
    CAudioSyncGroup* group = SyncGroup(index);
    if (group == nullptr) return nullptr;
    for (SOggChannel& m : group->members)
        if (m.voiceIndex == voiceIndex) return &m;
    return nullptr;
}

// Looks at both pointers, because a sound just added may still be waiting for the thread to take
// it.
bool COggAudio::SyncGroupsHold(const CSound* sound)
{
    for (CAudioSyncGroup* group : m_syncGroups) {
        if (group == nullptr) continue;
        MutexLock hold(group->lock);
        for (const SOggChannel& m : group->members)
            if (m.sound == sound || m.pendingSound == sound) return true;
    }
    return false;
}

// Errors are printed before Tick can lead to the group's destruction, so the message about a
// failed open is still shown. Destroying only empties the slot, which keeps the loop's index
// valid.
void COggAudio::UpdateSyncGroups()
{
    for (size_t i = 0; i < m_syncGroups.size(); ++i) {
        CAudioSyncGroup* group = m_syncGroups[i];
        if (group == nullptr) continue;
        Ogg_PrintErrors(&group->errors, &group->lock, group->index);
        if (group->Tick()) DestroySyncGroup(static_cast<int32_t>(i));
    }
}

void COggAudio::FreeSyncGroups()
{
    for (size_t i = 0; i < m_syncGroups.size(); ++i)
        DestroySyncGroup(static_cast<int32_t>(i));
    m_syncGroups.clear();
    m_syncHighWater = 0;
}
