/*
 * Gathers release work while objects are being freed and carries it out later in one call. The
 * deferring functions only append to the record; the release drains it, resets the counts and
 * keeps the value and array buffers, so the same record can be filled again.
 */
#include "core/GCReleaseRecord.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ZBObjectBase.h"

void GCReleaseRecord_DeferValue(GCReleaseRecord* record, RValue* cell, bool recycleCell)
{
    if (record->valueCount == record->valueCapacity) {
        record->valueCapacity = record->valueCapacity == 0 ? 1 : record->valueCapacity * 2;
        record->values = static_cast<GCDeferredValue*>(
            MM_REALLOC(record->values, sizeof(GCDeferredValue) * static_cast<size_t>(record->valueCapacity)));
    }
    // Only the cell's address is stored, so the cell must stay valid until the release.
    record->values[record->valueCount++] = GCDeferredValue{cell, static_cast<uint8_t>(recycleCell ? 1 : 0)};
}

void GCReleaseRecord_AddCell(GCReleaseRecord* record, RValue* cell)
{
    // Later cells go in front, so the first one stays the tail that the pool needs to join the
    // whole list.
    if (record->cells == nullptr) record->lastCell = cell;
    *reinterpret_cast<RValue**>(cell) = record->cells;
    record->cells = cell;
    ++record->cellCount;
}

void GCReleaseRecord_DeferArray(GCReleaseRecord* record, ZBObjectBase* array)
{
    if (record->arrayCount == record->arrayCapacity) {
        record->arrayCapacity = record->arrayCapacity == 0 ? 1 : record->arrayCapacity * 2;
        record->arrays = static_cast<ZBObjectBase**>(
            MM_REALLOC(record->arrays, sizeof(ZBObjectBase*) * static_cast<size_t>(record->arrayCapacity)));
    }
    record->arrays[record->arrayCount++] = array;
}

void GCReleaseRecord_Release(GCReleaseRecord* record)
{
    for (int32_t i = 0; i < record->valueCount; ++i) {
        RValue* cell = record->values[i].cell;
        // The value is released before its cell can be pooled, and the cell is left undefined so
        // that deleting its array later finds nothing to release twice.
        RValue_Free(cell);
        *cell = RValue_MakeUndefined();
        if (record->values[i].recycleCell) VarSlotPool_Free(cell);
    }
    record->valueCount = 0;
    VarSlotPool_FreeList(record->cells, record->lastCell, record->cellCount);
    record->cells = nullptr;
    record->lastCell = nullptr;
    record->cellCount = 0;
    for (int32_t i = 0; i < record->arrayCount; ++i)
        delete record->arrays[i];
    record->arrayCount = 0;
}
