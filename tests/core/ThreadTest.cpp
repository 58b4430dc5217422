/*
 * Checks that threads run their routine with the given name and priority, and that the mutex is
 * reentrant and keeps other threads out. Routines get their data through m_pUserData, which points
 * at objects on the test's stack, so a test waits for its threads before those objects go away.
 * Results the routine stores are compared after that wait.
 */
#include "core/Mutex.h"
#include "core/Thread.h"

#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// The two flags are atomic because the test and its thread use them at the same time. The name and
// nice fields are plain, so read them after seeing started or after Thread::Wait.
struct Probe
{
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::string name;
    int nice = 0;
};

int64_t ProbeRoutine(Thread* self)
{
    auto* probe = static_cast<Probe*>(self->m_pUserData);
    probe->name = platform::CurrentThreadName();
    probe->nice = platform::CurrentThreadNice();
    // Set after name and nice, so a test that sees it true can rely on both being written.
    probe->started = true;
    while (!probe->release) Thread_Sleep(1);
    return 0;
}

TEST(Thread, RunsTheRoutineAndClearsTheRunningFlag)
{
    Probe probe;
    Thread thread;
    ASSERT_TRUE(Thread::Start(&thread, ProbeRoutine, &probe, "GC Thread", eThreadPriority_Normal));
    // The routine cannot return until release is set, so the flag cannot have been cleared yet.
    EXPECT_TRUE(thread.m_bRunning.load());
    EXPECT_EQ(thread.m_pUserData, &probe);
    while (!probe.started) Thread_Sleep(1);
    EXPECT_TRUE(thread.m_bRunning.load());
    probe.release = true;
    Thread::Wait(&thread);
    EXPECT_FALSE(thread.m_bRunning.load());
    EXPECT_EQ(probe.name, "GC Thread");
}

TEST(Thread, LongNamesAreCutToWhatTheSystemKeeps)
{
    Probe probe;
    probe.release = true;
    Thread thread;
    ASSERT_TRUE(Thread::Start(&thread, ProbeRoutine, &probe, "ALCdevice_wasapi playback", eThreadPriority_Normal));
    Thread::Wait(&thread);
    // Linux keeps 15 characters of a thread name plus the terminator.
    EXPECT_EQ(probe.name, "ALCdevice_wasap");
}

TEST(Thread, BelowNormalRunsAtALowerPriorityThanNormal)
{
    Probe below, normal;
    below.release = normal.release = true;
    Thread a, b;
    ASSERT_TRUE(Thread::Start(&a, ProbeRoutine, &below, "Ogg Sync Thread", eThreadPriority_BelowNormal));
    ASSERT_TRUE(Thread::Start(&b, ProbeRoutine, &normal, "Debugger Thread", eThreadPriority_Normal));
    Thread::Wait(&a);
    Thread::Wait(&b);
    // A higher nice value means a lower priority.
    EXPECT_GT(below.nice, normal.nice);
}

TEST(Thread, TimeCriticalIsNeverBelowNormal)
{
    Probe critical, normal;
    critical.release = normal.release = true;
    Thread a, b;
    ASSERT_TRUE(Thread::Start(&a, ProbeRoutine, &critical, "OggThread", eThreadPriority_TimeCritical));
    ASSERT_TRUE(Thread::Start(&b, ProbeRoutine, &normal, "worker", eThreadPriority_Normal));
    Thread::Wait(&a);
    Thread::Wait(&b);
    // Equal values pass, because going above normal usually needs a privilege the process may
    // lack.
    EXPECT_LE(critical.nice, normal.nice);
}

TEST(Mutex, IsReentrantAndExcludesOtherThreads)
{
    Mutex mutex("TestMutex");
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock()); // the same thread again: no deadlock

    std::atomic<bool> entered{false};
    struct Ctx
    {
        Mutex* mutex;
        std::atomic<bool>* entered;
    } ctx{&mutex, &entered};
    Thread other;
    ASSERT_TRUE(Thread::Start(
        &other,
        [](Thread* t) -> int64_t {
            auto* c = static_cast<Ctx*>(t->m_pUserData);
            c->mutex->Lock();
            c->entered->store(true);
            c->mutex->Unlock();
            return 0;
        },
        &ctx, "locker", 1));

    mutex.Unlock(); // still held once
    // Gives the other thread time to reach Lock, where it has to block: two Locks here need two
    // Unlocks before it can enter.
    Thread_Sleep(30);
    EXPECT_FALSE(entered.load());
    mutex.Unlock();
    Thread::Wait(&other);
    EXPECT_TRUE(entered.load());
}

TEST(Mutex, GuardsACounterAcrossThreads)
{
    struct Shared
    {
        Mutex mutex{"CounterMutex"};
        long counter = 0;
    } shared;
    constexpr int kThreads = 4, kRounds = 20000;
    Thread threads[kThreads];
    for (Thread& t : threads) {
        ASSERT_TRUE(Thread::Start(
            &t,
            [](Thread* self) -> int64_t {
                auto* s = static_cast<Shared*>(self->m_pUserData);
                for (int k = 0; k < kRounds; ++k) {
                    MutexLock hold(s->mutex);
                    // The read and the write are separate steps. Without the lock two threads
                    // could read the same value and lose an increment, ending below 4 * 20000 =
                    // 80000.
                    s->counter = s->counter + 1;
                }
                return 0;
            },
            &shared, "counter", 1));
    }
    for (Thread& t : threads) Thread::Wait(&t);
    EXPECT_EQ(shared.counter, long{kThreads} * kRounds);
}

} // namespace
