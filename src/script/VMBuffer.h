// A piece of bytecode and its prepared tables: one handler per instruction (with fast paths chosen once) and a
// map from code word to instruction number. Tables are shared between buffers that wrap the same code through
// a cache keyed by the code's address; the buffer that prepared them owns them.
#pragma once

#include <cstdint>

#include "script/Interpreter.h"

class VMBuffer
{
public:
    // Wraps size bytes of code. With ownsCode the bytes are a memory-manager block that the buffer frees.
    VMBuffer(const uint8_t* code, int32_t size, bool ownsCode);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Prepares the tables once. False for malformed code (an instruction that runs past the end, a branch or
    // with-block offset that lands outside the code or inside an operand), which is then never run; the
    // reason is in LastPrepareError.
    bool Prepare();
    void FreePrepared();
    bool IsPrepared() const { return m_handlers != nullptr; }

    int32_t m_codeSize;
    const uint8_t* m_code;
    VMOpHandler* m_handlers = nullptr; // count + 1 entries, the last null
    int32_t* m_offsetMap = nullptr;    // code size / 4 + 1 entries; -1 for operand words
    int32_t* m_nextStart = nullptr;    // count + 1 entries: the position after each instruction (the loop's step)
    uint8_t* m_loopKinds = nullptr;    // code size / 4 + 1 entries: what the loop does at each word (VMLoopKind)
    int32_t m_instructionCount = 0;

private:
    bool m_ownsCode;
};

// Why the last preparation failed ("" when it did not).
const char* VMBuffer_LastPrepareError();
// Number of code addresses in the prepared-code cache (for tests).
int32_t VMBuffer_CacheCount();
