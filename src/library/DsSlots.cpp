/*
 * Changes the slot count of a container's value block, releasing the values it drops and zeroing
 * the slots it gains.
 */
#include "library/DsSlots.h"

#include <cstring>

#include "core/MemoryManager.h"

void DS_ResizeSlots(RValue*& elements, int32_t& capacity, int32_t wanted)
{
    if (wanted < 0) wanted = 0;
    if (wanted == capacity) return;
    // Dropped values must be released while the old block still exists; the reallocation below
    // would lose them.
    for (int32_t i = wanted; i < capacity; ++i)
        RValue_Free(&elements[i]);
    if (wanted == 0) {
        if (elements != nullptr) MM_FREE(elements);
        elements = nullptr;
    } else {
        elements = static_cast<RValue*>(MM_REALLOC(elements, sizeof(RValue) * static_cast<size_t>(wanted)));
        // capacity is still the old size here: growing from 16 to 32 clears slots 16 to 31.
        if (wanted > capacity)
            std::memset(static_cast<void*>(elements + capacity), 0,
                        sizeof(RValue) * static_cast<size_t>(wanted - capacity));
    }
    capacity = wanted;
}
