// Re-entrant lock over a recursive pthread mutex.
#include "platform/CriticalSection.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace platform {
namespace {
// The header reserves 64 raw bytes so that it need not include pthread.h; this stops the build if
// the mutex would not fit.
static_assert(sizeof(pthread_mutex_t) <= 64);
pthread_mutex_t* Native(unsigned char* storage) { return std::launder(reinterpret_cast<pthread_mutex_t*>(storage)); }
} // namespace

CriticalSection::CriticalSection(uint32_t spinCount) : m_spinCount(spinCount)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    auto* m = new (m_storage) pthread_mutex_t;
    if (pthread_mutex_init(m, &attr) != 0) {
        std::fputs("CriticalSection: pthread_mutex_init failed\n", stderr);
        std::abort();
    }
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(Native(m_storage)); }

void CriticalSection::Enter()
{
    pthread_mutex_t* m = Native(m_storage);
    // For the thread that already owns the recursive mutex the first try succeeds, so re-entry
    // never spins; each successful entry needs its own Leave. A spin count of 0 goes straight to
    // the blocking lock.
    for (uint32_t i = 0; i < m_spinCount; ++i) {
        if (pthread_mutex_trylock(m) == 0) return;
        // Gives the processor away after tries 64, 128 and so on, so the holder can run.
        if ((i & 63) == 63) sched_yield();
    }
    pthread_mutex_lock(m);
}

bool CriticalSection::TryEnter() { return pthread_mutex_trylock(Native(m_storage)) == 0; }

void CriticalSection::Leave() { pthread_mutex_unlock(Native(m_storage)); }

} // namespace platform
