// Streamed and compressed Ogg Vorbis playback: up to four "OggThread" workers decode a block at a time into two
// alternating mixer buffers per channel; a streamed voice on pool channel c is served by worker c mod 4 on the
// pool's source c. The manager also owns the sync groups (SyncGroups.cpp). The threads talk back only through
// flags and error texts that Update reads once per frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/Decoding.h"
#include "core/Mutex.h"
#include "core/Thread.h"

class CSound;
class CAudioVoice;
class CAudioSyncGroup;

constexpr int32_t OGG_HALF_BYTES = 16384;

// Command bits of a channel.
constexpr uint8_t OGG_CMD_PLAY = 1;
constexpr uint8_t OGG_CMD_LOOP = 2;
constexpr uint8_t OGG_CMD_PAUSE = 4; // pending pause; nothing acts on it
constexpr uint8_t OGG_CMD_STOP = 8;
constexpr uint8_t OGG_CMD_SEEK = 16;

// An error text filled by a thread and printed by the main thread.
struct OggErrorText
{
    char text[2048] = {};
    bool pending = false;
};

struct SOggChannel
{
    OggVorbis_File file{};
    vorbis_info* info = nullptr;
    uint8_t* area = nullptr; // two halves of 16384 bytes
    int32_t half = 0;
    int32_t buffers[2] = {};
    int32_t source = -1;     // -1 in a sync group
    int32_t voiceIndex = -1; // pool channel; -1 in a sync group
    CSound* sound = nullptr;
    OggMemory memory;
    int32_t openState = 0; // 0 closed, 1 open, 2 open and looping, 3 end of a non-looping stream queued
    bool buffersGenerated = false;
    bool active = false;   // guarded by the owner's lock
    uint8_t command = 0;   // guarded
    CSound* pendingSound = nullptr;
    uint32_t mask = 1;
    int32_t processed = 0;
    int32_t seekMs = 0;
    float seekSeconds = 0.0f;
    float memberGain = 1.0f;
    int64_t memberLength = INT64_MAX;

    // Opens the decoder over the sound's memory or file; errors go to the text.
    bool OpenDecoder(OggErrorText* errors, Mutex* lock);
    void CloseDecoder();
    // Decodes up to 16384 bytes into the next half (looping back to the start when asked), hands them to the
    // buffer (when buffer > 0) and toggles the half; the bytes read.
    int32_t FillBuffer(int32_t buffer, bool looping, OggErrorText* errors, Mutex* lock, const uint8_t** filled = nullptr);
    void Close();
};

struct SOggThread
{
    OggErrorText errors;
    bool quit = false; // guarded
    std::atomic<bool> running{false};
    std::vector<SOggChannel> channels;
    int32_t index = 0;
    std::vector<uint8_t> snapshot;
    Mutex lock{"OggMutex"};
    Thread thread;

    bool Start(int32_t worker, int32_t stride, int32_t count);
    void Stop();
    void Play(int32_t slot, CSound* sound, bool loop, float seek, uint32_t mask);
    void Pass();
};

class COggAudio
{
public:
    static COggAudio& Get();

    void Init(int32_t workerCount, int32_t channelCount);
    int32_t PlaySound(int32_t channel, CSound* sound, bool loop, float seek, uint32_t mask, int32_t syncGroup);
    void PauseChannel(int32_t channel);
    void ResumeChannel(int32_t channel, CAudioVoice* voice);
    void SeekChannel(int32_t channel, float seconds);
    void StopChannel(int32_t channel);
    SOggChannel* FindChannel(int32_t channel, int32_t syncGroup);
    bool ChannelActive(int32_t channel);
    void Update();
    void Shutdown();

    // Sync groups (SyncGroups.cpp).
    int32_t CreateSyncGroup(bool looping);
    void DestroySyncGroup(int32_t index);
    void StartSyncGroup(int32_t index);
    void StopSyncGroup(int32_t index);
    void PauseSyncGroup(int32_t index);
    void ResumeSyncGroup(int32_t index);
    bool IsSyncGroupPlaying(int32_t index);
    double GetSyncGroupPosition(int32_t index);
    CAudioSyncGroup* SyncGroup(int32_t index);
    void SetDebugSyncGroup(int32_t index) { m_debugGroup = index; }
    int32_t DebugSyncGroup() const { return m_debugGroup; }
    int32_t SyncGroupHighWater() const { return m_syncHighWater; }
    void UpdateSyncGroups();
    void FreeSyncGroups();

private:
    int32_t SyncGroupAddSound(int32_t index, CSound* sound, bool loop, float seek, uint32_t mask);
    SOggChannel* SyncGroupMember(int32_t index, int32_t voiceIndex);
    // Whether a member of some sync group plays, or is about to play, the sound.
    bool SyncGroupsHold(const CSound* sound);
    SOggThread* WorkerOf(int32_t channel, int32_t* slot);
    std::vector<SOggThread*> m_workers;
    int32_t m_workerCount = 4;
    int32_t m_channelsPerWorker = 0;
    std::vector<CAudioSyncGroup*> m_syncGroups;
    int32_t m_syncHighWater = 0;
    int32_t m_debugGroup = -1;
};

// Appends a formatted message to a thread's error text under its lock.
void Ogg_ReportError(OggErrorText* errors, Mutex* lock, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Prints a thread's pending error text ("ThreadIndex:(%d): " then the text) and clears it.
void Ogg_PrintErrors(OggErrorText* errors, Mutex* lock, int32_t index);
