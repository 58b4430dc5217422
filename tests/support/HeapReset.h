// Frees every object of the collector's heap, for test fixtures and the fuzz targets (no test framework needed).
#pragma once

#include "core/CInstance.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "room/LayerEffects.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceModel.h"

// Deletes every object of the collector's table. Every reference between objects is cut first (strings are
// released), so the objects can go in any order: a destructor never touches an object deleted before it.
inline void HeapFixture_FreeEverything()
{
    // The sequence and curve tables hold objects of the heap: they are emptied first.
    SequenceInstance_Shutdown();
    Sequence_Shutdown();
    AnimCurve_Shutdown();
    GCObjectTable& table = GC_ObjectTable();
    auto cut = [](RValue* v) {
        if (RValue_Kind(v) == KIND_STRING) RValue_Free(v);
        *v = RValue_MakeUndefined();
    };
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        ZBObjectBase* object = table.m_entries[i];
        if (object == nullptr) continue;
        if (object->m_kind == OBJECT_KIND_ARRAY) {
            auto* a = static_cast<RefDynamicArrayOfRValue*>(object);
            for (int32_t e = 0; e < a->m_length; ++e)
                cut(&a->m_elements[e]);
        }
        object->ForEachVariable([&](int32_t, RValue* cell) { cut(cell); });
        // Parts are deleted with their owner.
        ZBObjectBase* parts[2];
        for (int32_t k = object->OwnedParts(parts) - 1; k >= 0; --k) {
            parts[k]->ForEachVariable([&](int32_t, RValue* cell) { cut(cell); });
            for (uint32_t e = 0; parts[k]->m_slots != nullptr && e < parts[k]->m_slotCapacity; ++e)
                cut(&parts[k]->m_slots[e]);
        }
    }
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        ZBObjectBase* object = table.m_entries[i];
        if (object == nullptr) continue;
        table.Remove(object);
        delete object;
    }
    ZBObjectBase_FreeRecyclePools();
    VM_SetUnhandledExceptionHandler(RValue_MakeUndefined());
    // The layer effects' owner instance and the instances' prototype were among the objects.
    LayerEffects_ForgetHeap();
    CInstance_ResetPrototype();
}

// An empty heap with fresh variable names, the game running and no error state: where each test and each fuzz
// input starts.
inline void HeapReset_Start()
{
    HeapFixture_FreeEverything();
    GC_ResetHeap();
    Code_Variable_Init(0, 0, 0);
    ZBObjectBase_SetGameRunning(true);
    VM_SetErrorsSilenced(false);
    VM_SetErrorNoted(false);
    g_ErrorContext = ErrorContext{};
    VM_StackTraceHead = nullptr;
}
