// Timelines: each a list of moments sorted by time, a moment holding the code it runs. The table is filled by
// the timeline chunk reader and by the timeline built-ins; until those exist it stays empty, and every timeline
// index names nothing.
#pragma once

#include <cstdint>
#include <vector>

class CObjectEvent;

class CTimeLine
{
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t MomentCount() const { return static_cast<int32_t>(m_moments.size()); }
    int32_t GetMomentTime(int32_t index) const; // -1 outside the list
    // Index of the first moment with time >= t (the moment count when none).
    int32_t FirstMomentAtOrAfter(double t) const;
    // Index of the last moment with time <= t (-1 when none).
    int32_t LastMomentAtOrBefore(double t) const;
    // The code of a moment: an event record, or null when the moment has none.
    CObjectEvent* MomentEvent(int32_t index) const;
    // Adds (or finds) the moment at that time, keeping the list sorted; returns its index. The timeline owns
    // the record it is given (a later one replaces an earlier one of the same time).
    int32_t SetMoment(int32_t time, CObjectEvent* record);

private:
    struct Moment
    {
        int32_t time;
        CObjectEvent* record;
    };
    std::vector<Moment> m_moments;
};

CTimeLine* TimeLine_Find(int32_t index); // null when the index names no timeline
int32_t TimeLine_Count();
int32_t TimeLine_Add(); // a new empty timeline, its index
bool TimeLine_Prepare();
void TimeLine_FreeAll();
