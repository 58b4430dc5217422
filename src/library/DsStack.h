// CDS_Stack: the stack of script values behind the ds_stack built-ins; slot 0 is the bottom.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class DS_GCProxy;

class CDS_Stack
{
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // Removes the top and returns its slot (valid until the next store), or null when empty.
    RValue* Pop();
    RValue* Top() const { return m_count > 0 ? &m_elements[m_count - 1] : nullptr; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // Releases every element, frees the storage, detaches the proxy.
    void Clear();
    void Copy(const CDS_Stack* source);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_elements = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};
