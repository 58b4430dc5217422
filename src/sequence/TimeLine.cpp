/*
 * Holds the timelines in one table and plays them for the instances of the current room. A
 * timeline is two parallel vectors, moment times and event words, which are changed together and
 * kept in ascending time order because the position lookups are binary searches. HandleTimelines
 * turns an instance's position and speed into a range of moment indices and hands each to
 * PerformTimelineMoment, which runs an object event or a script according to the word's low bit.
 * The instance's position is updated after its moments have run, so they can set it themselves.
 */
#include "sequence/TimeLine.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/CInstance.h"
#include "datafile/ChunkReading.h"
#include "room/EventDispatch.h"
#include "room/ObjectEvent.h"
#include "room/Room.h"
#include "script/Scripts.h"
#include "sequence/SequenceChunks.h"

namespace {

// A slot without a timeline is a free place that still counts as an index. The timeline lives on
// the heap, so a CTimeLine pointer survives growth of the table, but not deletion of its slot or
// clearing of the table.
struct TimeLineSlot
{
    std::unique_ptr<CTimeLine> timeline;
    std::string name;
};

std::vector<TimeLineSlot>& TimeLineTable()
{
    static std::vector<TimeLineSlot> table;
    return table;
}

} // namespace

CTimeLine::~CTimeLine()
{
    Clear();
}

// Only a nonzero even word is an owned pointer. An odd word carries a script id and must not reach
// delete.
void CTimeLine::ReleaseWord(TimeLineEventWord word)
{
    if (word != 0 && (word & 1u) == 0) delete reinterpret_cast<CObjectEvent*>(static_cast<uintptr_t>(word));
}

// An entry is a name offset, a moment count and then 8 bytes per moment: time and event offset.
// Times are taken in file order without sorting, so the searches rely on the file listing them in
// ascending order.
bool CTimeLine::Load(uint32_t entryOffset)
{
    Clear();
    if (!GameData_RangeValid(entryOffset, 8)) return false;
    const uint8_t* image = GameData_Image();
    const uint32_t n = GameData_U32(image + entryOffset + 4);
    // The 64-bit product matters: 0x20000000 moments of 8 bytes would wrap to 0 in 32 bits and
    // pass the check.
    if (!GameData_RangeValid(entryOffset + 8ull, uint64_t(n) * 8)) return false;
    m_times.reserve(n);
    m_events.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* moment = image + entryOffset + 8 + 8 * i;
        auto* event = new CObjectEvent();
        m_times.push_back(static_cast<int32_t>(GameData_U32(moment)));
        // The event is stored before it is loaded, so a failed load leaves it owned by the
        // timeline and Clear frees it.
        m_events.push_back(reinterpret_cast<uintptr_t>(event));
        if (!event->Load(GameData_U32(moment + 4))) return false;
    }
    return true;
}

bool CTimeLine::Prepare()
{
    Current_Event_Type = 100000;
    for (int32_t time : m_times)
        Current_Event_Number = time;
    return true;
}

void CTimeLine::Clear()
{
    // The words are released before the vector is emptied, since the vector would drop the
    // pointers without deleting the events.
    for (TimeLineEventWord word : m_events)
        ReleaseWord(word);
    m_events.clear();
    m_times.clear();
}

TimeLineEventWord CTimeLine::GetMomentEvent(int32_t i) const
{
    return i >= 0 && i < GetMomentCount() ? m_events[static_cast<size_t>(i)] : 0;
}

int32_t CTimeLine::GetMomentTime(int32_t i) const
{
    return i >= 0 && i < GetMomentCount() ? m_times[static_cast<size_t>(i)] : 0;
}

CObjectEvent* CTimeLine::MomentObjectEvent(int32_t i) const
{
    const TimeLineEventWord word = GetMomentEvent(i);
    return word != 0 && (word & 1u) == 0 ? reinterpret_cast<CObjectEvent*>(static_cast<uintptr_t>(word)) : nullptr;
}

// Undoes TimeLine_ScriptWord: script 5 is stored as 11 and shifts back to 5. Script 0 is stored as
// 1, which keeps it apart from the empty word 0. A script id of -1 comes back as -1 and so reads
// as no script.
int32_t CTimeLine::MomentScript(int32_t i) const
{
    const TimeLineEventWord word = GetMomentEvent(i);
    return (word & 1u) != 0 ? static_cast<int32_t>(static_cast<uint32_t>(word >> 1)) : -1;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    for (size_t i = 0; i < m_times.size(); ++i)
        if (m_times[i] == time) return static_cast<int32_t>(i);
    return -1;
}

// The strict comparison puts a moment at exactly the position in the result: with times 0, 10, 20,
// position 10 gives 1 and 10.5 gives 2. Past 20 it gives 3, which is not a valid index but works
// as the end of a range.
int32_t CTimeLine::FirstMomentAtOrAfter(double position) const
{
    size_t lo = 0, hi = m_times.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (static_cast<double>(m_times[mid]) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<int32_t>(lo);
}

// The loop finds the first time above the position, and the moment before it is the answer: with
// times 0, 10, 20, position 10 stops at 2 and gives 1, while -1 stops at 0 and gives -1.
int32_t CTimeLine::LastMomentAtOrBefore(double position) const
{
    size_t lo = 0, hi = m_times.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (static_cast<double>(m_times[mid]) <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<int32_t>(lo) - 1;
}

// Equal times count as before the point, so the moment just before it is the only one to test for
// a duplicate: with times 0, 10, 20 and time 10 the point is 2.
int32_t CTimeLine::InsertionPoint(int32_t time) const
{
    size_t lo = 0, hi = m_times.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_times[mid] <= time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<int32_t>(lo);
}

void CTimeLine::AddMoment(int32_t time, int32_t scriptId)
{
    const int32_t at = InsertionPoint(time);
    if (at > 0 && m_times[static_cast<size_t>(at - 1)] == time) return;
    // Both vectors take the new element at the same index; a moment's time and word are matched by
    // index alone.
    m_times.insert(m_times.begin() + at, time);
    m_events.insert(m_events.begin() + at, TimeLine_ScriptWord(scriptId));
}

void CTimeLine::SetMomentScript(int32_t time, int32_t scriptId)
{
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    // The old word may own an object event, which would leak if it were simply overwritten.
    ReleaseWord(m_events[static_cast<size_t>(i)]);
    m_events[static_cast<size_t>(i)] = TimeLine_ScriptWord(scriptId);
}

void CTimeLine::SetMomentEvent(int32_t time, CObjectEvent* event)
{
    // The pointer goes in untagged, so its low bit is 0 and the word counts as owned. A null event
    // gives word 0, a moment that runs nothing.
    const TimeLineEventWord word = reinterpret_cast<uintptr_t>(event);
    const int32_t i = FindMoment(time);
    if (i >= 0) {
        ReleaseWord(m_events[static_cast<size_t>(i)]);
        m_events[static_cast<size_t>(i)] = word;
        return;
    }
    const int32_t at = InsertionPoint(time);
    m_times.insert(m_times.begin() + at, time);
    m_events.insert(m_events.begin() + at, word);
}

void CTimeLine::ClearMoment(int32_t time)
{
    if (m_times.empty()) return;
    int32_t i = FirstMomentAtOrAfter(time);
    // When the time lies past the last moment, the index is pulled back to that moment; its time
    // is then smaller, so the next test returns without removing anything.
    if (i >= GetMomentCount()) i = GetMomentCount() - 1;
    if (m_times[static_cast<size_t>(i)] != time) return;
    ReleaseWord(m_events[static_cast<size_t>(i)]);
    m_events.erase(m_events.begin() + i);
    m_times.erase(m_times.begin() + i);
}

// ---------------------------------------------------------------- the table

void TimeLine_Init()
{
    TimeLineTable().clear();
}

// Each slot takes its place in the file as its index. On failure the slots before the bad entry
// stay filled and those from it on stay empty.
bool TimeLine_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    (void)image;
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("TMLN", length, payload, 4, &count)) return false;
    auto& table = TimeLineTable();
    table.clear();
    table.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        // A zero offset marks an index without a timeline; its slot stays empty so that later
        // timelines keep their indices.
        if (offset == 0) continue;
        const char* name = nullptr;
        // The timeline is built outside the table and moved in once name and moments are read, so
        // a failed entry never shows up as existing.
        auto timeline = std::make_unique<CTimeLine>();
        if (!GameData_RangeValid(offset, 8) || !GameData_ReadString(GameData_U32(GameData_Image() + offset), &name) ||
            !timeline->Load(offset)) {
            GameData_SetLoadError("TMLN: timeline %u runs past the end of the file", i);
            return false;
        }
        // The name is copied: the table outlives the file image.
        table[i].name = name != nullptr ? name : "";
        table[i].timeline = std::move(timeline);
    }
    return true;
}

int32_t TimeLine_Add()
{
    auto& table = TimeLineTable();
    const int32_t index = static_cast<int32_t>(table.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    table.push_back(TimeLineSlot{std::make_unique<CTimeLine>(), name});
    return index;
}

// The slot is emptied but not erased, because erasing it would shift the indices of the timelines
// after it.
bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    TimeLineSlot& slot = TimeLineTable()[static_cast<size_t>(index)];
    slot.timeline.reset();
    slot.name.clear();
    return true;
}

CTimeLine* TimeLine_Data(int32_t index)
{
    auto& table = TimeLineTable();
    if (index < 0 || index >= static_cast<int32_t>(table.size())) return nullptr;
    return table[static_cast<size_t>(index)].timeline.get();
}

bool TimeLine_Exists(int32_t index)
{
    return TimeLine_Data(index) != nullptr;
}

int32_t TimeLine_Find(const char* name)
{
    if (name == nullptr) return -1;
    auto& table = TimeLineTable();
    // Testing for a timeline keeps emptied slots out of the search. When names repeat, the lowest
    // index wins.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].timeline != nullptr && table[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

const char* TimeLine_Name(int32_t index)
{
    if (!TimeLine_Exists(index)) return "<undefined>";
    // The pointer leads into the slot's own string, so it holds only until the slot is changed or
    // the table grows or is cleared.
    return TimeLineTable()[static_cast<size_t>(index)].name.c_str();
}

int32_t TimeLine_Number()
{
    return static_cast<int32_t>(TimeLineTable().size());
}

int32_t TimeLine_Count()
{
    int32_t n = 0;
    for (const TimeLineSlot& slot : TimeLineTable())
        n += slot.timeline != nullptr ? 1 : 0;
    return n;
}

bool TimeLine_PrepareAll()
{
    auto& table = TimeLineTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].timeline == nullptr) continue;
        Current_Event_Object = static_cast<int32_t>(i);
        if (!table[i].timeline->Prepare()) return false;
    }
    return true;
}

void TimeLine_Free()
{
    auto& table = TimeLineTable();
    table.clear();
    // Clearing alone keeps the vector's capacity; this asks for the memory to be released too,
    // which TimeLine_Init does not.
    table.shrink_to_fit();
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex)
{
    // Tested for each moment, so when one moment asks for a room change, the rest of the same
    // step's range is not run.
    if (RoomChangeCode != -1) return;
    CTimeLine* timeline = TimeLine_Data(timelineIndex);
    if (timeline == nullptr) return;
    CObjectEvent* record = timeline->MomentObjectEvent(momentIndex);
    const int32_t script = timeline->MomentScript(momentIndex);
    // Leaves before the event variables are touched when the moment is empty or its index is
    // outside the list.
    if (record == nullptr && script < 0) return;
    EventVariablesScope scope(timelineIndex, 100000, timeline->GetMomentTime(momentIndex));
    if (record != nullptr) {
        record->Execute(self, other);
        return;
    }
    // The script runs without arguments and its result is not used, but it may hold a reference or
    // memory and so must be freed.
    RValue result = RValue_MakeUndefined();
    Script_Execute(script, self, other, 0, &result, nullptr);
    RValue_Free(&result);
}

void HandleTimelines()
{
    if (Run_Room == nullptr) return;
    int64_t pass = EventPass_Begin();
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
        // The successor is read first because the moments may take this instance out of the room's
        // list.
        next = instance->m_roomNext;
        if (EventPass_Skips(instance, pass)) continue;
        if (!instance->Has(INSTANCE_TIMELINE_RUNNING) || instance->m_pathTimeline == nullptr) continue;
        CInstancePathTimeline* state = instance->m_pathTimeline;
        int32_t index = state->timelineIndex;
        CTimeLine* timeline = TimeLine_Data(index);
        // An instance whose timeline is missing or has no moments is passed over entirely, so its
        // position does not advance either.
        if (index < 0 || timeline == nullptr || timeline->GetMomentCount() == 0) continue;
        double pos = state->timelinePosition;
        double spd = state->timelineSpeed;
        if (spd == 0.0) {
            // At speed 0 the position moves only when something sets it, so the range runs from
            // the previous position up to, but not including, the current one. If it was set back
            // or left alone, the range is empty.
            int32_t from = timeline->FirstMomentAtOrAfter(state->timelinePositionPrevious);
            int32_t to = timeline->FirstMomentAtOrAfter(pos);
            for (int32_t m = from; m < to; ++m)
                PerformTimelineMoment(instance, instance, index, m);
        } else if (spd > 0.0) {
            // The range includes the position and excludes where the step ends, so a moment on the
            // border of two steps runs once. With times 0, 10, 20 and speed 5, position 10 runs
            // the moment at 10, 15 runs none and 20 runs the last.
            int32_t from = timeline->FirstMomentAtOrAfter(pos);
            int32_t to = timeline->FirstMomentAtOrAfter(pos + spd);
            for (int32_t m = from; m < to; ++m)
                PerformTimelineMoment(instance, instance, index, m);
        } else {
            int32_t stop = timeline->FirstMomentAtOrAfter(pos + spd);
            for (int32_t m = timeline->LastMomentAtOrBefore(pos); m > stop; --m)
                PerformTimelineMoment(instance, instance, index, m);
        }
        // The moments may have freed or changed the state.
        state = instance->m_pathTimeline;
        if (state == nullptr) continue;
        // The position advances only if the moments left it alone; one they set stands and is not
        // moved by this step's speed.
        if (static_cast<double>(state->timelinePosition) == pos)
            state->timelinePosition = static_cast<float>(pos + spd);
        // This is the position the step started from, not the new one, which lets the speed 0 case
        // above notice a change made since.
        state->timelinePositionPrevious = static_cast<float>(pos);
        if (instance->Has(INSTANCE_TIMELINE_LOOP)) {
            double last = timeline->GetMomentTime(timeline->GetMomentCount() - 1);
            if (spd >= 0.0) {
                // Only a position beyond the last moment wraps. With the last at 20, a position of
                // exactly 20 stays, so that moment runs in the next step; 23 goes to 0 and the
                // excess of 3 is dropped.
                if (state->timelinePosition > last) state->timelinePosition = 0.0f;
            } else if (state->timelinePosition < 0.0f) {
                state->timelinePosition = static_cast<float>(last);
            }
        }
    }
}
