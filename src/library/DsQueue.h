// CDS_Queue: the queue of script values behind the ds_queue built-ins. The queue holds slots head..tail-1;
// dequeued values stay in the slots before the head until a compaction moves the rest down, and the collector's
// visit and the text form cover every slot up to the capacity.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class DS_GCProxy;

class CDS_Queue
{
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // Takes the head and returns its slot (valid until the next store), or null when empty.
    RValue* Dequeue();
    RValue* Head() const { return m_head < m_tail ? &m_elements[m_head] : nullptr; }
    RValue* Tail() const { return m_head < m_tail ? &m_elements[m_tail - 1] : nullptr; }
    int32_t Size() const { return m_tail - m_head; }
    bool Empty() const { return m_head == m_tail; }
    // Head and tail 0, every slot released, capacity 0, proxy detached.
    void Clear();
    void Copy(const CDS_Queue* source);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_elements = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};
