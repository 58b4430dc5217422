// Reading the typed values of a saved game, field by field, with the first failure remembered: a record is read
// whole and checked once. Counts are bounded by the bytes left, so damaged data cannot drive allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ValueSave.h"

class SavedDataReader
{
public:
    explicit SavedDataReader(IValueBuffer* buffer) : m_buffer(buffer) {}

    int32_t S32()
    {
        int32_t v = 0;
        if (m_ok && !m_buffer->ReadS32(&v)) m_ok = false;
        return m_ok ? v : 0;
    }
    uint32_t U32() { return static_cast<uint32_t>(S32()); }
    bool Flag() { return S32() != 0; }
    float F32()
    {
        float v = 0.0f;
        if (m_ok && !ValueBuffer_ReadF32(m_buffer, &v)) m_ok = false;
        return m_ok ? v : 0.0f;
    }
    // The text, or "" after a failure.
    std::string Text()
    {
        const char* text = nullptr;
        int32_t length = 0;
        if (m_ok && !m_buffer->ReadString(&text, &length)) m_ok = false;
        return m_ok ? std::string(text, static_cast<size_t>(length)) : std::string();
    }
    // A count the bytes left can hold at recordBytes or more each; anything else is damage (0 is returned).
    int32_t Count(size_t recordBytes)
    {
        int32_t n = S32();
        if (m_ok && (n < 0 || static_cast<size_t>(n) > m_buffer->Remaining() / recordBytes)) m_ok = false;
        return m_ok ? n : 0;
    }
    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    IValueBuffer* Buffer() const { return m_buffer; }

private:
    IValueBuffer* m_buffer;
    bool m_ok = true;
};
