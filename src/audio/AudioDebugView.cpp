/*
 * Draws live audio state as text and boxes on a canvas. The mixer panel walks the current
 * context's linked sources and their buffer queues under the context lock, while the sync-group
 * panel takes its group from COggAudio and asks the group's source for its queue, offset and
 * state. Audio_DrawDebugView picks the panels from the flags word. Both start at the same top left
 * corner and lay out their lines by the canvas's line height.
 */
#include "audio/AudioDebugView.h"

#include <cstdarg>
#include <cstdio>

#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "audio/Decoding.h"
#include "audio/Mixer.h"
#include "audio/OggAudio.h"
#include "audio/SyncGroups.h"

namespace {

constexpr float kTop = 100.0f;
constexpr float kLeft = 10.0f;

// Declared apart from the definition because GCC does not take the attribute on a definition. It
// lets the compiler check the arguments from the seventh on against the format, the sixth.
int32_t Print(AudioDebugCanvas& canvas, float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

int32_t Print(AudioDebugCanvas& canvas, float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    // Text beyond 2047 characters is cut, and the result is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return canvas.PrintOutlined(x, y, outline, colour, text);
}

// The voice that owns a mixer source: voice i uses the pool's source i, whose id is i + 1.
bool LiveVoice(const ALsource& source)
{
    const AudioState& s = Audio_State();
    int32_t index = source.id - 1;
    // Id 0 gives index -1, and a source past the voice table has no voice here; both count as not
    // live.
    if (index < 0 || index >= static_cast<int32_t>(s.voices.size())) return false;
    const CAudioVoice* voice = s.voices[static_cast<size_t>(index)];
    return voice != nullptr && voice->active;
}

// The result 0 doubles as "leave this source out", so a state that should be listed needs a colour
// other than 0.
uint32_t StateColour(int32_t state)
{
    switch (state) {
    case AL_PLAYING:
        return 0xFFFFFFFFu;
    case AL_PAUSED:
        return 0xFF00FFFFu;
    case AL_STOPPED:
        return 0xFF0000FFu;
    default:
        return 0;
    }
}

} // namespace

void AudioDebug_Draw(AudioDebugCanvas& canvas)
{
    // Column steps come from sample texts, so the columns widen with the canvas's font.
    const float w3 = static_cast<float>(canvas.TextWidth("MMM"));
    const float w5 = static_cast<float>(canvas.TextWidth("MMMMM"));
    const float w8 = static_cast<float>(canvas.TextWidth("MMMMMMMM"));
    const float line = canvas.LineHeight();
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    // Held until the last line is drawn, so code that takes the same lock cannot relink sources or
    // buffers during the walk.
    MutexLock lock(context->lock);

    const uint32_t outline = 0x0FF00000u;
    Print(canvas, kLeft, kTop, outline, 0xFFFFFFFFu, "Audio Debug!");
    Print(canvas, kLeft, kTop + line, outline, 0xFFFFFFFFu, "Active Sources");
    float y = kTop + 2.0f * line;
    for (const ALsource* source = context->sourceHead; source != nullptr; source = source->next) {
        uint32_t colour = StateColour(source->state);
        if (colour == 0) continue; // initial sources are not listed
        const bool live = LiveVoice(*source);
        // A source without an active voice shows buffer -1 and the label "none", whatever its own
        // pointer holds.
        const ALbuffer* current = live ? source->currentBuffer : nullptr;
        float x = kLeft;
        Print(canvas, x, y, outline, colour, "%d", source->id);
        x += w3 + 10.0f;
        Print(canvas, x, y, outline, colour, "%d", current != nullptr ? current->id : -1);
        x += w3;
        Print(canvas, x, y, outline, colour, "%d", source->buffersProcessed);
        x += w3;
        Print(canvas, x, y, outline, colour, "%d", source->buffersQueued);
        x += w3;
        // The gain is printed as an integer in 1/65536 steps: 0.5 shows as 32768.
        Print(canvas, x, y, outline, colour, "%d", static_cast<int32_t>(source->appliedGain * 65536.0f));
        x += w5;
        Print(canvas, x, y, outline, colour, "%-10s",
              current != nullptr && current->label != nullptr ? current->label : "none");
        x += 2.0f * w8;
        Print(canvas, x, y, outline, colour, "%08x", source->readPosition);
        x += w8;
        // Each queued buffer gets a box 100 wide and a gap of 5, so the third box starts 210 to
        // the right of the first.
        for (const ALbuffer* b = source->queueHead; b != nullptr; b = b->queueNext) {
            canvas.DrawRect(x, y, 100.0f, line, colour);
            Print(canvas, x + 40.0f, y, 0, 0xFFFF0000u, "%d", b->id);
            // Compared with the source's own pointer rather than the filtered one above, so the
            // marker also appears for a source with no active voice. The frame check prevents a
            // division by zero: position 2205 of 4410 frames puts the marker at 50.
            if (b == source->currentBuffer && b->frames > 0) {
                float cursor = static_cast<float>(source->readPosition) * 100.0f / static_cast<float>(b->frames);
                canvas.DrawRect(x + cursor, y, 1.0f, line, 0xFFFF0000u);
            }
            x += 105.0f;
        }
        y += line;
    }
}

void AudioDebug_DrawSyncGroup(AudioDebugCanvas& canvas)
{
    COggAudio& ogg = COggAudio::Get();
    const int32_t chosen = ogg.DebugSyncGroup();
    // -1 means that no group is chosen, and nothing is drawn.
    if (chosen == -1) return;
    const float line = canvas.LineHeight();
    CAudioSyncGroup* group = ogg.SyncGroup(chosen);
    // A chosen number without a group still shows the high-water count, which helps in picking
    // another number.
    if (group == nullptr) {
        Print(canvas, kLeft, kTop, 0xFF000000u, 0xFFFFFFFFu, "Audio Sync Count %d", ogg.SyncGroupHighWater());
        return;
    }
    Print(canvas, kLeft, kTop, 0xFF000000u, 0xFFFFFFFFu, "Audio Sync Count %d Debug %d, %d channels, %d fails",
          ogg.SyncGroupHighWater(), chosen, group->memberCount, group->restarts.load());

    float y = kTop + 2.0f * line;
    int32_t queued = 0, offset = 0, state = AL_INITIAL;
    alGetSourcei(group->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(group->source, AL_SOURCE_STATE, &state);
    const CSound* first = group->members.empty() ? nullptr : group->members[0].sound;
    // One channel stands in when there is no first sound or its channel count is not known yet, so
    // the marker below still moves.
    const int32_t firstChannels = first != nullptr && first->channels > 0 ? first->channels : 1;
    for (int32_t i = 0; i < queued; ++i) {
        float x = kLeft + 105.0f * static_cast<float>(i);
        canvas.DrawRect(x, y, 100.0f, line, 0xFFFFFFFFu);
        if (i == 0) {
            // The offset in sample frames becomes bytes at 2 bytes per sample and channel, and the
            // box's width stands for 16384 bytes. Offset 2048 in stereo gives 2048 * 100 * 2 * 2 /
            // 16384 = 50.
            float cursor = static_cast<float>(offset) * 100.0f * 2.0f * static_cast<float>(firstChannels) / 16384.0f;
            canvas.DrawRect(x + cursor, y, 1.0f, line, 0xFF0000FFu);
        }
    }
    Print(canvas, kLeft, y, 0xFF000000u, 0xFFFFFFFFu, "%d buffers queued", queued);
    y += 2.0f * line;

    // The smaller of the two counts bounds the loop, so a member count larger than the list cannot
    // index past its end.
    const int32_t count = group->memberCount < static_cast<int32_t>(group->members.size())
                              ? group->memberCount
                              : static_cast<int32_t>(group->members.size());
    for (int32_t i = 0; i < count; ++i) {
        const SOggChannel& member = group->members[static_cast<size_t>(i)];
        // A member the decoder has not taken up yet still names its sound.
        CSound* sound = member.sound != nullptr ? member.sound : member.pendingSound;
        const char* name = sound != nullptr && sound->fileName != nullptr ? sound->fileName : "NULL";
        // A rate of 0 or less marks a sound whose stream details are not filled in, so they are
        // requested before the channels and rate are shown. Drawing this panel can therefore
        // change the sound.
        if (sound != nullptr && sound->sampleRate <= 0) COggAudio_ReadInfo(sound);
        const int32_t channels = sound != nullptr ? sound->channels : 1;
        const int32_t rate = sound != nullptr ? sound->sampleRate : 44100;
        uint32_t colour = 0xFF00FFFFu;
        long long length = 0;
        // Later tests win: paused and stopped replace the colour chosen by gain. In the initial
        // state the first colour and a length of 0 stay.
        if (state != AL_INITIAL) {
            colour = sound != nullptr && sound->gain > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
            if (state == AL_PAUSED) colour = 0xFFFF0000u;
            if (state == AL_STOPPED) colour = 0xFFFF00FFu;
            // The length is asked for only once the member has stream info. The cast is there
            // because ov_pcm_total takes a non-const pointer, and -1 asks for the total over all
            // logical streams.
            if (member.info != nullptr)
                length = static_cast<long long>(ov_pcm_total(const_cast<OggVorbis_File*>(&member.file), -1));
        }
        const long long memberLength = static_cast<long long>(member.memberLength);
        // The group's position runs on past shorter members, so it is wrapped to each one: 250 in
        // a member of length 100 shows 50. A length of 0 skips the remainder, which would divide
        // by zero.
        const long long position = memberLength > 0 ? static_cast<long long>(group->position) % memberLength : 0;
        Print(canvas, kLeft, y, 0xFF000000u, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
              i, name, length, channels, rate, memberLength, position);
        y += line;
    }
}

void Audio_DrawDebugView(AudioDebugCanvas& canvas)
{
    // The two bits are tested separately, so both panels can be drawn in one step.
    const uint32_t flags = Audio_State().debugFlags;
    if ((flags & AUDIO_DEBUG_MIXER) != 0) AudioDebug_Draw(canvas);
    if ((flags & AUDIO_DEBUG_SYNC_GROUP) != 0) AudioDebug_DrawSyncGroup(canvas);
}
