/*
 * Keeps frame time, decides how long a frame waits and counts frames per second. CFrameTimer
 * advances by a fixed step at a set speed and by the clock otherwise; FramePacing_Compute is a
 * pure function of its input; the FrameRate functions share three counters.
 */
#include "core/FrameTimer.h"

#include <algorithm>
#include <cmath>

#include "core/Timing.h"

CFrameTimer g_FrameTimer;

void CFrameTimer::Reset()
{
    m_accumulatedTime = 0;
    m_timeStamp = m_setSpeed > 0.0 ? Timing_Time() : 0;
    m_lastFrameLength = 0;
    m_paused = false;
}

void CFrameTimer::SetFPS(double speed)
{
    m_setSpeed = speed;
    Reset();
}

void CFrameTimer::Tick()
{
    int64_t old = m_timeStamp;
    // At a set speed the clock is not read: a speed of 60 adds 16666 µs per tick, however long the
    // frame took.
    int64_t now = m_setSpeed > 0.0 ? old + static_cast<int64_t>(1000000.0 / m_setSpeed) : Timing_Time();
    m_timeStamp = now;
    m_lastFrameLength = now - old;
    // The time stamp moves on while paused, so the paused span is not added later.
    if (!m_paused) m_accumulatedTime += m_lastFrameLength;
}

double CFrameTimer::GetFPS() const
{
    if (m_setSpeed > 0.0) return m_setSpeed;
    if (m_lastFrameLength > 0) return 1000000.0 / static_cast<double>(m_lastFrameLength);
    return 30.0;
}

FramePacing FramePacing_Compute(const FramePacingInput& in)
{
    FramePacing out;
    out.swapInterval = in.previousSwapInterval;
    if (in.paced && in.speed > 0) {
        // At speed 60 with 10000 µs elapsed, about 6666 µs remain; a late frame goes negative and
        // is clamped to 0 below.
        float frame = 1000000.0f / static_cast<float>(in.speed) - static_cast<float>(in.elapsed);
        out.wait = static_cast<int64_t>(std::min(1000000.0f, std::max(0.0f, frame)));
    }
    if (in.sleepOnlyTiming || in.vsyncReverted) return out;
    out.swapInterval = in.vsyncEnabled ? 1 : 0;
    if (!in.paced || in.speed <= 0) return out;
    float r = in.refreshRate / static_cast<float>(in.speed);
    float lower = std::floor(r);
    float upper = std::ceil(r);
    float n = (r - lower) > (upper - r) ? upper : lower;
    // The refresh rate must be close to a whole multiple of the speed: 120 Hz at 60 gives interval
    // 2, while 144 Hz gives 2.4 and keeps the wait. Ratios near 5 or more keep it too.
    if (std::fabs(r - n) < 0.1f && n < 5.0f) {
        out.swapInterval = std::max(out.swapInterval, static_cast<int32_t>(n));
        // Only a display that blocks on present can take the wait over; where it does not, the frame sleeps in
        // its place, except the loop's first, which follows no frame.
        if (out.swapInterval > 0 && (in.presentBlocks || in.firstFrame)) out.wait = 0;
    }
    return out;
}

namespace {
int32_t g_framesThisSecond = 0;
int32_t g_framesLastSecond = 0;
int64_t g_lastCount = 0;
} // namespace

void FrameRate_Reset(int64_t now)
{
    g_framesThisSecond = 0;
    g_framesLastSecond = 0;
    g_lastCount = now;
}

void FrameRate_Count(int64_t now)
{
    // If the time went backwards, the mark follows it down, so counting does not stall until the
    // old time is reached again.
    g_lastCount = std::min(g_lastCount, now);
    if (now / 1000000 > g_lastCount / 1000000) {
        g_framesLastSecond = g_framesThisSecond;
        g_framesThisSecond = 0;
        g_lastCount = now;
    }
    // Counted after the roll-over, so the frame that crosses into a new second belongs to that
    // second.
    ++g_framesThisSecond;
}

int32_t FrameRate_Value()
{
    return g_framesLastSecond;
}
