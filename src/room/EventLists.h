// Per-event lists of object types: for each (event type, number), the ascending indices of the types whose event
// map (inherited events included) holds it. The per-step dispatchers walk only these lists.
#pragma once

#include <cstdint>
#include <vector>

// Also marks every type that has a Collision event, and the type it names, as taking part in collisions (flag 8),
// and records the joined pairs for games with physics types or without the collision classification bit.
void Object_RebuildEventLists();
// The recorded pairs (either order).
bool Object_IsCollisionPair(int32_t a, int32_t b);
int32_t Object_CollisionPairCount();
// The pairs that hold the type: the count, and the other member of each (the type itself for its own pair)
// appended to `partners` when given.
int32_t Object_CollisionPartners(int32_t index, std::vector<int32_t>* partners);
// The list of an event; empty when no type answers it.
const std::vector<int32_t>& EventList_Get(int32_t type, int32_t number);
void EventLists_Free();
