// Test fixture for code that makes script objects: starts every test with an empty collector heap and fresh
// variable names, and frees every object the test registered, so that leak checks see a clean heap.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "support/HeapReset.h"

class HeapFixture : public ::testing::Test
{
protected:
    void SetUp() override { HeapReset_Start(); }
    void TearDown() override
    {
        HeapFixture_FreeEverything();
        GC_ResetHeap();
        ZBObjectBase_SetGameRunning(false);
    }

    static ZBObjectBase* NewStruct() { return ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }
    // Makes an object as old as collections would: the object and its table entry's generation figure agree.
    static void SetGeneration(ZBObjectBase* object, int32_t generation)
    {
        object->m_generation = generation;
        if (object->m_tableIndex >= 0)
            GC_ObjectTable().m_generations[object->m_tableIndex] = static_cast<uint8_t>(generation);
    }

    static RValue ObjectValue(ZBObjectBase* object)
    {
        RValue v = RValue_MakeUndefined();
        v.obj = object;
        v.kind = KIND_OBJECT;
        return v;
    }

    // Text of a string member, or "<not a string>".
    static std::string StringMember(ZBObjectBase* object, const char* name)
    {
        int32_t id = Code_Variable_Find(nullptr, name);
        const RValue* cell = id < 0 ? nullptr : object->FindVar(id);
        if (cell == nullptr || (cell->kind & RVALUE_KIND_MASK) != KIND_STRING || cell->str == nullptr)
            return "<not a string>";
        return cell->str->m_text != nullptr ? cell->str->m_text : "";
    }
};

// A heap with the collector started for a game: the global object exists, and collections run on the calling
// thread. Tear-down frees everything through a full collection before the heap is emptied.
class CollectorHeapFixture : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        GC_ResetCollector();
        GC_SetMultithreaded(false);
        CInstance_ResetPrototype();
        GC_BeginGameLoad(0);
        GC_EndGameLoad();
    }
    void TearDown() override
    {
        // Without roots a full collection frees everything, arrays after their holders' references are dropped.
        GC_DropGlobalObjects();
        GC_Collect(4);
        // The thread reads the clock in force; it must not outlive a test clock that ends with the test.
        GC_StopThread();
        GC_ResetCollector();
        GC_SetMultithreaded(true);
        HeapFixture::TearDown();
        CInstance_ResetPrototype();
    }
};
