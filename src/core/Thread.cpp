/*
 * Runs a routine on a platform thread and tracks it in a record the caller supplies. Start fills
 * the record and launches ThreadEntry, which calls the routine and then clears the running flag;
 * Wait joins the thread.
 */
#include "core/Thread.h"

#include "platform/Threads.h"

namespace {

void ThreadEntry(void* arg)
{
    auto* thread = static_cast<Thread*>(arg);
    thread->m_pRoutine(thread);
    // Written after the routine returns, so the record must outlive the routine itself.
    thread->m_bRunning.store(false, std::memory_order_release);
}

platform::ThreadPriority ToPlatform(int priority)
{
    switch (priority) {
    case eThreadPriority_BelowNormal:
        return platform::ThreadPriority::BelowNormal;
    case eThreadPriority_Normal:
        return platform::ThreadPriority::Normal;
    case eThreadPriority_TimeCritical:
        return platform::ThreadPriority::TimeCritical;
    default:
        return platform::ThreadPriority::Default;
    }
}

} // namespace

bool Thread::Start(Thread* thread, ThreadRoutine routine, void* userData, const char* label, int priority)
{
    thread->m_pUserData = userData;
    thread->m_pRoutine = routine;
    // Set before the launch, since a short routine could finish first and its cleared flag would
    // then be overwritten.
    thread->m_bRunning.store(true, std::memory_order_release);
    uint32_t handle = 0;
    int err = platform::StartThread(ThreadEntry, thread, label, ToPlatform(priority), &handle);
    if (err != 0) {
        thread->m_lastError = static_cast<uint32_t>(err);
        thread->m_bRunning.store(false, std::memory_order_release);
        return false;
    }
    thread->m_hThread = handle;
    return true;
}

void Thread::Wait(Thread* thread)
{
    // Zero marks nothing to join, so a second Wait returns at once.
    if (thread->m_hThread == 0) return;
    platform::JoinThread(thread->m_hThread);
    thread->m_hThread = 0;
}

void Thread_Sleep(uint32_t milliseconds) { platform::SleepMilliseconds(milliseconds); }
