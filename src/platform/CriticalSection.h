// A re-entrant lock with a spin phase, shaped after the critical sections the
// runner's named locks were written against.
#pragma once

#include <cstdint>

namespace platform {

class CriticalSection
{
public:
    // spinCount: how many times Enter tries to take a held lock before it blocks.
    explicit CriticalSection(uint32_t spinCount);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();
    uint32_t SpinCount() const { return m_spinCount; }

private:
    alignas(8) unsigned char m_storage[64]; // the pthread mutex
    uint32_t m_spinCount;
};

} // namespace platform
