// Per-event lists of object types: for each (event type, number), the ascending indices of the types whose event
// map (inherited events included) holds it. The per-step dispatchers walk only these lists.
#pragma once

#include <cstdint>
#include <vector>

void Object_RebuildEventLists();
// The list of an event; empty when no type answers it.
const std::vector<int32_t>& EventList_Get(int32_t type, int32_t number);
void EventLists_Free();
