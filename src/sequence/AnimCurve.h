// Animation curves: named assets that map a position 0..1 to a value per channel. A channel's control points
// are turned into a polyline of samples (linear, centripetal Catmull-Rom or cubic bezier), rebuilt lazily when
// a point changed; evaluation is a binary search in the samples and a linear interpolation. The curve table
// holds the curves of the data file and those scripts made; a curve's index is its slot.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/SequenceModel.h"

enum AnimCurveChannelType : int32_t
{
    ANIMCURVE_LINEAR = 0,
    ANIMCURVE_SMOOTH = 1,
    ANIMCURVE_BEZIER = 2,
};

class CCurvePoint : public CSequenceBaseClass
{
public:
    CCurvePoint();
    float m_x = 0.0f, m_value = 0.0f;
    float m_inX = 0.0f, m_inY = 0.0f;
    float m_outX = 0.0f, m_outY = 0.0f;
};

class CAnimCurveChannel : public CSequenceBaseClass
{
public:
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void RecomputeStamp() override;

    struct Sample
    {
        float x, y;
    };

    void SetName(const char* name);
    void AddPoint(CCurvePoint* point); // with the write barrier
    // Whether the samples must be rebuilt: none yet, or a point changed since (asked once per counter value).
    bool NeedsRebuild();
    void RebuildSamples();
    // RebuildSamples, then the channel's stamp covers every stamp given so far.
    void RebuildAndStamp();
    Sample& AddSample();
    // The value at x (clamped to 0..1). With no sample the value is 0; with one sample, that sample's value.
    float Evaluate(float x);

    char* m_name = nullptr;
    int32_t m_type = ANIMCURVE_LINEAR;
    int32_t m_iterations = 16;
    std::vector<CCurvePoint*> m_points;
    std::vector<Sample> m_samples;
};

class CSequenceParameterTrack;

class CAnimCurve : public CSequenceBaseClass
{
public:
    CAnimCurve();
    ~CAnimCurve() override;
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void PreFree() override;
    void RecomputeStamp() override;

    void SetName(const char* name);
    void AddChannel(CAnimCurveChannel* channel); // with the write barrier
    // Brings channel channelIndex up to date and appends its samples, mapped to (xOffset + xScale x, yScale y),
    // to a row of the parameter track.
    void SampleChannel(CSequenceParameterTrack* track, int32_t channelIndex, int32_t row, float xOffset,
                       float xScale, float yScale);

    int32_t m_index = -1;
    char* m_name = nullptr;
    std::vector<CAnimCurveChannel*> m_channels;
    bool m_builtIn = false;

private:
    void LeaveTable();
};

// ---------------------------------------------------------------- the curve table
CAnimCurve* AnimCurve_Add(); // an empty curve in the first free slot
bool AnimCurve_Exists(int32_t index);
CAnimCurve* AnimCurveTable_Get(int32_t index); // null outside or for an empty slot
int32_t AnimCurve_Find(const char* name);       // first named match in slot order, -1
const char* AnimCurve_GetName(int32_t index);   // null outside, empty or unnamed
int32_t AnimCurveTable_SlotCount();
int32_t AnimCurveTable_Count();
// Empties the curve's slot (the curve leaves the container); false for an empty slot.
bool AnimCurveTable_Remove(int32_t index);
// Ends the game: every curve leaves the table and the container.
void AnimCurve_Shutdown();

// ---------------------------------------------------------------- reading
// A bounded cursor over the game data image: reads past the end give 0 and clear ok.
struct SeqReadCursor
{
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    uint32_t pos = 0;
    bool ok = true;

    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32();
    const char* String(); // a text of the image (null for offset 0 or a bad offset, which clears ok)
    void Align4();
    bool Has(uint64_t bytes) const { return ok && uint64_t(pos) + bytes <= size; }
};

// Reads an embedded curve record at the cursor (skipped word, channel count, channels). With addToTable the
// curve goes into the curve table; otherwise it is a curve of its own (index -1). Null when the record runs
// past the image (ok cleared).
CAnimCurve* AnimCurve_ReadRecord(SeqReadCursor& cursor, bool addToTable);
// "ACRV": the curves of the data file, in order, built in.
bool AnimCurve_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
