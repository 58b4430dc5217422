// The two audio panels of the debug overlay: the mixer's sources with their queued buffers, and the members of the
// sync group that audio_sync_group_debug chose. They draw through the overlay's outlined text, rectangles, text
// width and line height, which the overlay hands in as a canvas; the flags word that audio_debug and
// audio_sync_group_debug set says which panel the overlay's drawing step shows.
#pragma once

#include <cstdint>

class AudioDebugCanvas
{
public:
    virtual ~AudioDebugCanvas() = default;
    // Text outlined by four copies offset by one pixel; the width plus 2.
    virtual int32_t PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) = 0;
    virtual void DrawRect(float x, float y, float width, float height, uint32_t colour) = 0;
    virtual int32_t TextWidth(const char* text) = 0;
    virtual float LineHeight() = 0;
};

constexpr uint32_t AUDIO_DEBUG_MIXER = 0x10;
constexpr uint32_t AUDIO_DEBUG_SYNC_GROUP = 0x20;

// The mixer panel: one line per playing, paused or stopped source.
void AudioDebug_Draw(AudioDebugCanvas& canvas);
// The sync-group panel of the chosen group.
void AudioDebug_DrawSyncGroup(AudioDebugCanvas& canvas);
// The overlay's drawing step: the panels the flags word asks for.
void Audio_DrawDebugView(AudioDebugCanvas& canvas);
