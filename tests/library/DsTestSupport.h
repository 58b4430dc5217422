// Shared support of the data-structure tests: a fixture with a fresh collector heap (global object container
// included) and empty data-structure tables, and helpers to build and read values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "library/DsTables.h"
#include "support/HeapFixture.h"

class DsFixture : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        GC_BeginGameLoad(0);
        GC_EndGameLoad();
        DS_FreeAll();
        // Freeing empties every slot but keeps each table's count, so an index an earlier test handed out would
        // stay in range here (destroying it raised no error). Each test starts from tables as at process start:
        // the counts go back to 0 too (every slot is empty).
        DS_MapTable().count = 0;
        DS_ListTable().count = 0;
        DS_StackTable().count = 0;
        DS_QueueTable().count = 0;
        DS_GridTable().count = 0;
        DS_PriorityTable().count = 0;
        g_DsPrecision = 0.00000001;
        g_DsRunTimeChecks = true;
    }
    void TearDown() override
    {
        DS_FreeAll();
        // The heap is freed object by object in table order: an array must not reach into another array that
        // may already be gone, so links between arrays are cut first (the collector frees them as a whole).
        GCObjectTable& table = GC_ObjectTable();
        for (int32_t i = 0; i < table.m_capacity; ++i) {
            ZBObjectBase* object = table.m_entries[i];
            if (object == nullptr || object->m_kind != OBJECT_KIND_ARRAY) continue;
            auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
            for (int32_t e = 0; e < array->m_length; ++e)
                if ((array->m_elements[e].kind & RVALUE_KIND_MASK) == KIND_ARRAY)
                    array->m_elements[e] = RValue_MakeUndefined();
        }
        HeapFixture::TearDown();
    }
};

namespace dstest {

// A value that frees itself.
struct Val
{
    RValue v;
    Val() : v(RValue_MakeUndefined()) {}
    explicit Val(double d) : v(RValue_MakeReal(d)) {}
    explicit Val(const char* text) : v(RValue_MakeUndefined()) { RValue_SetString(&v, text); }
    explicit Val(const RValue& raw) : v(raw) {}
    ~Val() { RValue_Free(&v); }
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    const RValue* operator&() const { return &v; }
    RValue* operator&() { return &v; }
};

inline std::string Describe(const RValue* v)
{
    if (v == nullptr) return "<none>";
    switch (v->kind & RVALUE_KIND_MASK) {
    case KIND_REAL:
        return "real " + std::to_string(v->real);
    case KIND_STRING:
        return std::string("\"") + (v->str != nullptr && v->str->m_text ? v->str->m_text : "") + "\"";
    case KIND_UNDEFINED:
        return "undefined";
    case KIND_INT32:
        return "int32 " + std::to_string(v->v32);
    case KIND_INT64:
        return "int64 " + std::to_string(v->v64);
    case KIND_BOOL:
        return std::string("bool ") + (v->real != 0 ? "true" : "false");
    default:
        return "kind " + std::to_string(v->kind & RVALUE_KIND_MASK);
    }
}

// The message of the run-time error that fn raises; "" when it raises none.
template <typename Fn> std::string ErrorOf(Fn&& fn)
{
    try {
        fn();
    } catch (const ZBQILException& e) {
        const RValue& thrown = e.Value();
        if ((thrown.kind & RVALUE_KIND_MASK) != KIND_OBJECT || thrown.obj == nullptr) return "<not an error struct>";
        RValue* m = thrown.obj->FindOrAllocVarByName("message");
        if (m == nullptr || (m->kind & RVALUE_KIND_MASK) != KIND_STRING || m->str == nullptr) return "<no message>";
        return m->str->m_text != nullptr ? m->str->m_text : "";
    }
    return "";
}

// Stores a new container in a fresh slot of the table and returns its index (the index is taken before the
// slot array is read: taking it may move the array).
template <typename T> int32_t Put(DsTable<T>& table, T* container)
{
    int32_t index = table.AllocIndex();
    table.Set(index, container);
    return index;
}

// A memory-manager text as a std::string (freed).
inline std::string Take(char* text)
{
    std::string s = text != nullptr ? text : "<null>";
    if (text != nullptr) MM_FREE(text);
    return s;
}

} // namespace dstest
