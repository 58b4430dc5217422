// CDS_Priority: the priority queue behind the ds_priority built-ins: unordered (value, priority) pairs in two
// parallel arrays; the best pair is found by a scan, ties keeping the earlier pair.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class DS_GCProxy;

class CDS_Priority
{
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    RValue* FindPriority(const RValue* value) const;
    RValue* FindMax() const;
    RValue* FindMin() const;
    // out becomes real 0, then (when not empty) a copy of the best pair's value, which is removed.
    void DeleteMax(RValue* out);
    void DeleteMin(RValue* out);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Priority* source);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;
    DS_GCProxy* m_proxy = nullptr;

private:
    int32_t BestIndex(bool max) const;
    int32_t IndexOfValue(const RValue* value) const;
    void RemoveAt(int32_t index);
    void DeleteBest(RValue* out, bool max);
};
