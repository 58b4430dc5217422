/*
 * Evaluates animation curves, whose channels turn their control points into a list of samples that
 * is then searched by position. Changes are tracked by stamps: a channel compares its points'
 * stamps with its own and rebuilds its samples when they are next needed, rather than at each
 * edit. Curves sit in one shared slot table, addressed by index or by name. The last part reads
 * curves out of the game data image through a cursor that remembers failure, attaching points to
 * channels and channels to curves.
 */
#include "sequence/AnimCurve.h"
#include "sequence/SequenceScriptView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CStringRoutines.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "datafile/ChunkReading.h"
#include "sequence/SequenceSlotTable.h"

namespace {

SequenceSlotTable<CAnimCurve> g_curveTable;

// The most samples one channel builds: the iteration count is a script's number, and a count near the 32-bit
// range would double past it (bezier) or ask for gigabytes of samples.
constexpr int64_t kMaxChannelSamples = int64_t(1) << 22;

struct CurvePair
{
    float x, y;
};
// The scratch list of the smooth sampling, shared by every channel and never shrunk.
std::vector<CurvePair> g_smoothScratch;

// Returns the square root of the distance between two points, the knot spacing of a centripetal
// Catmull-Rom spline: a distance of 4 gives 2. Coincident points would give 0 and later a division
// by zero, so their squared distance becomes 0.0001, which gives a spacing of about 0.1.
float SmoothStep(const CurvePair& a, const CurvePair& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    float d2 = dx * dx + dy * dy;
    if (d2 == 0.0f) d2 = 0.0001f;
    return static_cast<float>(std::pow(std::sqrt(static_cast<double>(d2)), 0.5));
}

CurvePair Blend(double wa, const CurvePair& a, double wb, const CurvePair& b)
{
    return CurvePair{static_cast<float>(wa * a.x + wb * b.x), static_cast<float>(wa * a.y + wb * b.y)};
}

} // namespace

// ---------------------------------------------------------------- points and channels

CCurvePoint::CCurvePoint()
{
    m_kind = OBJECT_KIND_ANIMCURVEPOINT;
    SequenceScriptView_Install(this);
}

CAnimCurveChannel::CAnimCurveChannel()
{
    m_kind = OBJECT_KIND_ANIMCURVECHANNEL;
    SequenceScriptView_Install(this);
}

CAnimCurveChannel::~CAnimCurveChannel()
{
    MM_FREE(m_name);
}

bool CAnimCurveChannel::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    for (CCurvePoint* p : m_points)
        Sequence_PushGrey(p);
    return true;
}

void CAnimCurveChannel::RecomputeStamp()
{
    // One changed point is enough to stop the scan, because the rebuild covers the whole channel
    // and raises m_stamp to the newest point stamp.
    const int32_t s = m_stamp;
    for (CCurvePoint* p : m_points) {
        if (p == nullptr || !p->ChangedSince(s)) continue;
        RebuildSamples();
        return;
    }
}

void CAnimCurveChannel::SetName(const char* name)
{
    MM_FREE(m_name);
    m_name = VM_StrDup(name);
}

void CAnimCurveChannel::AddPoint(CCurvePoint* point)
{
    m_points.push_back(point);
    GC_WriteBarrier(this, point);
}

CAnimCurveChannel::Sample& CAnimCurveChannel::AddSample()
{
    // Capacity doubles when full, and growing moves the samples, so a returned reference holds
    // only until the next AddSample.
    if (m_samples.size() == m_samples.capacity()) m_samples.reserve(m_samples.empty() ? 1 : m_samples.size() * 2);
    m_samples.push_back(Sample{0.0f, 0.0f});
    return m_samples.back();
}

// Remembers the change counter of its last scan, so repeated evaluations with nothing touched in
// between skip the walk over the points. A true answer must be followed by a rebuild: once samples
// exist, the next call at the same counter returns false. An empty sample list asks for a rebuild
// every time.
bool CAnimCurveChannel::NeedsRebuild()
{
    if (m_samples.empty()) return true;
    const int32_t counter = Sequence_ChangeCounter();
    if (m_recomputedAt >= counter) return false;
    bool changed = false;
    for (CCurvePoint* p : m_points) {
        if (p != nullptr && p->ChangedSince(m_stamp)) {
            changed = true;
            break;
        }
    }
    m_recomputedAt = counter;
    return changed;
}

void CAnimCurveChannel::RebuildSamples()
{
    m_samples.clear();
    const size_t n = m_points.size();
    if (m_type == ANIMCURVE_SMOOTH || m_type == ANIMCURVE_BEZIER) {
        // Samples per span, in 64 bits so the product with the span count cannot overflow. Bezier
        // takes two per iteration: 100 iterations over 5 points give 200 * 4 = 800 samples, plus
        // the closing one. A negative iteration count acts as 0.
        const int64_t perSpan = (m_type == ANIMCURVE_BEZIER ? 2 : 1) * int64_t(std::max(m_iterations, 0));
        if (n < 2) {
            // When a build is refused here or by the limit below, the samples stay empty, so
            // Evaluate returns 0 and the next call tries again.
            DiagnosticConsole.Output(m_type == ANIMCURVE_SMOOTH
                                         ? "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required"
                                         : "Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        } else if (perSpan * int64_t(n - 1) > kMaxChannelSamples) {
            DiagnosticConsole.Output("Cannot evaluate animation curve, %d iterations over %d points are too many",
                                     m_iterations, static_cast<int32_t>(n));
        } else if (m_type == ANIMCURVE_SMOOTH) {
            float lo = 3.4028235e38f, hi = 1.17549435e-38f;
            for (CCurvePoint* p : m_points) {
                lo = std::min(lo, p->m_value);
                hi = std::max(hi, p->m_value);
            }
            float range = hi - lo;
            // A range of 1 or less counts as 1, which keeps the inverse finite for a flat channel.
            // Larger ranges are scaled down so that values do not swamp x in the distances: with
            // values from 10 to 30, 20 becomes 0.5, and the output step turns it back into 0.5 *
            // 20 + 10.
            if (!(range > 1.0f)) range = 1.0f;
            const float inv = 1.0f / range;
            // The scratch list may be longer than needed and hold another channel's leftovers;
            // only entries 0 to n + 1 are written and read here.
            if (g_smoothScratch.size() < n + 2) g_smoothScratch.resize(n + 2);
            CurvePair* q = g_smoothScratch.data();
            for (size_t i = 0; i < n; ++i)
                q[i + 1] = CurvePair{m_points[i]->m_x, (m_points[i]->m_value - lo) * inv};
            // The first and last points are doubled so that the end spans also have four control
            // points.
            q[0] = q[1];
            q[n + 1] = q[n];
            for (size_t s = 0; s + 1 < n; ++s) {
                const CurvePair p0 = q[s], p1 = q[s + 1], p2 = q[s + 2], p3 = q[s + 3];
                const double t0 = 0.0;
                const double t1 = t0 + SmoothStep(p0, p1);
                const double t2 = t1 + SmoothStep(p1, p2);
                const double t3 = t2 + SmoothStep(p2, p3);
                float prev = p1.x;
                for (int32_t j = 0; j < m_iterations; ++j) {
                    // Runs from t1 up to but not including t2, since the end of a span is the
                    // start of the next. Four iterations sample it at 0, 1/4, 1/2 and 3/4.
                    const double t = t1 + j * ((t2 - t1) / m_iterations);
                    // Barry-Goldman evaluation: three blends between neighbouring points, then
                    // two, then one. At t = t1 every step that counts reduces to p1, so the curve
                    // passes through its points.
                    const CurvePair a1 = Blend((t1 - t) / t1, p0, t / t1, p1);
                    const CurvePair a2 = Blend((t2 - t) / (t2 - t1), p1, (t - t1) / (t2 - t1), p2);
                    const CurvePair a3 = Blend((t3 - t) / (t3 - t2), p2, (t - t2) / (t3 - t2), p3);
                    const CurvePair b1 = Blend((t2 - t) / t2, a1, t / t2, a2);
                    const CurvePair b2 = Blend((t3 - t) / (t3 - t1), a2, (t - t1) / (t3 - t1), a3);
                    const CurvePair c = Blend((t2 - t) / (t2 - t1), b1, (t - t1) / (t2 - t1), b2);
                    float x = c.x;
                    // The spline can overshoot in x, but the binary search in Evaluate needs x in
                    // ascending order. Each sample is therefore held between the previous one and
                    // the span's end: with prev 0.4 and an end of 0.5, 0.38 becomes 0.4 and 0.52
                    // becomes 0.5.
                    if (!(x > prev)) x = prev;
                    if (!(p2.x > x)) x = p2.x;
                    prev = x;
                    Sample& out = AddSample();
                    out.x = x;
                    out.y = c.y * range + lo;
                }
            }
            // The spans leave out their end, so the final point is added exactly as it stands.
            Sample& last = AddSample();
            last.x = m_points[n - 1]->m_x;
            last.y = m_points[n - 1]->m_value;
        } else {
            const int32_t steps = 2 * m_iterations;
            // With no iterations the inner loop does not run and only the closing sample is
            // produced.
            const float dt = steps > 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
            for (size_t i = 0; i + 1 < n; ++i) {
                const CCurvePoint& a = *m_points[i];
                const CCurvePoint& b = *m_points[i + 1];
                const float p0x = a.m_x, p0y = a.m_value, p3x = b.m_x, p3y = b.m_value;
                // Handles are offsets from their own point: a point at (0.2, 1) with an out handle
                // of (0.1, 0.5) has its control point at (0.3, 1.5).
                const float p1x = p0x + a.m_outX, p1y = p0y + a.m_outY;
                const float p2x = p3x + b.m_inX, p2y = p3y + b.m_inY;
                for (int32_t j = 0; j < steps; ++j) {
                    const float t = static_cast<float>(j) * dt, u = 1.0f - t;
                    Sample& out = AddSample();
                    // The cubic Bernstein form; halfway through a span the four weights are 0.125,
                    // 0.375, 0.375 and 0.125.
                    out.x = 3.0f * p1x * u * u * t + p0x * u * u * u + 3.0f * p2x * u * t * t + p3x * t * t * t;
                    out.y = 3.0f * p1y * u * u * t + p0y * u * u * u + 3.0f * p2y * u * t * t + p3y * t * t * t;
                }
            }
            Sample& last = AddSample();
            last.x = m_points[n - 1]->m_x;
            last.y = m_points[n - 1]->m_value;
        }
    } else {
        // For the remaining types the points themselves are the samples, and Evaluate joins them
        // with straight lines.
        for (CCurvePoint* p : m_points) {
            Sample& out = AddSample();
            out.x = p->m_x;
            out.y = p->m_value;
        }
    }
    for (CCurvePoint* p : m_points)
        if (p != nullptr && p->m_stamp > m_stamp) m_stamp = p->m_stamp;
}

void CAnimCurveChannel::RebuildAndStamp()
{
    RebuildSamples();
    // The samples are as new as every stamp given so far. The counter itself is the stamp the next Touch gives:
    // taking it would hide a point changed right after this rebuild.
    m_stamp = std::max(m_stamp, Sequence_ChangeCounter() - 1);
}

float CAnimCurveChannel::Evaluate(float x)
{
    if (NeedsRebuild()) RebuildAndStamp();
    // The search needs a span: with no sample there is no value (0), with one the value is that sample's.
    if (m_samples.empty()) return 0.0f;
    if (m_samples.size() == 1) return m_samples[0].y;
    x = std::min(std::max(x, 0.0f), 1.0f);
    // Halves the interval until lo and hi are neighbours, so mid + 1 is a valid index afterwards.
    // With samples at 0, 0.25, 0.5, 0.75 and 1 and x = 0.6, mid goes 2, 3, 2 and the result lies
    // 0.4 of the way from sample 2 to sample 3.
    int32_t lo = 0, hi = static_cast<int32_t>(m_samples.size()) - 1;
    int32_t mid = hi / 2;
    while (mid != lo) {
        if (m_samples[static_cast<size_t>(mid)].x <= x)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    const Sample& a = m_samples[static_cast<size_t>(mid)];
    const Sample& b = m_samples[static_cast<size_t>(mid) + 1];
    // Samples sharing one x form a step; returning here avoids dividing by zero.
    if (a.x == b.x) return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

// ---------------------------------------------------------------- curves

CAnimCurve::CAnimCurve()
{
    m_kind = OBJECT_KIND_ANIMCURVE;
    SequenceScriptView_Install(this);
}

CAnimCurve::~CAnimCurve()
{
    // A curve freed while the table still names it (the heap torn down whole) leaves its slot.
    if (AnimCurveTable_Get(m_index) == this) g_curveTable.Forget(m_index);
    MM_FREE(m_name);
}

bool CAnimCurve::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    for (CAnimCurveChannel* c : m_channels)
        Sequence_PushGrey(c);
    return true;
}

void CAnimCurve::LeaveTable()
{
    // The slot is given up only while it still names this curve, so one that now holds another
    // curve is left alone.
    if (m_index >= 0 && AnimCurveTable_Get(m_index) == this) AnimCurveTable_Remove(m_index);
}

void CAnimCurve::Free(bool recycle)
{
    // Leaving comes first, so that the table does not name a curve already being freed.
    LeaveTable();
    CSequenceBaseClass::Free(recycle);
}

void CAnimCurve::PreFree()
{
    LeaveTable();
    ZBObjectBase::PreFree();
}

void CAnimCurve::RecomputeStamp()
{
    // Channels are compared with the stamp held on entry, not with one already raised by an
    // earlier channel in the loop.
    const int32_t s = m_stamp;
    for (CAnimCurveChannel* c : m_channels)
        if (c != nullptr && c->ChangedSince(s) && c->m_stamp > m_stamp) m_stamp = c->m_stamp;
}

void CAnimCurve::SetName(const char* name)
{
    MM_FREE(m_name);
    m_name = VM_StrDup(name);
}

void CAnimCurve::AddChannel(CAnimCurveChannel* channel)
{
    m_channels.push_back(channel);
    GC_WriteBarrier(this, channel);
}

// Appends the channel's samples to one row of a track, rebuilding them first if points changed.
// Positions are scaled and shifted, values only scaled: offset 10 and scale 4 move x = 0.5 to 12.
// A bad index or a null channel appends nothing.
void CAnimCurve::SampleChannel(CSequenceParameterTrack* track, int32_t channelIndex, int32_t row, float xOffset,
                               float xScale, float yScale)
{
    if (channelIndex < 0 || channelIndex >= static_cast<int32_t>(m_channels.size())) return;
    CAnimCurveChannel* channel = m_channels[static_cast<size_t>(channelIndex)];
    if (channel == nullptr) return;
    if (channel->NeedsRebuild()) channel->RebuildAndStamp();
    for (const CAnimCurveChannel::Sample& s : channel->m_samples) {
        CSequenceParameterTrack::Sample& out = track->AppendRowSample(row);
        out.x = xOffset + xScale * s.x;
        out.y = yScale * s.y;
    }
}

// ---------------------------------------------------------------- the table

CAnimCurve* AnimCurve_Add()
{
    CAnimCurve* curve = new CAnimCurve();
    curve->m_index = g_curveTable.Add(curve);
    return curve;
}

CAnimCurve* AnimCurveTable_Get(int32_t index)
{
    return g_curveTable.Get(index);
}

bool AnimCurve_Exists(int32_t index)
{
    return AnimCurveTable_Get(index) != nullptr;
}

int32_t AnimCurve_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Names are matched with case, and the lowest slot wins when several curves share one.
    for (size_t i = 0; i < g_curveTable.slots.size(); ++i) {
        const CAnimCurve* c = g_curveTable.slots[i];
        if (c != nullptr && c->m_name != nullptr && std::strcmp(c->m_name, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

const char* AnimCurve_GetName(int32_t index)
{
    const CAnimCurve* c = AnimCurveTable_Get(index);
    return c != nullptr ? c->m_name : nullptr;
}

int32_t AnimCurveTable_SlotCount()
{
    return g_curveTable.SlotCount();
}

int32_t AnimCurveTable_Count()
{
    return g_curveTable.count;
}

bool AnimCurveTable_Remove(int32_t index)
{
    return g_curveTable.Remove(index);
}

void AnimCurve_Shutdown()
{
    g_curveTable.Clear();
}

// ---------------------------------------------------------------- reading

uint32_t SeqReadCursor::U32()
{
    // A failed read returns 0, leaves the position alone and clears ok, which the cursor's reads
    // never set again. Callers can thus read several fields and test ok once.
    if (!Has(4)) {
        ok = false;
        return 0;
    }
    const uint32_t v = GameData_U32(image + pos);
    pos += 4;
    return v;
}

float SeqReadCursor::F32()
{
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const char* SeqReadCursor::String()
{
    // The stored word is an offset from the start of the image, not from the cursor. Zero means no
    // text and is not a failure. The result points into the image and is valid only as long as it
    // is.
    const uint32_t offset = U32();
    if (!ok || offset == 0) return nullptr;
    // The text must end inside the image.
    if (offset >= size) {
        ok = false;
        return nullptr;
    }
    const void* end = std::memchr(image + offset, 0, size - offset);
    if (end == nullptr) {
        ok = false;
        return nullptr;
    }
    return reinterpret_cast<const char*>(image + offset);
}

void SeqReadCursor::Align4()
{
    // Rounds up to a multiple of four: 13 becomes 16, and 16 stays.
    pos = (pos + 3u) & ~3u;
    if (pos > size) ok = false;
}

namespace {

// The channels of a curve record (the part after the entry's name or skipped word).
bool ReadCurveChannels(SeqReadCursor& c, CAnimCurve* curve)
{
    const int32_t channelCount = c.I32();
    if (!c.ok) return false;
    // A channel takes at least 16 bytes: name offset, type, iterations and point count. Checking
    // the total first keeps a damaged count from creating channels the data cannot hold.
    if (channelCount > 0 && !c.Has(uint64_t(channelCount) * 16)) {
        c.ok = false;
        return false;
    }
    for (int32_t i = 0; i < channelCount && c.ok; ++i) {
        CAnimCurveChannel* channel = new CAnimCurveChannel();
        // Attached before it is filled, so a read that fails midway leaves the channel with its
        // curve.
        curve->AddChannel(channel);
        channel->SetName(c.String());
        channel->m_type = c.I32();
        channel->m_iterations = c.I32();
        const int32_t pointCount = c.I32();
        // Each point is six floats, 24 bytes; with the whole run checked here, the loop below
        // needs no test of its own.
        if (!c.ok || (pointCount > 0 && !c.Has(uint64_t(pointCount) * 24))) {
            c.ok = false;
            return false;
        }
        for (int32_t p = 0; p < pointCount; ++p) {
            CCurvePoint* point = new CCurvePoint();
            point->m_x = c.F32();
            point->m_value = c.F32();
            point->m_inX = c.F32();
            point->m_inY = c.F32();
            point->m_outX = c.F32();
            point->m_outY = c.F32();
            point->Touch();
            channel->AddPoint(point);
        }
        channel->Touch();
    }
    curve->Touch();
    return c.ok;
}

} // namespace

CAnimCurve* AnimCurve_ReadRecord(SeqReadCursor& cursor, bool addToTable)
{
    cursor.U32(); // not read
    if (!cursor.ok) return nullptr;
    CAnimCurve* curve = addToTable ? AnimCurve_Add() : new CAnimCurve();
    ReadCurveChannels(cursor, curve);
    return cursor.ok ? curve : nullptr;
}

bool AnimCurve_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    uint32_t count = 0;
    if (length < 4 || !GameData_CheckCountedTable("ACRV", length - 4, payload + 4, 4, &count)) {
        if (length < 4) GameData_SetLoadError("ACRV: the chunk is too short");
        return false;
    }
    SeqReadCursor c;
    c.image = image;
    // Bounds are those of the whole image, because the offsets of records and names count from its
    // start, not from the chunk.
    c.size = GameData_ImageSize();
    for (uint32_t i = 0; i < count; ++i) {
        // The offsets follow the count, which sits after the payload's first four bytes: the third
        // curve's offset is at payload + 16.
        const uint32_t offset = GameData_U32(payload + 8 + 4 * i);
        c.pos = offset;
        CAnimCurve* curve = AnimCurve_Add();
        curve->SetName(c.String());
        c.U32(); // not read
        if (c.ok) ReadCurveChannels(c, curve);
        if (!c.ok) {
            GameData_SetLoadError("ACRV: curve %u runs past the end of the file", i);
            return false;
        }
        // The table is empty when the chunk is read, so the curve's slot is its position in the chunk.
        curve->m_builtIn = true;
    }
    return true;
}
