// Sync groups: streamed sounds that start, pause and stop together and stay sample-aligned. Each group's
// "Ogg Sync Thread" decodes every member a block at a time, mixes them in 16-bit integers with a gain ramp per
// member, and plays the mix through the group's own mixer source.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/OggAudio.h"

class CAudioSyncGroup
{
public:
    OggErrorText errors;
    bool finished = false; // guarded: a member failed to open
    bool quit = false;     // guarded
    bool started = false;
    std::vector<SOggChannel> members;
    std::vector<float> memberTargetGains; // guarded: the sounds' gains, copied in by the main thread each tick
    int32_t capacity = 0;
    int32_t memberCount = 0; // main thread
    int32_t index = 0;
    int64_t position = 0; // frames decoded into queued halves
    std::atomic<int64_t> playedFrames{0};
    std::atomic<int32_t> restarts{0};
    std::vector<uint8_t> snapshot;
    Mutex lock{"OggMutex"};
    Thread thread;
    bool stopRequest = false, playRequest = false, pauseRequest = false, resumeRequest = false; // guarded
    bool looping = false;
    bool playing = false; // main thread
    uint8_t* mix = nullptr; // two halves of 16384 bytes
    int32_t buffers[2] = {};
    int32_t source = 0;
    int32_t half = 0;
    int32_t format = 0;
    int32_t rate = 44100;
    int32_t taken = 0;      // members taken into account by the running play
    bool decoding = false;  // cleared by a stop request until the next play

    bool Start(int32_t tableIndex, int32_t capacity);
    int32_t AddSound(CSound* sound, bool loop, float seek, uint32_t mask);
    void Stop();
    void Pass();
    // Copies the members' sound gains for the thread and reports whether the group has finished.
    bool Tick();

private:
    void DecodeAll();
    int32_t DecodeForSync(SOggChannel& member, float targetGain);
    void CloseMembers();
};

// Adds n samples into out with a gain ramp from g0 to g1, clamped to 16 bits.
void CAudioSyncGroup_MixInto(int16_t* out, const int16_t* in, int32_t n, float g0, float g1);
