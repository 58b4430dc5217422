// Writers of the sequence area's chunks: ACRV (animation curves), SEQN (sequences with their tracks, curves and
// keys), TMLN (timelines), TAGS (asset tags) and LANG (language tables). Every offset they write counts from the
// start of the whole file; a track's key block starts at the next multiple of 4 of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

// ---------------------------------------------------------------- curves
struct CurvePointRecord
{
    float x = 0.0f, value = 0.0f;
    float inX = 0.0f, inY = 0.0f, outX = 0.0f, outY = 0.0f;
};
struct CurveChannelRecord
{
    std::string name;
    int32_t type = 0; // 0 linear, 1 smooth, 2 bezier
    int32_t iterations = 16;
    std::vector<CurvePointRecord> points;
};
struct CurveRecord
{
    std::string name; // ACRV entries only; embedded records have none
    std::vector<CurveChannelRecord> channels;
};
void WriteACRV(FormWriter& form, const std::vector<CurveRecord>& curves);
// An embedded curve record (skipped word, channel count, channels).
void WriteCurveRecord(ChunkWriter& c, const CurveRecord& curve);

// ---------------------------------------------------------------- sequences
// One channel record of a keyframe. Which fields are written depends on the kind of keys of the store.
struct SeqKeyRecord
{
    int32_t channel = 0;
    // graphic: sprite; sprite frames: image; instance: object; sequence: sequence; audio: sound, emitter, mode
    int32_t ints[3] = {0, 0, 0};
    float value = 0.0f;   // real
    uint32_t word = 0;    // colour, or the bool word (its lowest byte is the value)
    std::string text;     // string value, or a moment's script name (empty: none)
    std::vector<std::string> messages;
    int32_t curveIndex = -1;               // real and colour
    std::optional<CurveRecord> embedded;   // real and colour: written after the key, flag set
};
struct SeqKeyframeRecord
{
    float frame = 0.0f, length = 1.0f;
    uint32_t stretch = 0, disabled = 0;
    std::vector<SeqKeyRecord> channels;
};
struct SeqTagRecord
{
    int32_t kind = 0;     // 0 link (with the linked track id), 1 invisible, 2 disable; others are skipped
    int32_t linkedId = 0; // link tags only
};
struct SeqTrackRecord
{
    std::string model; // the class's model name ("RealTrack" ...); written after a two-character prefix
    std::string name;
    int32_t subType = 0, traits = 0;
    uint32_t initialOnly = 0;
    std::vector<SeqTagRecord> tags;
    // Owned curves: a curve record under the model name "QMAnimCurve", or (nullopt) another name with nothing after.
    std::vector<std::optional<CurveRecord>> curves;
    std::vector<SeqTrackRecord> subTracks;
    int32_t interpolation = 0; // real and colour tracks
    std::vector<SeqKeyframeRecord> keyframes;
    // Writes the model name without the prefix (an unknown model, for the reader's guard).
    bool rawModel = false;
};
struct SeqRecord
{
    bool present = true; // false leaves an empty entry (offset 0)
    std::string name;
    int32_t loopmode = 0;
    float playbackSpeed = 60.0f;
    int32_t playbackSpeedType = 0;
    float length = 60.0f;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    std::vector<SeqKeyframeRecord> messages; // channels hold `messages`
    std::vector<SeqTrackRecord> tracks;
    std::vector<std::pair<int32_t, std::string>> eventScripts; // event index, script name
    std::vector<SeqKeyframeRecord> moments; // channels hold `text` (the script name)
};
void WriteSEQN(FormWriter& form, const std::vector<SeqRecord>& sequences);
// One sequence record at the end of a chunk (also the record a sprite of a newer data file carries).
void WriteSequenceRecord(ChunkWriter& c, const SeqRecord& sequence);

// ---------------------------------------------------------------- timelines
struct TimelineMomentRecord
{
    int32_t time = 0;
    int32_t codeIndex = -1; // -1: an action list without actions
};
struct TimelineRecord
{
    bool present = true;
    std::string name;
    std::vector<TimelineMomentRecord> moments; // written in the given order (the reader expects them ascending)
};
void WriteTMLN(FormWriter& form, const std::vector<TimelineRecord>& timelines);

// ---------------------------------------------------------------- tags
struct TagAssetRecord
{
    int32_t type = 1;
    int32_t index = 0;
    std::vector<std::string> tags;
};
void WriteTAGS(FormWriter& form, const std::vector<std::string>& tags, const std::vector<TagAssetRecord>& assets,
               int32_t version = 1);

// ---------------------------------------------------------------- languages
struct LanguageRecord
{
    std::string name, region;
    std::vector<std::string> texts; // one per entry id
};
void WriteLANG(FormWriter& form, const std::vector<std::string>& entryIds, const std::vector<LanguageRecord>& languages);

} // namespace datapack
