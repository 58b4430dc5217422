// Records of sprites whose frames are timed by a sequence of their own, for the data files of the sequence tests.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "datapack/GraphicsChunks.h"
#include "datapack/SequenceChunks.h"

namespace spritetest {

// Frames track keys (frame, length, image) and message keys (frame, texts) of a sprite's sequence, whose origin
// is (4, -3).
inline datapack::SeqRecord TimedSequence(std::vector<std::tuple<float, float, int32_t>> keys,
                                         std::vector<std::pair<float, std::vector<std::string>>> messages,
                                         float length, int32_t loopmode, float speed = 1.0f, int32_t speedType = 1)
{
    datapack::SeqRecord s;
    s.name = "spr_timed";
    s.length = length;
    s.playbackSpeed = speed;
    s.playbackSpeedType = speedType;
    s.loopmode = loopmode;
    s.xorigin = 4;
    s.yorigin = -3;
    datapack::SeqTrackRecord frames;
    frames.model = "SpriteFramesTrack";
    frames.name = "frames";
    for (auto [frame, keyLength, image] : keys) {
        datapack::SeqKeyRecord key;
        key.ints[0] = image;
        datapack::SeqKeyframeRecord k;
        k.frame = frame;
        k.length = keyLength;
        k.channels = {key};
        frames.keyframes.push_back(k);
    }
    s.tracks = {frames};
    for (auto& [frame, texts] : messages) {
        datapack::SeqKeyRecord key;
        key.messages = texts;
        datapack::SeqKeyframeRecord k;
        k.frame = frame;
        k.length = 0;
        k.channels = {key};
        s.messages.push_back(k);
    }
    return s;
}

// A 3-frame 8 x 8 sprite (red, green, blue) with the given sequence, or none.
inline datapack::SpriteRecord TimedSprite(std::optional<datapack::SeqRecord> sequence)
{
    datapack::SpriteRecord r;
    r.name = "spr_timed";
    r.width = r.height = 8;
    r.bboxRight = r.bboxBottom = 7;
    r.version = 3;
    r.frames = {0, 1, 2};
    r.playbackSpeed = 1.0f;
    r.playbackSpeedType = 1;
    r.sequence = std::move(sequence);
    return r;
}

} // namespace spritetest
