/*
 * Caches which object types answer each event by walking all types once per rebuild, so that a
 * lookup is a single map search.
 */
#include "runner/EventLists.h"

#include <algorithm>
#include <map>

#include "runner/ObjectTypes.h"

namespace {
std::map<EventKey, std::vector<int32_t>>& Lists()
{
    static std::map<EventKey, std::vector<int32_t>> lists;
    return lists;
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
        for (auto& slot : type->m_events)
            lists[slot.key].push_back(index); // indices ascend because the walk does
    }
}

// The reference lasts only until a rebuild or free clears the map, so a caller that runs events
// must copy the list.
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
}
