#include "core/Mutex.h"

#include "platform/CriticalSection.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Spins this many times on a held lock before blocking.
constexpr unsigned kSpinCount = 0x400;
} // namespace

Mutex::Mutex(const char* name) { Init(name); }

Mutex::~Mutex()
{
    if (!m_pCriticalSection) return;
    m_pCriticalSection->~CriticalSection();
    std::free(m_pCriticalSection);
    m_pCriticalSection = nullptr;
}

void Mutex::Init(const char*)
{
    if (m_pCriticalSection) return;
    // Straight from the C heap: the memory manager's own lock is a Mutex.
    void* storage = std::malloc(sizeof(platform::CriticalSection));
    if (!storage) {
        std::fputs("Mutex: out of memory\n", stderr);
        std::abort();
    }
    m_pCriticalSection = new (storage) platform::CriticalSection(kSpinCount);
}

bool Mutex::Lock()
{
    m_pCriticalSection->Enter();
    return true;
}

void Mutex::Unlock() { m_pCriticalSection->Leave(); }
