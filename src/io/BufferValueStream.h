// The value save format's byte interface over a binary buffer: saved values, rooms and layers written into, or
// read from, a buffer of the buffer table. Reads and writes start at the buffer's position and move it.
#pragma once

#include "core/ValueSave.h"

class IBuffer;

class CBufferValueStream : public IValueBuffer
{
public:
    explicit CBufferValueStream(IBuffer* buffer) : m_buffer(buffer) {}

    void WriteU32(uint32_t v) override;
    void WriteS32(int32_t v) override;
    void WriteF64(double v) override;
    void WriteU64(uint64_t v) override;
    void WriteString(const char* text) override;
    bool ReadS32(int32_t* v) override;
    bool PeekS32(int32_t* v) override;
    bool ReadF64(double* v) override;
    bool ReadU64(uint64_t* v) override;
    bool ReadString(const char** text, int32_t* length) override;
    size_t Remaining() const override;

private:
    void WriteLittle(uint64_t bits, int bytes);
    bool ReadLittle(uint64_t* bits, int bytes);

    IBuffer* m_buffer;
};
