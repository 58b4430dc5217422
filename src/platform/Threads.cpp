// Threads over pthreads; per-thread priority through the thread's nice value.
#include "platform/Threads.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// Nice values relative to the process's base: a below-normal thread gets a
// smaller share, a time-critical one the most the process is allowed.
constexpr int kBelowNormalStep = 2;
constexpr int kTimeCriticalStep = -15;

int BaseNice()
{
    static const int base = [] {
        errno = 0;
        int n = getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? n : 0;
    }();
    return base;
}
// Read before main so that the base is the process's own, not that of a re-prioritised thread.
[[maybe_unused]] const int g_baseNiceAtStart = BaseNice();

struct StartBlock
{
    ThreadEntry entry;
    void* arg;
    char name[16];
    ThreadPriority priority;
};

void* Trampoline(void* p)
{
    StartBlock block = *static_cast<StartBlock*>(p);
    std::free(p);
    if (block.name[0]) pthread_setname_np(pthread_self(), block.name);
    SetCurrentThreadPriority(block.priority);
    block.entry(block.arg);
    return nullptr;
}

std::mutex g_handleLock;
std::map<uint32_t, pthread_t>& Handles()
{
    static auto* handles = new std::map<uint32_t, pthread_t>();
    return *handles;
}
uint32_t g_nextHandle = 1;

} // namespace

int StartThread(ThreadEntry entry, void* arg, const char* name, ThreadPriority priority, uint32_t* handle)
{
    auto* block = static_cast<StartBlock*>(std::malloc(sizeof(StartBlock)));
    if (!block) return ENOMEM;
    block->entry = entry;
    block->arg = arg;
    block->priority = priority;
    std::memset(block->name, 0, sizeof block->name);
    if (name) std::strncpy(block->name, name, sizeof block->name - 1);

    std::lock_guard<std::mutex> guard(g_handleLock);
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, Trampoline, block);
    if (err != 0) {
        std::free(block);
        return err;
    }
    uint32_t h = g_nextHandle++;
    if (g_nextHandle == 0) g_nextHandle = 1;
    Handles()[h] = thread;
    if (handle) *handle = h;
    return 0;
}

void JoinThread(uint32_t handle)
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> guard(g_handleLock);
        auto it = Handles().find(handle);
        if (it == Handles().end()) return;
        thread = it->second;
        Handles().erase(it);
    }
    pthread_join(thread, nullptr);
}

void SleepMilliseconds(uint32_t milliseconds)
{
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void SetCurrentThreadName(const char* name)
{
    char shortName[16] = {};
    if (name) std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

std::string CurrentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

bool SetCurrentThreadPriority(ThreadPriority priority)
{
    int nice;
    switch (priority) {
    case ThreadPriority::BelowNormal:
        nice = BaseNice() + kBelowNormalStep;
        break;
    case ThreadPriority::Normal:
        nice = BaseNice();
        break;
    case ThreadPriority::TimeCritical:
        nice = BaseNice() + kTimeCriticalStep;
        break;
    default:
        return true;
    }
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, tid, nice) == 0) return true;
    if (priority != ThreadPriority::TimeCritical) return false;
    // Without the right to raise priority that far, go as high as the limit allows.
    rlimit lim;
    if (getrlimit(RLIMIT_NICE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        int lowest = 20 - static_cast<int>(lim.rlim_cur);
        if (lowest < nice) lowest = nice;
        if (lowest < CurrentThreadNice()) return setpriority(PRIO_PROCESS, tid, lowest) == 0;
    }
    return false;
}

namespace {

// The lowest usable address of the calling thread's stack; 0 until asked, 1 when the system cannot tell.
thread_local uintptr_t t_stackLow = 0;

uintptr_t StackLow()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
    void* address = nullptr;
    size_t size = 0;
    const int err = pthread_attr_getstack(&attr, &address, &size);
    pthread_attr_destroy(&attr);
    // The reported block starts above the guard pages of a thread we made; for the first thread it is the
    // region the stack limit lets the stack grow into.
    if (err != 0 || address == nullptr || size == 0) return 1;
    return reinterpret_cast<uintptr_t>(address);
}

} // namespace

size_t StackBytesBelow(const void* here)
{
    if (t_stackLow == 0) t_stackLow = StackLow();
    const auto at = reinterpret_cast<uintptr_t>(here);
    if (t_stackLow == 1 || at <= t_stackLow) return 0;
    return static_cast<size_t>(at - t_stackLow);
}

int CurrentThreadNice()
{
    errno = 0;
    int n = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return errno == 0 ? n : 0;
}

} // namespace platform
