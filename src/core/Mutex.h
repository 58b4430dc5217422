// Mutex: the runner's named lock. Re-entrant for the thread that holds it; the
// name is a label for the reader of the code and is not kept.
#pragma once

namespace platform {
class CriticalSection;
}

class Mutex
{
public:
    explicit Mutex(const char* name = nullptr);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Creates the lock when it does not exist yet (the constructor already does).
    void Init(const char* name);
    bool Lock();
    void Unlock();

private:
    platform::CriticalSection* m_pCriticalSection = nullptr;
};

// Holds a Mutex for the life of a scope.
class MutexLock
{
public:
    explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};
