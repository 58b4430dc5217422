// What an object freed on the collector's thread hands back to the main thread: values whose release touches
// reference counts shared with live objects (strings, arrays), the value cells to recycle and the arrays to
// delete after their deferred elements are released.
#pragma once

#include <cstdint>

struct RValue;
class ZBObjectBase;

struct GCDeferredValue
{
    RValue* cell;
    uint8_t recycleCell; // the cell goes back to the value cell pool after the release
};

struct GCReleaseRecord
{
    GCDeferredValue* values = nullptr;
    int32_t valueCount = 0;
    int32_t valueCapacity = 0;
    RValue* cells = nullptr; // free cells, linked through their first 8 bytes
    RValue* lastCell = nullptr; // the first cell added, at the end of the list
    int32_t cellCount = 0;
    ZBObjectBase** arrays = nullptr;
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;
};

void GCReleaseRecord_DeferValue(GCReleaseRecord* record, RValue* cell, bool recycleCell);
void GCReleaseRecord_AddCell(GCReleaseRecord* record, RValue* cell);
void GCReleaseRecord_DeferArray(GCReleaseRecord* record, ZBObjectBase* array);
// Main thread: releases the deferred values, recycles the cells (the list joins the pool's free cells whole,
// without reading a cell the thread wrote), then deletes the deferred arrays.
void GCReleaseRecord_Release(GCReleaseRecord* record);
