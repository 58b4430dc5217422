// Thread: the record of one of the runner's threads ("GC Thread", "Debugger
// Thread", the audio threads...). Records that need more state derive from it.
#pragma once

#include <atomic>
#include <cstdint>

struct Thread;
using ThreadRoutine = int64_t (*)(Thread* thread);

enum ThreadPriority : int
{
    eThreadPriority_BelowNormal = 0,
    eThreadPriority_Normal = 1,
    eThreadPriority_TimeCritical = 2,
};

struct Thread
{
    uint32_t m_hThread = 0;   // platform handle
    uint32_t m_lastError = 0; // error number of a failed start
    std::atomic<bool> m_bRunning{false};
    void* m_pUserData = nullptr;
    ThreadRoutine m_pRoutine = nullptr;

    // Starts routine(thread) on a new thread named label with the given priority
    // (0 below normal, 1 normal, 2 time critical, anything else: the default).
    // The running flag is set now and cleared when the routine returns.
    static bool Start(Thread* thread, ThreadRoutine routine, void* userData, const char* label, int priority);
    // Waits without time-out until the thread has ended.
    static void Wait(Thread* thread);
};

void Thread_Sleep(uint32_t milliseconds);
