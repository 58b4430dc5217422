/*
 * Builds two lookup tables from the object types' event maps and answers queries on them.
 * Object_RebuildEventLists empties and refills both: the per-event lists first, then
 * CreateColPairs for the collision flags and pairs. The queries only read what the last rebuild
 * left, so they follow a change to an event map only after another rebuild. Both tables are
 * function-local statics, made on first use, and EventLists_Free empties them.
 */
#include "room/EventLists.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/Console.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "room/EventDispatch.h"
#include "room/ObjectTypes.h"

namespace {
std::map<EventKey, std::vector<int32_t>>& Lists()
{
    static std::map<EventKey, std::vector<int32_t>> lists;
    return lists;
}
std::unordered_set<uint64_t>& Pairs()
{
    static std::unordered_set<uint64_t> pairs;
    return pairs;
}

// Puts the larger index in the high half, so both orders give one key: (3, 7) and (7, 3) both
// become 7 shifted left by 32, plus 3.
uint64_t PairKey(int32_t a, int32_t b)
{
    uint32_t hi = static_cast<uint32_t>(std::max(a, b)), lo = static_cast<uint32_t>(std::min(a, b));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// Marks the types joined by a Collision event as colliding (flag 8) and, for games with physics or without the
// classification bit, records the joined pairs.
void CreateColPairs()
{
    const int64_t start = Timing_Time();
    const int32_t count = Object_Count();
    bool physics = false;
    for (int32_t index = 0; index < count; ++index) {
        CObjectDef* type = Object_FindByIndex(index);
        if (type != nullptr && type->m_usesPhysics) physics = true;
    }
    // Pairs are recorded when bit 57 is set or at least one type uses physics; with neither, the
    // walk below only sets flags and the pair set stays empty.
    const bool flagsOnly = (GeneralInfo_Get().functionFlags & (1ull << 57)) == 0 && !physics;
    Pairs().clear();
    int32_t counted = 0;
    for (int32_t index = 0; index < count; ++index) {
        CObjectDef* type = Object_FindByIndex(index);
        if (type == nullptr) continue;
        bool hasCollision = false;
        for (auto& slot : type->m_events) {
            if (Event_KeyType(slot.key) != EVENT_TYPE_COLLISION) continue;
            hasCollision = true;
            int32_t otherIndex = Event_KeyNumber(slot.key);
            type->m_flags |= OBJECT_COLLISIONS;
            CObjectDef* other = Object_FindByIndex(otherIndex);
            // The type's own flag is already set here, so an event naming a type that does not
            // exist still marks its owner but adds no pair.
            if (other == nullptr) continue;
            other->m_flags |= OBJECT_COLLISIONS;
            if (!flagsOnly) Pairs().insert(PairKey(index, otherIndex));
        }
        if (!flagsOnly && hasCollision) ++counted;
    }
    const int64_t elapsed = Timing_Time() - start;
    OutputConsole.Output("CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d "
                         "resizes %d final size %d\n",
                         static_cast<double>(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed), count, 0,
                         counted, 0, static_cast<int32_t>(Pairs().size()));
}

// The highest event number listed for an event type, -1 for a type that has no lists: collisions go through
// the collision pairs and the tree, clean-up and trigger events are performed on one instance at a time, and
// each other type lists only the numbers its dispatch asks for.
int32_t LastListedNumber(int32_t eventType)
{
    switch (eventType) {
    case EVENT_CREATE:
    case EVENT_DESTROY:
    case EVENT_PRECREATE:
        return 0;
    case EVENT_ALARM:
        return 12;
    case EVENT_STEP:
        return 16;
    case EVENT_KEYBOARD:
    case EVENT_KEYPRESS:
    case EVENT_KEYRELEASE:
        return 255;
    case EVENT_MOUSE:
    case EVENT_OTHER:
    case EVENT_GESTURE:
        return 128;
    case EVENT_DRAW:
        return 77;
    default:
        return -1;
    }
}

} // namespace

void Object_RebuildEventLists()
{
    auto& lists = Lists();
    lists.clear();
    int32_t count = Object_Count();
    for (int32_t index = 0; index < count; ++index) {
        CObjectDef* type = Object_FindByIndex(index);
        if (type == nullptr) continue;
        for (auto& slot : type->m_events) {
            int32_t number = Event_KeyNumber(slot.key);
            // Types without lists report -1, so even number 0 fails this test and no list is made
            // for them.
            if (number < 0 || number > LastListedNumber(Event_KeyType(slot.key))) continue;
            lists[slot.key].push_back(index); // indices ascend because the walk does
        }
    }
    CreateColPairs();
}

bool Object_IsCollisionPair(int32_t a, int32_t b)
{
    return Pairs().count(PairKey(a, b)) != 0;
}

int32_t Object_CollisionPairCount()
{
    return static_cast<int32_t>(Pairs().size());
}

// Appends without clearing `partners`, in the set's unspecified order. A type paired with itself
// has equal halves and is counted once.
int32_t Object_CollisionPartners(int32_t index, std::vector<int32_t>* partners)
{
    int32_t count = 0;
    for (uint64_t key : Pairs()) {
        const auto hi = static_cast<int32_t>(key >> 32), lo = static_cast<int32_t>(key & 0xFFFFFFFFu);
        if (hi != index && lo != index) continue;
        ++count;
        if (partners != nullptr) partners->push_back(hi == index ? lo : hi);
    }
    return count;
}

// The reference points into the table or at a shared empty vector, so a list must not be held
// across Object_RebuildEventLists or EventLists_Free.
const std::vector<int32_t>& EventList_Get(int32_t type, int32_t number)
{
    static const std::vector<int32_t> empty;
    auto& lists = Lists();
    auto it = lists.find(Event_MakeKey(type, number));
    return it == lists.end() ? empty : it->second;
}

void EventLists_Free()
{
    Lists().clear();
    Pairs().clear();
}
