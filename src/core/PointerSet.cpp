/*
 * Rebuilds the set at another capacity, copying just the slots whose hash is above zero.
 */
#include "core/PointerSet.h"

#include <utility>

void CPointerSet::Rehash(int32_t newCapacity)
{
    Map rebuilt(newCapacity);
    const Map::Element* slots = m_map.Slots();
    for (int32_t i = 0; i < m_map.Capacity(); ++i)
        if (slots[i].hash > 0) rebuilt.Insert(slots[i].key, slots[i].value);
    m_map = std::move(rebuilt);
}
