// Timelines: each a list of moments sorted by step number, a moment holding the event it runs when an
// instance's timeline position passes it. Timelines come from the TMLN chunk (their moments run compiled code of
// the data file) or are made by scripts, whose moments run scripts.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CObjectEvent;

// A moment's event word: a CObjectEvent (low bit 0), a script id tagged as id * 2 + 1, or 0 for none.
using TimeLineEventWord = uint64_t;
inline TimeLineEventWord TimeLine_ScriptWord(int32_t scriptId)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(scriptId)) << 1) | 1u;
}

class CTimeLine
{
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Reads a TMLN entry's moments (at a file offset of the image); false when they run past the image.
    bool Load(uint32_t entryOffset);
    bool Prepare();
    void Clear();

    int32_t GetMomentCount() const { return static_cast<int32_t>(m_times.size()); }
    TimeLineEventWord GetMomentEvent(int32_t i) const; // 0 outside the list
    int32_t GetMomentTime(int32_t i) const;            // 0 outside the list
    // The object event of a moment read from the data file, null otherwise.
    CObjectEvent* MomentObjectEvent(int32_t i) const;
    // The script id of a moment set by a script, -1 otherwise.
    int32_t MomentScript(int32_t i) const;

    int32_t FindMoment(int32_t time) const; // first moment of exactly that time, -1
    // 0 without moments; the count when the position is past the last time; else the first index whose time is
    // not below the position.
    int32_t FirstMomentAtOrAfter(double position) const;
    // -1 without moments or before the first time; else the last index whose time is not above the position.
    int32_t LastMomentAtOrBefore(double position) const;
    // Inserts a moment running the script, unless one of exactly that time exists.
    void AddMoment(int32_t time, int32_t scriptId);
    // The moment of exactly that time runs the script from now on (nothing when there is none).
    void SetMomentScript(int32_t time, int32_t scriptId);
    // Inserts a moment that runs an object event the timeline then owns (replacing the event of an existing
    // moment of that time).
    void SetMomentEvent(int32_t time, CObjectEvent* event);
    // Removes the moment of exactly that time, if any.
    void ClearMoment(int32_t time);

private:
    static void ReleaseWord(TimeLineEventWord word);
    int32_t InsertionPoint(int32_t time) const; // one after the last moment whose time is not above time
    std::vector<TimeLineEventWord> m_events;
    std::vector<int32_t> m_times;
};

// The timeline table: slot = index; a deleted timeline leaves its slot empty (later timelines keep their
// places) and the table keeps its length.
void TimeLine_Init();
int32_t TimeLine_Add(); // a new empty timeline "__newtimeline<index>" at the end; its index
bool TimeLine_Delete(int32_t index);
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Data(int32_t index);      // null outside the table or for an empty slot
int32_t TimeLine_Find(const char* name);      // first held timeline of exactly that name, -1
const char* TimeLine_Name(int32_t index);     // "<undefined>" when the index holds no timeline
int32_t TimeLine_Number();                    // the table's length (empty slots included)
int32_t TimeLine_Count();                     // the slots that hold a timeline
bool TimeLine_PrepareAll();
void TimeLine_Free();

// Running timelines in the game step. One moment of a timeline with self and other (event type 100000 while it
// runs; nothing while a room change is pending).
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex);
// Advances every running timeline of the current room's active instances, running the moments passed.
void HandleTimelines();
